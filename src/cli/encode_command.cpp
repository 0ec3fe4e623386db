// tarnwic-cli encode: text into exactly the audio a transmission plays, as a
// WAV file.
#include <algorithm>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "core/engine_state.h"
#include "media/wav_file.h"
#include "tx/cw_id.h"
#include "tx/tone_tables.h"
#include "tx/transmission.h"

namespace tarnwic::cli {

namespace {

struct EncodeOptions {
    std::string text;
    std::string output;
    std::string cwid;
    bool withCwId = false;
    int carrierSeconds = 0;
};

int RunEncode(const EncodeOptions& options) {
    const std::string text = TypedText(options.text);
    if (text.empty()) {
        std::cerr << "tarnwic-cli encode: no text to send\n";
        return kExitBadInput;
    }
    auto state = MakeEngineState();
    BuildToneTables(*state);
    BuildCwRamp(*state);
    if (options.withCwId && !UseCwIdCallsign(*state, TypedText(options.cwid))) {
        // The callsign as typed into the setup box: letters upper-cased.
        std::cerr << "tarnwic-cli encode: the callsign \"" << options.cwid
                  << "\" does not fit the identifier (at most 12 characters and 15.6 s "
                     "of Morse)\n";
        return kExitBadInput;
    }
    // Seconds of steady mark tone after the text, as a beacon's frame ends.
    const auto carrier = static_cast<uint32_t>(options.carrierSeconds * kSampleRate);

    std::string error;
    auto writer = media::WavWriter::Create(options.output, 8000, error);
    if (!writer) {
        std::cerr << "tarnwic-cli encode: " << error << "\n";
        return kExitBadInput;
    }
    RenderTransmission(
        *state, text, options.withCwId,
        [&](std::span<const int16_t> block) { writer->Write(block); }, carrier);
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
    encode->add_option("--cwid", options->cwid, "Send the identifier \"DE CALL\" before the text")
        ->each([options](const std::string&) { options->withCwId = true; });
    encode
        ->add_option("--carrier", options->carrierSeconds,
                     "End with SECONDS of steady mark tone, as a beacon's frame does")
        ->check(CLI::Range(0, 3600));
    encode->callback([options, &status] { status = RunEncode(*options); });
}

}  // namespace tarnwic::cli
