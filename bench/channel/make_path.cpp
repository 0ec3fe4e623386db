// make_path: writes a synthetic receive path with real-channel faults as an
// 8000 Hz 16-bit WAV file, and what was sent on it (bench/README.md, "Real
// channel"). `make_path --self-check` measures its own output.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "channel/path.h"
#include "channel/self_check.h"

namespace {

using tarnwic::channel::Path;
using tarnwic::channel::PathOptions;

// Shifting takes the lowest byte first, so the file is the same whatever byte order the host uses:
// 8000 is 0x1f40 and goes out in 4 bytes as 40 1f 00 00.
void PutLittle(std::ostream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Writes a 44-byte header, then the samples, which are already interleaved when there are two
// channels. Nothing is tested on the way: a stream that failed to open or to write stays failed
// and ignores what follows, so the one result at the end covers every step. Readers find the
// header fields by position, so their order and widths must stay as they are.
bool WriteWav(const std::string& file, const Path& path) {
    std::ofstream out(file, std::ios::binary);
    const auto dataBytes = static_cast<uint32_t>(path.samples.size() * 2);
    const auto channels = static_cast<uint32_t>(path.channels);
    out.write("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
    // data chunk's header, then the samples. One second of mono has 16000 bytes of samples and
    // gives 16036.
    PutLittle(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    PutLittle(out, 16, 4);
    PutLittle(out, 1, 2);  // PCM
    PutLittle(out, channels, 2);
    PutLittle(out, 8000, 4);
    // Bytes a second, and on the next line bytes a frame: 16000 and 2 for mono, 32000 and 4 for
    // stereo.
    PutLittle(out, 8000 * 2 * channels, 4);
    PutLittle(out, 2 * channels, 2);
    PutLittle(out, 16, 2);
    out.write("data", 4);
    PutLittle(out, dataBytes, 4);
    std::vector<char> data(dataBytes);
    for (size_t i = 0; i < path.samples.size(); ++i) {
        // As an unsigned value a negative sample keeps its two's complement bits for the mask and
        // the shift: -2 becomes 0xfffe and is stored as fe ff.
        const auto s = static_cast<uint16_t>(path.samples[i]);
        data[2 * i] = static_cast<char>(s & 0xff);
        data[2 * i + 1] = static_cast<char>(s >> 8);
    }
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Flushing first brings out a write error that would otherwise stay in the buffer until the
    // destructor, too late to return it.
    return static_cast<bool>(out.flush());
}

// What a harness needs to score a reading: one "key value" a line, times in
// seconds from the start of the file; a character's code in hex so that a
// space survives.
bool WriteTruth(const std::string& file, const PathOptions& options, const Path& path,
                bool elements) {
    std::ofstream out(file);
    out << "# make_path: what went on the air\n";
    // The sample count covers both channels, so it is divided down to frames first: 160000 stereo
    // samples are 80000 frames, or 10 seconds.
    out << "seconds " << static_cast<double>(path.samples.size() / path.channels) / 8000.0 << "\n";
    // 0 dB is a real ratio, so a path without noise is told by the absence of this line and not by
    // a value.
    if (options.noise) out << "snr_db " << options.snrDb << "\n";
    out << "offset_hz " << options.offsetHz << "\ndrift_hz_per_minute " << options.driftHzPerMinute
        << "\nclock_ppm " << options.clockPpm << "\n";
    if (options.spreadHz > 0) out << "spread_hz " << options.spreadHz << "\n";
    for (const auto& t : path.transmissions)
        out << "transmission " << t.startS << " " << t.startS + t.lengthS << "\n";
    for (const auto& c : path.sent) {
        char code[8];
        // The cast to uint8_t keeps a character above 0x7f from being sign-extended to eight hex
        // digits, which would not fit the buffer. A space comes out as 20.
        std::snprintf(code, sizeof code, "%02x", static_cast<unsigned>(static_cast<uint8_t>(c.ch)));
        out << "char " << code << " " << c.startS << " " << c.endS << " " << (c.muted ? 1 : 0)
            << "\n";
    }
    // The mark prints as 1 or 0. No end is written, because within a transmission each element
    // lasts until the next one starts.
    if (elements)
        for (const auto& e : path.elements) out << "element " << e.startS << " " << e.mark << "\n";
    return static_cast<bool>(out.flush());
}

// "A:B" into two numbers.
template <typename T>
bool SplitPair(const std::string& text, T& a, T& b) {
    // The peek makes sure that nothing follows the second number: "1234.5:-6" gives 1234.5 and -6,
    // while "5:3x" and "5:" are refused. After a refusal a and b may already have been changed, so
    // the callers use them only on success.
    std::istringstream in(text);
    char colon = 0;
    return static_cast<bool>(in >> a >> colon >> b) && colon == ':' && in.peek() == EOF;
}

}  // namespace

// Checks all options before making the path, so a refused command line leaves no file behind.
// Returns 0 on success, 1 when the self-check fails and 2 through fail(); the parser picks its own
// code for what it rejects.
int main(int argc, char** argv) {
    CLI::App app{"Write a synthetic receive path (8000 Hz 16-bit WAV) with real-channel faults"};
    PathOptions options;
    std::string output, truth;
    double snr = 0;
    std::vector<std::string> texts, randomTexts, carriers, silences;
    std::string crashes;
    bool selfCheck = false;
    app.add_flag("--self-check", selfCheck, "Measure the generator's own output and exit");
    app.add_option("-o,--output", output, "WAV file to write");
    app.add_option("--truth", truth, "Also write what was sent, and when, to this file");
    bool truthElements = false;
    app.add_flag("--truth-elements", truthElements,
                 "Write every element to the --truth file as well (\"element START MARK\")");
    app.add_option("--text", texts, "A transmission of this text (repeatable: one after another)");
    // Repeated uses are gathered into one flat list, N SEED N SEED, which is taken apart in pairs
    // after parsing.
    app.add_option("--random-text", randomTexts,
                   "A transmission of N random letters, digits and spaces from SEED")
        ->type_size(2)
        ->expected(0, 1000)
        ->type_name("N SEED");
    app.add_option("--pause", options.pauseS, "Seconds without signal between transmissions")
        ->capture_default_str();
    app.add_flag("--mute-pauses", options.mutePauses,
                 "The pauses between transmissions exact zeros (a muted input)");
    app.add_option("--lead", options.leadS, "Seconds before the first transmission begins")
        ->capture_default_str();
    app.add_option("--tail", options.tailS, "Seconds after the last element")
        ->capture_default_str();
    // The option itself is kept, because snr is 0 both when --snr is absent and when it is given
    // as 0; only its count tells the two apart.
    auto* snrOption = app.add_option(
        "--snr", snr, "White Gaussian noise: signal over noise power in 2500 Hz, dB");
    app.add_option("--seed", options.seed, "Seed of everything random")->capture_default_str();
    app.add_option("--offset", options.offsetHz, "Frequency offset at the start, Hz")
        ->check(CLI::Range(-400.0, 400.0));
    app.add_option("--drift", options.driftHzPerMinute, "Linear drift, Hz a minute");
    app.add_option("--ppm", options.clockPpm, "The sender's clock against ours, ppm (+ fast)");
    app.add_option("--carrier", carriers, "A steady carrier at FREQ Hz, DB over the signal")
        ->type_name("FREQ:DB");
    app.add_option("--static", crashes, "Static crashes, RATE a second, starting DB over the noise")
        ->type_name("RATE:DB");
    app.add_option("--silence", silences, "Exact zeros from START s for LENGTH s (repeatable)")
        ->type_name("START:LENGTH");
    app.add_option("--fading", options.fadingHz, "Rayleigh fading of this Doppler spread, Hz");
    app.add_option("--spread", options.spreadHz,
                   "Scatter: each tone spread by a Gaussian Doppler spectrum of this rms width, Hz")
        ->check(CLI::Range(0.0, 500.0));
    app.add_flag("--stereo", options.stereo,
                 "Two branches, left and right, fading and noise independent");
    CLI11_PARSE(app, argc, argv);
    // Comes before the demand for --output, since the self-check writes no file.
    if (selfCheck) return tarnwic::channel::SelfCheck() ? 0 : 1;

    auto fail = [](const std::string& why) {
        std::cerr << "make_path: " << why << "\n";
        return 2;
    };
    if (output.empty()) return fail("--output is required");
    if (randomTexts.size() % 2 != 0) return fail("--random-text wants N and SEED");
    // Transmissions in the order given: all --text first, then --random-text.
    for (const std::string& t : texts) options.texts.push_back(tarnwic::channel::SendableText(t));
    for (size_t i = 0; i + 1 < randomTexts.size(); i += 2)
        options.texts.push_back(tarnwic::channel::RandomText(
            std::stoul(randomTexts[i]), static_cast<uint32_t>(std::stoul(randomTexts[i + 1]))));
    if (options.texts.empty()) return fail("no text: give --text or --random-text");
    options.noise = snrOption->count() > 0;
    options.snrDb = snr;
    for (const std::string& c : carriers) {
        tarnwic::channel::Carrier carrier;
        if (!SplitPair(c, carrier.frequencyHz, carrier.dbOverSignal))
            return fail("--carrier wants FREQ:DB, not " + c);
        options.carriers.push_back(carrier);
    }
    if (!crashes.empty()) {
        if (!SplitPair(crashes, options.crashes.perSecond, options.crashes.dbOverNoise))
            return fail("--static wants RATE:DB, not " + crashes);
        // MakePath scales a crash by the noise's deviation. Without noise that unit becomes the
        // signal's amplitude, and the decibels would mean something else.
        if (!options.noise) return fail("--static is measured against the noise: give --snr");
    }
    for (const std::string& s : silences) {
        tarnwic::channel::Stretch stretch;
        if (!SplitPair(s, stretch.startS, stretch.lengthS))
            return fail("--silence wants START:LENGTH, not " + s);
        options.silences.push_back(stretch);
    }

    // MakePath keeps one gain for each channel, and the spread overwrites it at every sample, so
    // fading given as well would have no effect.
    if (options.fadingHz > 0 && options.spreadHz > 0)
        return fail("--fading and --spread are two models of one path: give one");
    const Path path = tarnwic::channel::MakePath(options);
    if (!WriteWav(output, path)) return fail("cannot write " + output);
    // The WAV file is already complete here and stays on disk if this one fails. Without --truth,
    // --truth-elements changes nothing.
    if (!truth.empty() && !WriteTruth(truth, options, path, truthElements))
        return fail("cannot write " + truth);
    const double seconds = static_cast<double>(path.samples.size() / path.channels) / 8000.0;
    // The summary shows the scale MakePath settled on, which depends on the loudest parts asked
    // for. Clipping is mentioned only if it happened.
    std::fprintf(stderr, "make_path: %s, %.1f s, %zu characters, tones %.1f, noise rms %.1f",
                 output.c_str(), seconds, path.sent.size(), path.amplitude, path.noiseRms);
    if (path.clipped > 0)
        std::fprintf(stderr, ", %llu samples clipped",
                     static_cast<unsigned long long>(path.clipped));
    std::fprintf(stderr, "\n");
    return 0;
}
