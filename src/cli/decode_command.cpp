#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/engine_state.h"
#include "media/png_file.h"
#include "media/wav_file.h"
#include "platform/picture.h"
#include "rx/receive_setup.h"
#include "rx/receive_tick.h"

namespace tarnwic::cli {

namespace {

namespace fs = std::filesystem;

struct DecodeOptions {
    std::string input;
    std::string prefix;
    ReceiveSettings settings;
    int bandwidth = 100;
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

// A RIFF (or RF64) container of WAVE data; the sound library would also open
// other formats, which this command does not take.
bool IsWavFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[12] = {};
    if (!in.read(head, sizeof head)) return false;
    const std::string riff(head, 4);
    return (riff == "RIFF" || riff == "RF64") && std::string(head + 8, 4) == "WAVE";
}

// Appends rows [top, top + count) of picture to a page of the same width.
void AppendRows(std::vector<uint32_t>& page, const platform::Picture& picture, int top, int count) {
    const uint32_t* first = picture.Row(top);
    page.insert(page.end(), first, first + static_cast<size_t>(count) * picture.Width());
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
    std::error_code ec;
    if (!fs::is_regular_file(options.input, ec)) return fail("cannot read " + options.input);
    if (!IsWavFile(options.input)) return fail(options.input + " is not a WAV file");
    auto reader = media::WavReader::Open(options.input, error);
    if (!reader) return fail(error);
    const media::WavInfo info = reader->Info();
    if (info.sampleRate != 8000 || info.channels != 1) {
        return fail(options.input + " is " + std::to_string(info.sampleRate) + " Hz with " +
                    std::to_string(info.channels) +
                    " channel(s); the receiver takes 8000 Hz mono only");
    }
    if (options.prefix.empty()) return fail("no output prefix given");

    auto state = MakeEngineState();
    platform::Picture image1(512, 20);
    platform::Picture image2(512, 48);
    platform::Picture image3(512, 48);
    ReceiveDisplays displays{image1, image2, image3};
    options.settings.bandIndex = BandIndex(options.bandwidth);
    PrepareReceiver(*state, options.settings, displays);

    const int width = image1.Width();
    const int waterfallRow = image1.Height() - 1;
    std::vector<uint32_t> waterfall;
    std::vector<uint32_t> hell;
    if (info.frames > 0) {
        waterfall.reserve(static_cast<size_t>(info.frames / kBlockSamples) * width);
    }

    // Each block goes where the capture drain puts it, and the receive tick
    // takes it from there, exactly as in the window.
    uint64_t blocks = 0;
    size_t trailing = 0;
    bool lineHasElements = false;
    for (;;) {
        auto& slot = state->CaptureRing[state->CaptureWriteCount % kCaptureRingSlots];
        const size_t got = reader->Read(slot);
        if (got < kBlockSamples) {
            trailing = got;
            break;
        }
        ++state->CaptureWriteCount;
        state->CaptureStarted = 1;
        while (ReceiveBlockWaiting(*state)) {
            const bool lineEnds = state->HellColumn == 506 && state->HellRow == 4;
            ReceiveBlock(*state, displays);
            ++blocks;
            AppendRows(waterfall, image1, waterfallRow, 1);
            lineHasElements = !lineEnds;
            if (lineEnds) AppendRows(hell, image2, 0, image2.Height());
        }
    }
    if (blocks == 0) {
        return fail(options.input + " holds less than one block (" + std::to_string(kBlockSamples) +
                    " samples); nothing to decode");
    }
    if (lineHasElements) AppendRows(hell, image3, 0, image3.Height());

    if (!WritePictures(options.prefix, hell, waterfall, width, error)) return fail(error);
    std::cout << "decoded " << blocks << " blocks (" << blocks * 256 / 1000.0 << " s) into "
              << options.prefix << "-hell.png and " << options.prefix << "-waterfall.png\n";
    if (trailing > 0) {
        std::cerr << "tarnwic-cli decode: ignored the last " << trailing
                  << " samples, less than a whole block\n";
    }
    return 0;
}

}  // namespace

void AddDecodeCommand(CLI::App& app, int& status) {
    auto options = std::make_shared<DecodeOptions>();
    CLI::App* decode = app.add_subcommand(
        "decode",
        "Run a WAV recording (8000 Hz mono) through the receiver, block by block, into "
        "PREFIX-hell.png and PREFIX-waterfall.png");
    decode->add_option("FILE", options->input, "WAV recording to decode")->required();
    decode->add_option("-o,--output", options->prefix, "Prefix of the two PNG files")->required();
    decode
        ->add_option("--phase", options->settings.samplingPhase,
                     "FFT sampling phase, 0..1023 (default 0)")
        ->check(CLI::Range(0, 1023));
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
