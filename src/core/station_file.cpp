#include "core/station_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

namespace tarnwic {
namespace {

constexpr size_t kLongestWord = sizeof(EngineState::Callsign) - 1;
constexpr size_t kLongestPortName = sizeof(EngineState::PttPortName) - 1;

std::filesystem::path StationFilePath(const Station& station) {
    return station.services.workingFolder / kStationFileName;
}

bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <size_t N>
void SetText(std::array<char, N>& field, std::string_view text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(field.data(), n);
    std::fill(field.begin() + n, field.end(), '\0');  // nothing of an earlier text stays behind
}

// Reads the first two words of the file into Callsign and PttPortName. A
// callsign longer than its field is cut to the field. A port word longer than
// its field is refused and stored as the empty name, which no port answers
// to: cut short, "COM12" would key COM1, a port the file never named, where
// refused it gets the warning that the port cannot be opened. A word the file
// lacks leaves its field as it was. A NUL byte inside a word ends its text; the word itself
// goes on to the next white space. The file is read in pieces and only up to the end of its
// second word, so its size costs no memory. Only a plain file is read: a pipe
// or a device of that name could block the start-up or never end. False when
// the file is not a plain file or cannot be opened or read.
bool ReadStationWords(Station& station) {
    const std::filesystem::path path = StationFilePath(station);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               &std::fclose);
    if (!file) return false;

    std::array<std::string, 2> words;
    size_t found = 0;
    bool inWord = false;
    bool textEnded = false;  // a NUL byte ends a word's text, as in any C text
    std::array<char, 4096> buffer;
    while (found < words.size()) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (got == 0) break;
        for (size_t i = 0; i < got && found < words.size(); ++i) {
            const char c = buffer[i];
            if (IsBlank(static_cast<unsigned char>(c))) {
                if (inWord) ++found;
                inWord = false;
                textEnded = false;
                continue;
            }
            inWord = true;
            textEnded = textEnded || c == '\0';
            // Enough of the word to fill the longer field; the rest is cut.
            if (!textEnded && words[found].size() < kLongestWord) words[found].push_back(c);
        }
    }
    if (std::ferror(file.get())) return false;
    if (inWord) ++found;  // the last word runs to the end of the file

    EngineState& state = station.state;
    if (found > 0) SetText(state.Callsign, words[0]);
    if (found > 1) SetText(state.PttPortName, words[1].size() > kLongestPortName ? "" : words[1]);
    return true;
}

template <size_t N, typename... Args>
void Format(std::array<char, N>& field, const char* format, Args... args) {
    std::snprintf(field.data(), N, format, args...);
}

void BuildStartupTexts(EngineState& state) {
    const char* call = state.Callsign.data();
    Format(state.QrzText, "%s %s  %s %s", "  QRZ QRZ QRZ DE ", call, call, "K");
    Format(state.CqText, "%s %s %s %s %s %s", "  CQ CQ CQ CQ CQ DE ", call, call, call, call,
           " PSE K");
}

void BuildSetupTexts(EngineState& state) {
    const char* call = state.Callsign.data();
    Format(state.QrzText, "%s %s %s%s", "  QRZ QRZ QRZ DE ", call, call, " KKK");
    Format(state.CqText, "%s %s %s %s %s %s", "  CQ CQ CQ CQ CQ DE ", call, call, call, call,
           " AR PSE KKKKK");
}

}  // namespace

bool LoadStationFile(Station& station) {
    std::error_code error;
    const bool exists = std::filesystem::exists(StationFilePath(station), error);
    // A file that is there but cannot be read counts as no file at all.
    if (!exists || !ReadStationWords(station)) {
        station.services.messages->Warning(
            "No Configuration File !\nRun Set Up if you want to Transmit", port::kCwProgramCaption);
        SetText(station.state.Callsign, "");
        SetText(station.state.PttPortName, "NONE");
        return false;
    }
    BuildStartupTexts(station.state);
    return true;
}

bool SaveStationFile(Station& station, std::string_view text) {
    // The new content goes into a file beside the old one, which is replaced
    // only once the new one is complete: a failed write never costs the
    // station file that was there.
    const std::filesystem::path target = StationFilePath(station);
    std::filesystem::path fresh = target;
    fresh += ".new";
    bool written = false;
    {
        std::ofstream file(fresh, std::ios::binary | std::ios::trunc);
        if (file) {
            file.write(text.data(), static_cast<std::streamsize>(text.size()));
            file.close();
            written = !file.fail();
        }
    }
    std::error_code error;
    if (written) std::filesystem::rename(fresh, target, error);
    if (!written || error) {
        std::filesystem::remove(fresh, error);
        const std::string message = std::string("Cannot create file ") + kStationFileName + ".";
        station.services.messages->Error(message, port::kCwProgramCaption);
        return false;
    }
    return true;
}

void ReloadStationFile(Station& station) {
    ReadStationWords(station);
    BuildSetupTexts(station.state);
}

}  // namespace tarnwic
