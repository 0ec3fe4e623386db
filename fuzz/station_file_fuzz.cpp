// Feeds any bytes to the station file reader, as the file found at start-up
// and as the file read back after a setup. Checks that the callsign and port
// are exactly the first two words cut to their fields, that every text stays
// terminated inside its field, and that nothing else in the record changes.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/headless/dialogs.h"
#include "adapters/headless/window.h"
#include "core/engine_state.h"
#include "core/station.h"
#include "core/station_file.h"

namespace {

using namespace tarnwic;

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "station-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

bool Blank(char c) {
    return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos;
}

// The first two words of the file: split at any white space.
std::vector<std::string_view> Words(std::string_view bytes) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (words.size() < 2) {
        while (i < bytes.size() && Blank(bytes[i])) ++i;
        if (i == bytes.size()) break;
        const size_t start = i;
        while (i < bytes.size() && !Blank(bytes[i])) ++i;
        words.push_back(bytes.substr(start, i - start));
    }
    return words;
}

// The field holds exactly the word's text (up to a NUL byte in it) cut to
// the field, then zeros to its end.
template <size_t N>
void CheckField(const std::array<char, N>& field, std::string_view word) {
    word = word.substr(0, word.find('\0'));
    const size_t n = std::min(word.size(), N - 1);
    if (std::memcmp(field.data(), word.data(), n) != 0) abort();
    if (std::any_of(field.begin() + n, field.end(), [](char c) { return c != '\0'; })) abort();
}

template <size_t N>
size_t TextLength(const std::array<char, N>& field) {
    const auto end = std::find(field.begin(), field.end(), '\0');
    if (end == field.end()) abort();  // not terminated inside the field
    return static_cast<size_t>(end - field.begin());
}

// The record's bytes around the station fields, from the display fields
// before them to the end of the record.
struct Surroundings {
    std::vector<unsigned char> before, after;
    static Surroundings Of(const EngineState& s) {
        const auto* base = reinterpret_cast<const unsigned char*>(&s);
        const auto* first = reinterpret_cast<const unsigned char*>(&s.GreyPalette);
        const auto* callsign = reinterpret_cast<const unsigned char*>(&s.Callsign);
        const auto* pastTexts =
            reinterpret_cast<const unsigned char*>(&s.QrzText) + s.QrzText.size();
        return {{first, callsign}, {pastTexts, base + sizeof(EngineState)}};
    }
    bool operator==(const Surroundings&) const = default;
};

void CheckRecord(const EngineState& state, const Surroundings& untouched, std::string_view callsign,
                 std::string_view port) {
    CheckField(state.Callsign, callsign);
    // A port word too long for the field names no port at all: it is never
    // cut down to the name of another one.
    const std::string_view portText = port.substr(0, port.find('\0'));
    CheckField(state.PttPortName, portText.size() < state.PttPortName.size() ? portText : "");
    if (TextLength(state.CqText) > 99 || TextLength(state.QrzText) > 99) abort();
    if (!(Surroundings::Of(state) == untouched)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path file = Folder() / kStationFileName;
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr) abort();
        if (std::fwrite(data, 1, size, out) != size) abort();
        std::fclose(out);
    }

    // One record for all runs, its station fields empty as at program start
    // and something in the fields around them, so a stray write shows.
    static const std::unique_ptr<EngineState> state = [] {
        auto s = MakeEngineState();
        s->GreyPalette.fill(0xA5A5A5A5);
        s->HellRow = 7;
        s->HellColumn = 9;
        return s;
    }();
    state->Callsign.fill(0);
    state->PttPortName.fill(0);
    state->CqText.fill(0);
    state->QrzText.fill(0);
    static const Surroundings untouched = Surroundings::Of(*state);

    static headless::Window window;
    headless::MessageBoxes messages;
    Station station{*state, window.controls, {&messages, nullptr, nullptr, nullptr, Folder()}};

    const auto words = Words(bytes);
    const std::string_view callsign = words.size() > 0 ? words[0] : std::string_view();
    const std::string_view port = words.size() > 1 ? words[1] : std::string_view();

    if (!LoadStationFile(station) || !messages.shown.empty()) abort();
    CheckRecord(*state, untouched, callsign, port);

    // Read back over an earlier station: a word the file lacks keeps its field.
    std::strcpy(state->Callsign.data(), "Q9OLDCALL");
    std::strcpy(state->PttPortName.data(), "COM4");
    ReloadStationFile(station);
    CheckRecord(*state, untouched, words.size() > 0 ? callsign : "Q9OLDCALL",
                words.size() > 1 ? port : "COM4");
    if (!messages.shown.empty()) abort();
    return 0;
}
