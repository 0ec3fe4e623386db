#include <cstdio>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/recording.h"
#include "core/engine_state.h"
#include "media/audio_source.h"
#include "media/png_file.h"

namespace tarnwic::cli {

namespace {

namespace fs = std::filesystem;

struct DecodeOptions {
    std::string input;
    std::string prefix;
    ReceiveSettings settings;
    int bandwidth = 100;
    int channel = 0;  // 0: the mean of all channels
    std::string phase = "0";
    std::string receiver = "classic";
};

int BandIndex(int hertz) {
    switch (hertz) {
        case 25:
            return 0;
        case 50:
            return 1;
        default:
            return 2;
    }
}

// Writes both pictures under temporary names and moves them into place only
// when both are written, so a failure leaves neither behind.
bool WritePictures(const std::string& prefix, const std::vector<uint32_t>& hell,
                   const std::vector<uint32_t>& waterfall, int width, std::string& error) {
    struct Output {
        std::string target;
        const std::vector<uint32_t>& pixels;
    };
    const Output outputs[] = {{prefix + "-hell.png", hell}, {prefix + "-waterfall.png", waterfall}};
    std::vector<std::string> written;
    const auto abandon = [&written] {
        std::error_code ignored;
        for (const auto& file : written) fs::remove(file, ignored);
    };
    for (const Output& out : outputs) {
        const std::string temporary = out.target + ".part";
        const int height = static_cast<int>(out.pixels.size() / width);
        written.push_back(temporary);
        if (!media::WritePng(temporary, out.pixels.data(), width, height,
                             media::kFastPngCompression, error)) {
            abandon();
            return false;
        }
    }
    for (const Output& out : outputs) {
        std::error_code ec;
        fs::rename(out.target + ".part", out.target, ec);
        if (ec) {
            error = "cannot write " + out.target + ": " + ec.message();
            abandon();
            std::error_code ignored;
            fs::remove(outputs[0].target, ignored);
            return false;
        }
    }
    return true;
}

int RunDecode(DecodeOptions options) {
    const auto fail = [&](const std::string& message) {
        std::cerr << "tarnwic-cli decode: " << message << "\n";
        return kExitBadInput;
    };
    std::string error;
    auto reader = media::AudioSource::Open(options.input, options.channel, error);
    if (!reader) return fail(error);
    if (options.prefix.empty()) return fail("no output prefix given");

    options.settings.bandIndex = BandIndex(options.bandwidth);
    options.settings.receiver.autoPhase = options.phase == "auto";
    if (!options.settings.receiver.autoPhase)
        options.settings.samplingPhase = std::stoi(options.phase);
    options.settings.receiver.matched = options.receiver == "matched";
    const DecodedPages pages = DecodeRecording(*reader, options.settings);
    if (pages.blocks == 0) {
        return fail(RecordingTooShort(options.input));
    }

    if (!WritePictures(options.prefix, pages.hell, pages.waterfall, pages.width, error))
        return fail(error);
    std::cout << "decoded " << pages.blocks << " blocks (" << pages.blocks * 256 / 1000.0
              << " s) into " << options.prefix << "-hell.png and " << options.prefix
              << "-waterfall.png\n";
    if (pages.trailing > 0) {
        std::cerr << "tarnwic-cli decode: ignored the last " << pages.trailing
                  << " samples, less than a whole block\n";
    }
    return 0;
}

}  // namespace

void AddDecodeCommand(CLI::App& app, int& status) {
    auto options = std::make_shared<DecodeOptions>();
    CLI::App* decode = app.add_subcommand(
        "decode",
        "Run a recording through the receiver, block by block, into PREFIX-hell.png and "
        "PREFIX-waterfall.png");
    decode
        ->add_option("FILE", options->input,
                     "Recording to decode: WAV, FLAC, Ogg or any other sound file, at any "
                     "sample rate (converted to 8000 Hz)")
        ->required();
    decode->add_option("-o,--output", options->prefix, "Prefix of the two PNG files")->required();
    decode
        ->add_option("--channel", options->channel,
                     "Decode channel N alone, counting from 1 (1 is the left channel); by "
                     "default all channels are mixed to one")
        ->check(CLI::PositiveNumber);
    decode
        ->add_option("--phase", options->phase,
                     "FFT sampling phase, 0..1023, or auto to follow the element timing "
                     "found in the signal (default 0)")
        ->check(CLI::Range(0, 1023) | CLI::IsMember({"auto"}));
    decode
        ->add_option("--receiver", options->receiver,
                     "classic (the FFT receiver) or matched (each element measured whole, "
                     "finding its own timing and frequency offset); default classic")
        ->check(CLI::IsMember({"classic", "matched"}));
    decode
        ->add_option("--bandwidth", options->bandwidth,
                     "Band width in Hz: 25, 50 or 100 (default 100)")
        ->check(CLI::IsMember({25, 50, 100}));
    decode
        ->add_option("--sens", options->settings.displaySens,
                     "Main display sensitivity, 1..100 (default 30)")
        ->check(CLI::Range(1, 100));
    decode
        ->add_option("--waterfall-sens", options->settings.waterfallSens,
                     "Waterfall sensitivity, 1..5 (default 3)")
        ->check(CLI::Range(1, 5));
    decode->callback([options, &status] { status = RunDecode(*options); });
}

}  // namespace tarnwic::cli
