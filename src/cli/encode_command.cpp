// tarnwic-cli encode: text into exactly the audio a transmission plays, as a
// WAV file.
#include <algorithm>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "core/engine_state.h"
#include "core/hell_font.h"
#include "media/wav_file.h"
#include "tx/cw_id.h"
#include "tx/tone_tables.h"
#include "tx/transmission.h"

namespace tarnwic::cli {

namespace {

// Turns typed text, with an optional Morse callsign ahead of it, into a sound file.
// AddEncodeCommand binds the arguments to a shared EncodeOptions, and the parser's callback hands
// that to RunEncode, whose result becomes the exit status. RunEncode checks the text and callsign
// first, prepares the tables in an engine state of its own, then renders block by block into the
// writer and commits last.
struct EncodeOptions {
    std::string text;
    std::string output;
    std::string cwid;
    bool withCwId = false;
};

// Characters of text (UTF-8) the font has no glyph for, which go out as
// nothing.
size_t CharactersWithoutGlyph(std::string_view text) {
    size_t missing = 0;
    for (const char ch : text) {
        const auto code = static_cast<uint8_t>(ch);
        const bool continuation = (code & 0xC0) == 0x80;  // within a character's UTF-8 bytes
        if (!continuation && code != ' ' && HellCharacterElements(code).count == 0) ++missing;
    }
    return missing;
}

// Only letters, digits and "/" make a callsign: anything else would send
// another station's call, or one the Morse table cannot key.
bool CallsignCharacters(std::string_view call) {
    return !call.empty() && std::all_of(call.begin(), call.end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '/';
    });
}

// Whether the transmission may need more samples than a WAV file holds:
// counted exactly, by playing it once into nothing, only when the most each
// character can take (and the identifier's 15.6 s) could pass the limit.
bool NeedsRf64(EngineState& state, const std::string& text, bool withCwId) {
    constexpr int64_t kMostIdBlocks = 64;
    const auto bound =
        (2 + kMostIdBlocks + static_cast<int64_t>(text.size()) * kMaxCharacterElements) *
        int64_t{kBlockSamples};
    if (bound <= media::kWavMostSamples) return false;
    int64_t samples = 0;
    RenderTransmission(state, text, withCwId, [&samples](std::span<const int16_t> block) {
        samples += static_cast<int64_t>(block.size());
    });
    return samples > media::kWavMostSamples;
}

int RunEncode(const EncodeOptions& options) {
    const std::string text = TypedText(options.text);
    if (text.empty()) {
        std::cerr << "tarnwic-cli encode: no text to send\n";
        return kExitBadInput;
    }
    auto state = MakeEngineState();
    BuildToneTables(*state);
    BuildCwRamp(*state);
    if (options.withCwId) {
        // The callsign as typed into the setup box: letters upper-cased.
        const std::string call = TypedText(options.cwid);
        if (!CallsignCharacters(call)) {
            std::cerr << "tarnwic-cli encode: the callsign \"" << options.cwid
                      << "\" is not a callsign: it may hold only the letters A to Z, the "
                         "digits and \"/\"\n";
            return kExitBadInput;
        }
        if (call.size() >= state->Callsign.size() || !CwIdFits(call)) {
            std::cerr << "tarnwic-cli encode: the callsign \"" << options.cwid
                      << "\" does not fit the identifier (at most 12 characters and 15.6 s "
                         "of Morse)\n";
            return kExitBadInput;
        }
        std::copy(call.begin(), call.end(), state->Callsign.begin());
        BuildCwId(*state, 1000.0f);
    }
    if (const size_t missing = CharactersWithoutGlyph(text); missing > 0) {
        std::cerr << "tarnwic-cli encode: left out " << missing
                  << (missing == 1 ? " character" : " characters")
                  << " the Hell font has no glyph for\n";
    }

    std::string error;
    const bool rf64 = NeedsRf64(*state, text, options.withCwId);
    auto writer = media::WavWriter::Create(options.output, 8000, error, rf64);
    if (!writer) {
        std::cerr << "tarnwic-cli encode: " << error << "\n";
        return kExitBadInput;
    }
    RenderTransmission(*state, text, options.withCwId,
                       [&](std::span<const int16_t> block) { writer->Write(block); });
    if (!writer->Commit(error)) {
        std::cerr << "tarnwic-cli encode: " << error << "\n";
        return kExitBadInput;
    }
    return 0;
}

}  // namespace

void AddEncodeCommand(CLI::App& app, int& status) {
    auto options = std::make_shared<EncodeOptions>();
    CLI::App* encode = app.add_subcommand(
        "encode",
        "Write the audio a transmission of TEXT plays, as a WAV file (8000 Hz, 16-bit mono)");
    encode->add_option("TEXT", options->text, "Text to send, as typed into the Transmit Buffer")
        ->required();
    encode->add_option("-o,--output", options->output, "WAV file to write")->required();
    encode
        ->add_option("--cwid", options->cwid,
                     "Send the identifier \"DE CALL\" before the text; CALL holds letters, "
                     "digits and \"/\" only")
        ->each([options](const std::string&) { options->withCwId = true; });
    encode->callback([options, &status] { status = RunEncode(*options); });
}

}  // namespace tarnwic::cli
