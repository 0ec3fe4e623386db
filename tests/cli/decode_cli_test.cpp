// tarnwic-cli decode as a separate process: what it paints and reads from
// recordings of every rate, format and timing, and what it refuses.
#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <regex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/hell_font.h"
#include "media/wav_file.h"
#include "support/gaussian_noise.h"
#include "support/media_files.h"
#include "support/process.h"
#include "support/sound_file.h"
#include "support/text_elements.h"

namespace tarnwic {
namespace {

using testing::PngPicture;
using testing::ReadPicture;
using testing::ReadWav;
using testing::RunProgram;
using testing::ScratchFolder;
using testing::Signal;
using testing::TextElements;
using testing::WriteSound;

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kCyan = 0xFFFF00;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr int kBlock = 2048;
constexpr int kLineElements = 1524;

void WriteWav(const std::string& path, std::span<const int16_t> samples, int rate = 8000) {
    std::string error;
    ASSERT_TRUE(media::WriteWholeWav(path, rate, samples, error)) << error;
}

std::vector<int16_t> Tone(int blocks, double hertz, double amplitude) {
    std::vector<int16_t> out(static_cast<size_t>(blocks) * kBlock);
    for (size_t n = 0; n < out.size(); ++n)
        out[n] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hertz * n / 8000.0)));
    return out;
}

// The level (0..255) an element of the Hell page was painted with.
int Level(uint32_t pixel) {
    return pixel == kRed ? 255 : 255 - static_cast<int>(pixel & 0xFF);
}

// Pixel of the first print of painted element n on the Hell page, whose lines
// of 48 rows are stacked top to bottom.
uint32_t Element(const PngPicture& page, int n) {
    const int line = n / kLineElements;
    const int i = n % kLineElements;
    return page.At(2 * (i / 6), line * 48 + 24 - 4 * (i % 6));
}

struct Decoded {
    testing::ProcessResult result;
    PngPicture hell;
    PngPicture waterfall;
};

Decoded Decode(const ScratchFolder& folder, const std::string& wav,
               std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"decode", wav, "-o", folder / "out"};
    args.insert(args.end(), options.begin(), options.end());
    Decoded d;
    d.result = RunProgram(TARNWIC_CLI, args);
    EXPECT_EQ(d.result.status, 0) << d.result.errors;
    if (d.result.status == 0) {
        d.hell = ReadPicture(folder / "out-hell.png");
        d.waterfall = ReadPicture(folder / "out-waterfall.png");
    }
    return d;
}

std::string EveryGlyph() {
    std::string text;
    for (int code = kFirstHellCode; code <= kLastHellCode; ++code)
        text.push_back(static_cast<char>(code));
    return text;
}

// The transmission of every glyph, as the encoder writes it, followed by one
// more block of silence: the recording runs on after the transmission.
std::vector<int16_t> EncodedGlyphs(const ScratchFolder& folder) {
    const auto wav = folder / "glyphs.wav";
    const auto result = RunProgram(TARNWIC_CLI, {"encode", EveryGlyph(), "-o", wav});
    EXPECT_EQ(result.status, 0) << result.errors;
    auto samples = ReadWav(wav);
    samples.resize(samples.size() + kBlock, 0);
    return samples;
}

// The encoder starts with two silent blocks and puts every element on a block
// boundary. At phase 0 the analysis window is exactly the previous block, so
// element e is the whole window of the tick of block e + 3: painted element
// n = e + 3, after three silent ones.
constexpr int kFirstElementTick = 3;

TEST(DecodeCommand, ReadsBackEveryGlyphOfTheFontAtPhaseZero) {
    ScratchFolder folder;
    const auto wav = folder / "clean.wav";
    WriteWav(wav, EncodedGlyphs(folder));
    const auto elements = TextElements(EveryGlyph());
    const Decoded d = Decode(folder, wav, {"--phase", "0"});
    ASSERT_EQ(d.hell.width, 512);

    for (int n = 0; n < kFirstElementTick; ++n) EXPECT_EQ(Element(d.hell, n), 0xBFBFBFu) << n;
    for (size_t e = 0; e < elements.size(); ++e) {
        // Mark elements paint full scale (red), space elements white.
        ASSERT_EQ(Element(d.hell, static_cast<int>(e) + kFirstElementTick),
                  elements[e] ? kRed : kWhite)
            << "element " << e;
    }
}

TEST(DecodeCommand, ReadsThroughWhiteNoiseWithFewElementErrors) {
    // Tone amplitude 1000 against Gaussian noise of standard deviation 3976:
    // tone power 5.0e5, noise power 1.58e7 over the recording's 0..4000 Hz,
    // a signal-to-noise ratio of -15 dB (-13 dB in a 2500 Hz bandwidth).
    // With this seed 45 of the 1740 elements (2.6 %) read wrong in the 100 Hz
    // bands and 22 (1.3 %) in the 25 Hz bands; at -12 dB none do.
    ScratchFolder folder;
    auto samples = EncodedGlyphs(folder);
    testing::GaussianNoise noise(7, 3976.0);
    for (int16_t& s : samples) {
        const double v = s / 32.0 + noise();
        s = static_cast<int16_t>(std::clamp(std::lround(v), -32767L, 32767L));
    }
    const auto wav = folder / "noisy.wav";
    WriteWav(wav, samples);
    const auto elements = TextElements(EveryGlyph());

    struct Case {
        const char* bandwidth;
        double bound;
    };
    for (const Case& c : {Case{"100", 0.03}, Case{"25", 0.02}}) {
        const Decoded d = Decode(folder, wav, {"--bandwidth", c.bandwidth});
        int errors = 0;
        for (size_t e = 0; e < elements.size(); ++e) {
            // Darker than the grey of equal peaks reads as mark.
            const bool mark = Level(Element(d.hell, static_cast<int>(e) + kFirstElementTick)) > 64;
            errors += mark != elements[e];
        }
        const double rate = static_cast<double>(errors) / elements.size();
        std::cout << "  " << c.bandwidth << " Hz: " << errors << " of " << elements.size()
                  << " elements wrong (" << 100 * rate << " %)\n";
        EXPECT_LE(rate, c.bound) << c.bandwidth;
    }
}

// A recording 1000 samples late (half an element off phase 0) read by
// the classic receiver with automatic phase and by the matched receiver: a
// preamble of H's to lock on, then every glyph of the font, element for
// element. Where the reading starts on the page depends on how the timing
// settled, so the glyphs are looked for within the first elements.
TEST(DecodeCommand, AutomaticPhaseAndMatchedReceiverReadARecordingAtAnyTiming) {
    ScratchFolder folder;
    const std::string preamble = "HHHH";
    const auto encoded = folder / "encoded.wav";
    const auto result = RunProgram(TARNWIC_CLI, {"encode", preamble + EveryGlyph(), "-o", encoded});
    ASSERT_EQ(result.status, 0) << result.errors;
    std::vector<int16_t> samples(1000, 0);
    const auto tx = ReadWav(encoded);
    samples.insert(samples.end(), tx.begin(), tx.end());
    samples.resize(samples.size() + 2 * kBlock, 0);
    const auto wav = folder / "late.wav";
    WriteWav(wav, samples);
    const auto glyphs = TextElements(EveryGlyph());
    const int start = static_cast<int>(TextElements(preamble).size());

    const std::vector<std::string> choices[] = {{"--phase", "auto"},
                                                {"--receiver", "matched"},
                                                {"--receiver", "matched", "--phase", "auto"}};
    for (const auto& options : choices) {
        SCOPED_TRACE(options.back());
        const Decoded d = Decode(folder, wav, options);
        if (d.result.status != 0) continue;
        bool found = false;
        for (int shift = 0; shift <= 8 && !found; ++shift) {
            found = true;
            for (size_t e = 0; e < glyphs.size() && found; ++e) {
                const int n = start + shift + static_cast<int>(e);
                found = Element(d.hell, n) == (glyphs[e] ? kRed : kWhite);
            }
        }
        EXPECT_TRUE(found) << "every glyph, element for element";
    }
}

// decode --text reads the characters of a transmission into PREFIX-text.txt,
// at any timing, through noise: "CQ DE Q1ABC K" sent with idle white columns
// around it (as the transmitter sends spaces while idle), delayed by an
// arbitrary number of samples, noise at -13 dB in 2500 Hz throughout. The
// text is one line headed as the window and the listener head theirs: the
// time into the recording it began, the SNR and the offset; perhaps a few
// unreadable characters ('_') around it where the receiver was still
// finding the timing or the recording ends; the idle columns end lines.
TEST(DecodeCommand, TextReadsTheCharactersSent) {
    ScratchFolder folder;
    const std::string sent = "CQ DE Q1ABC K";
    const auto encoded = folder / "encoded.wav";
    const auto result =
        RunProgram(TARNWIC_CLI, {"encode", "      " + sent + "      ", "-o", encoded});
    ASSERT_EQ(result.status, 0) << result.errors;
    const auto tx = ReadWav(encoded);
    const std::regex form(R"((\d\d:\d\d:\d\dZ) +(-?\d+) dB +([-+]\d+) Hz  (.*))");
    for (const size_t delay : {size_t{0}, size_t{1234}, size_t{5 * kBlock + 517}}) {
        SCOPED_TRACE(delay);
        std::vector<int16_t> samples(delay, 0);
        samples.insert(samples.end(), tx.begin(), tx.end());
        testing::GaussianNoise noise(static_cast<uint32_t>(delay) + 1, 3976.0);
        for (int16_t& s : samples) {
            const double v = s / 32.0 + noise();
            s = static_cast<int16_t>(std::clamp(std::lround(v), -32767L, 32767L));
        }
        const auto wav = folder / "late.wav";
        WriteWav(wav, samples);
        Decode(folder, wav, {"--text"});
        std::ifstream file(folder / "out-text.txt", std::ios::binary);
        int found = 0;
        for (std::string line; std::getline(file, line);) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, form)) << line;
            const std::string text = m[4];
            const size_t at = text.find(sent);
            if (at == std::string::npos) {
                EXPECT_EQ(text.find_first_not_of(" _"), std::string::npos) << line;
                continue;
            }
            ++found;
            const std::string around = text.substr(0, at) + text.substr(at + sent.size());
            EXPECT_EQ(around.find_first_not_of(" _"), std::string::npos) << line;
            // It began after the six idle columns, within the first 20 s;
            // the signal is on the nominal tones.
            EXPECT_GE(std::string(m[1]), "00:00:05") << line;
            EXPECT_LE(std::string(m[1]), "00:00:20") << line;
            EXPECT_LE(std::abs(std::stoi(m[3])), 2) << line;
        }
        EXPECT_EQ(found, 1);
    }
}

// Diversity: a mono recording is received as it is, with the message said
// once; a stereo one whose right receiver hears only noise reads the text
// from the left, where the two channels' sum loses it.
TEST(DecodeCommand, DiversityOnAMonoFileSaysSoAndReceivesTheOneChannel) {
    ScratchFolder folder;
    const auto encoded = folder / "mono.wav";
    ASSERT_EQ(RunProgram(TARNWIC_CLI, {"encode", "  CQ DE Q1ABC  ", "-o", encoded}).status, 0);
    const Decoded alone = Decode(folder, encoded, {"--receiver", "matched", "--text"});
    std::ifstream aloneFile(folder / "out-text.txt", std::ios::binary);
    const std::string aloneText{std::istreambuf_iterator<char>(aloneFile), {}};
    const Decoded d = Decode(folder, encoded, {"--diversity", "--text"});
    std::ifstream file(folder / "out-text.txt", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    const std::string message = std::string(encoded) + ": Diversity reception needs two channels";
    const auto at = d.result.errors.find(message);
    ASSERT_NE(at, std::string::npos) << d.result.errors;
    EXPECT_EQ(d.result.errors.find(message, at + 1), std::string::npos);  // once
    EXPECT_EQ(text, aloneText);
    EXPECT_EQ(d.hell.pixels, alone.hell.pixels);
    EXPECT_EQ(d.waterfall.pixels, alone.waterfall.pixels);
}

TEST(DecodeCommand, DiversityReadsTheLiveChannelOfAStereoFile) {
    ScratchFolder folder;
    const std::string sent = "CQ DE Q1ABC K";
    const auto encoded = folder / "encoded.wav";
    ASSERT_EQ(RunProgram(TARNWIC_CLI, {"encode", "      " + sent + "      ", "-o", encoded}).status,
              0);
    const auto tx = ReadWav(encoded);
    // Left: tones of amplitude 1 at -18 dB in 2500 Hz; right: noise alone, as
    // loud; the loudest noise at about half full scale.
    double peak = 1;
    for (int16_t v : tx) peak = std::max(peak, std::abs(static_cast<double>(v)));
    const double sigma = std::sqrt(0.5 / (std::pow(10.0, -1.8) * 2500.0 / 4000.0));
    testing::GaussianNoise left(11, sigma), right(12, sigma);
    std::vector<double> l(tx.size()), r(tx.size());
    for (size_t n = 0; n < tx.size(); ++n) {
        l[n] = tx[n] / peak + left();
        r[n] = right();
    }
    const double scale = 0.5 / (4.5 * sigma);
    const auto stereo = folder / "stereo.wav";
    testing::WriteSound(stereo, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2,
                        static_cast<double>(tx.size()) / 8000.0, [&](int c, double t) {
                            const auto n = std::min(static_cast<size_t>(std::lround(t * 8000.0)),
                                                    tx.size() - 1);
                            return scale * (c == 0 ? l[n] : r[n]);
                        });
    const Decoded d = Decode(folder, stereo, {"--diversity", "--text"});
    std::ifstream file(folder / "out-text.txt", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    EXPECT_NE(text.find(sent), std::string::npos) << text;
    EXPECT_EQ(d.result.errors.find("Diversity"), std::string::npos) << d.result.errors;
}

// The identifier sent before a text ("encode --cwid") is read as Morse, not
// as Hell: decode --text's first line begins "DE Q1ABC " where the Hell
// reader alone read the keyed tone as spaces, "8" and noise, and then the
// Hell text follows.
TEST(DecodeCommand, TextReadsTheIdentifierAsMorse) {
    ScratchFolder folder;
    const auto encoded = folder / "encoded.wav";
    ASSERT_EQ(RunProgram(TARNWIC_CLI, {"encode", "--cwid", "Q1ABC", "CQ DE Q1ABC K", "-o", encoded})
                  .status,
              0);
    const auto tx = ReadWav(encoded);
    // As sent, and at a 32nd of the level in noise of 0 dB in 2500 Hz.
    for (const auto& [scale, deviation] : {std::pair{1.0, 0.0}, std::pair{1.0 / 32, 838.5}}) {
        SCOPED_TRACE(deviation);
        std::vector<int16_t> samples = tx;
        testing::GaussianNoise noise(7, deviation);
        for (int16_t& s : samples) {
            const double v = s * scale + noise();
            s = static_cast<int16_t>(std::clamp(std::lround(v), -32767L, 32767L));
        }
        const auto wav = folder / "sent.wav";
        WriteWav(wav, samples);
        Decode(folder, wav, {"--text"});
        std::ifstream file(folder / "out-text.txt", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        // The characters of each line, after its time and figures.
        std::string read;
        const std::regex line(R"((\S+Z)(  +-?\d+ dB +[+-]\d+ Hz)?  ([^\n]*)\n)");
        for (std::sregex_iterator i(text.begin(), text.end(), line), end; i != end; ++i) {
            if (!read.empty()) read += ' ';
            read += (*i)[3].str();
        }
        EXPECT_EQ(read.rfind("DE Q1ABC ", 0), 0u) << text;
        // (Through noise the matched receiver may not find the Hell signal
        // that follows an identifier: a fault of its own, beside this one.)
        if (deviation == 0.0) {
            EXPECT_EQ(read, "DE Q1ABC CQ DE Q1ABC K") << text;
        }
    }
}

// A recording that stops with the last character's last tone (as encode
// writes it) reads that character too: the reader decides what is left.
TEST(DecodeCommand, TextReadsTheLastCharacterOfTheFile) {
    ScratchFolder folder;
    for (const std::string sent : {"CQ HELLO", "TEST", "CQ DE Q1ABC 73"}) {
        SCOPED_TRACE(sent);
        const auto wav = folder / "sent.wav";
        ASSERT_EQ(RunProgram(TARNWIC_CLI, {"encode", sent, "-o", wav}).status, 0);
        Decode(folder, wav, {"--text"});
        std::ifstream file(folder / "out-text.txt", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        // "00:00:00Z  SNR dB  +0 Hz  TEXT": the signal from the first sample.
        EXPECT_TRUE(
            std::regex_match(text, std::regex("00:00:00Z +-?\\d+ dB +\\+0 Hz  " + sent + "\n")))
            << text;
    }
}

// Text after a muted stretch (exact silence, as a squelch or a muted input
// gives) is another stream: it starts a new line, and no word is glued
// across the gap ("CQ HELLODE Q1ABC" before).
TEST(DecodeCommand, TextAfterAMutedStretchStartsANewLine) {
    ScratchFolder folder;
    const auto first = folder / "first.wav", second = folder / "second.wav";
    ASSERT_EQ(RunProgram(TARNWIC_CLI, {"encode", "CQ HELLO", "-o", first}).status, 0);
    ASSERT_EQ(RunProgram(TARNWIC_CLI, {"encode", "DE Q1ABC", "-o", second}).status, 0);
    std::vector<int16_t> samples = ReadWav(first);
    samples.resize(samples.size() + 16 * 8000, 0);
    const std::vector<int16_t> more = ReadWav(second);
    samples.insert(samples.end(), more.begin(), more.end());
    const auto wav = folder / "muted.wav";
    WriteWav(wav, samples);
    Decode(folder, wav, {"--text"});
    std::ifstream file(folder / "out-text.txt", std::ios::binary);
    std::vector<std::string> texts;
    for (std::string line; std::getline(file, line);)
        texts.push_back(line.substr(line.rfind("  ") + 2));
    EXPECT_EQ(texts, (std::vector<std::string>{"CQ HELLO", "DE Q1ABC"}));
}

// Silence, with one overloaded sample in block 5 and a short tail: 1530
// whole blocks, one more than a full Hell line of 1524 elements.
TEST(DecodeCommand, PicturesStackLinesAndRowsInOrder) {
    ScratchFolder folder;
    std::vector<int16_t> samples(1530 * kBlock + 100, 0);
    samples[5 * kBlock] = 32767;
    const auto wav = folder / "quiet.wav";
    WriteWav(wav, samples);
    const Decoded d = Decode(folder, wav);
    EXPECT_NE(d.result.errors.find("ignored the last 100 samples"), std::string::npos)
        << d.result.errors;

    // One waterfall row per block, oldest first. Block 5 fills the window of
    // the tick of block 6 (phase 0): that row is red, and column 0 stays red
    // from then on.
    ASSERT_EQ(d.waterfall.width, 512);
    ASSERT_EQ(d.waterfall.height, 1530);
    for (int row : {0, 5, 7, 1529}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(d.waterfall.At(0, row), row < 6 ? kWhite : kRed);
        EXPECT_EQ(d.waterfall.At(100, row), kWhite);
        EXPECT_EQ(d.waterfall.At(192, row), kRed);
        EXPECT_EQ(d.waterfall.At(180, row), kCyan);
        EXPECT_EQ(d.waterfall.At(268, row), kCyan);
    }
    for (int x = 0; x < 512; ++x) ASSERT_EQ(d.waterfall.At(x, 6), kRed) << x;

    // The finished line, painted on a plain white picture, then the current
    // one, painted inside the outline the line change drew.
    ASSERT_EQ(d.hell.width, 512);
    ASSERT_EQ(d.hell.height, 96);
    EXPECT_EQ(d.hell.At(0, 0), kWhite);
    EXPECT_EQ(Element(d.hell, 0), 0xBFBFBFu);
    EXPECT_EQ(Element(d.hell, kLineElements - 1), 0xBFBFBFu);
    EXPECT_EQ(d.hell.At(0, 48), kBlack);
    EXPECT_EQ(d.hell.At(511, 95), kBlack);
    EXPECT_EQ(d.hell.At(300, 60), kWhite);
    for (int n = kLineElements; n < 1530; ++n) EXPECT_EQ(Element(d.hell, n), 0xBFBFBFu) << n;
    EXPECT_EQ(Element(d.hell, 1530), kWhite);
}

TEST(DecodeCommand, OptionsSetTheReceiveControls) {
    ScratchFolder folder;
    const auto wav = folder / "tone.wav";
    WriteWav(wav, Tone(3, 1000, 16000));  // 125.0 at position 257, 62.5 beside it
    struct Case {
        std::vector<std::string> options;
        int element;  // painted element to look at
        uint32_t hell;
        int waterfallRow;
        int x;
        uint32_t waterfall;
    };
    const Case cases[] = {
        {{}, 2, kRed, 2, 258, kBlack},
        {{}, 0, 0xBFBFBF, 2, 180, kCyan},
        {{"--sens", "1"}, 2, 0xBEBEBE, 2, 258, kBlack},
        {{"--waterfall-sens", "1"}, 2, kRed, 2, 258, 0xE0E0E0},
        {{"--bandwidth", "25"}, 2, kRed, 2, 189, kCyan},
        {{"--bandwidth", "50"}, 2, kRed, 2, 262, kCyan},
        {{"--phase", "1023"}, 0, kRed, 0, 258, kBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "defaults" : c.options[0]);
        const Decoded d = Decode(folder, wav, c.options);
        if (d.result.status != 0) continue;
        EXPECT_EQ(d.hell.height, 48);
        EXPECT_EQ(Element(d.hell, c.element), c.hell);
        EXPECT_EQ(d.waterfall.At(c.x, c.waterfallRow), c.waterfall);
    }
}

// Tone elements of 256 ms after two silent blocks, 1000 Hz for a mark and
// 750 Hz for a space, each holding whole cycles, as a transmission sends them;
// silent after the last element. At a fifth of full scale and sensitivity 10
// the Hell display paints marks about 115 and spaces about 13, clear of both
// ends of its scale, so the levels show the signal and not a clipped picture.
double Elements(const std::vector<bool>& marks, double t) {
    const double element = (t - 0.512) / 0.256;
    if (element < 0 || element >= static_cast<double>(marks.size())) return 0.0;
    const double hertz = marks[static_cast<size_t>(element)] ? 1000.0 : 750.0;
    return 0.2 * std::sin(2 * std::numbers::pi * hertz * t);
}

// The samples decode said it left out after the last whole block, or -1.
int TrailingSamples(const std::string& errors) {
    const std::string said = "ignored the last ";
    const size_t at = errors.find(said);
    return at == std::string::npos ? -1 : std::atoi(errors.c_str() + at + said.size());
}

// A recording at any rate, with any channels, in any format decodes to the
// page the same signal recorded at 8000 Hz mono decodes to. The pages are
// compared element by element on the level each was painted with: rate
// conversion and rounding to 16 bits move the tones' peaks by a fraction of a
// level, which truncation can turn into one; a fault moves them by tens (a
// tone folded back from above 4000 Hz, a channel left in, samples lost or
// added so the elements drift off the blocks) or paints silence. A level
// within 2 of the reference's also keeps every mark and space decision.
// Each case holds what must go: a 1000 Hz tone on one channel and its inverse
// on the other cancels in the mix, a 7000 Hz tone would fold onto the 1000 Hz
// mark tone, and a steady 1000 Hz tone fills the channel not asked for.
TEST(DecodeCommand, AnyRateChannelsAndFormatDecodeToThePageOf8000HzMono) {
    ScratchFolder folder;
    std::mt19937 rng(5);
    std::vector<bool> marks(120);
    for (size_t i = 0; i < marks.size(); ++i) marks[i] = (rng() & 1) != 0;
    // 123 whole blocks and half of one more.
    const double seconds = 0.512 + 0.256 * 120 + 0.384;
    const auto signal = [&](double t) { return Elements(marks, t); };
    const auto beyond = [](double t) { return 0.25 * std::sin(2 * std::numbers::pi * 7000 * t); };
    const auto steady = [](double t) { return 0.4 * std::sin(2 * std::numbers::pi * 1000 * t); };
    const std::vector<std::string> sens = {"--sens", "10"};

    const auto reference = folder / "reference.wav";
    WriteSound(reference, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, seconds,
               [&](int, double t) { return signal(t); });
    const Decoded expected = Decode(folder, reference, sens);
    ASSERT_EQ(expected.waterfall.height, 123);
    ASSERT_EQ(TrailingSamples(expected.result.errors), 1024);

    struct Case {
        const char* what;
        const char* file;
        int format;
        int rate;
        int channels;
        const char* channel;  // --channel, or null to mix
        Signal content;
        int tolerance;  // levels
    };
    const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const int flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    const Case cases[] = {
        {"48 kHz stereo WAV, mixed", "mix.wav", wav16, 48000, 2, nullptr,
         [&](int c, double t) { return signal(t) + (c == 0 ? 1 : -1) * steady(t) + beyond(t); }, 2},
        {"44.1 kHz mono FLAC", "mono.flac", flac, 44100, 1, nullptr,
         [&](int, double t) { return signal(t) + beyond(t); }, 2},
        {"48 kHz stereo FLAC, channel 2", "right.flac", flac, 48000, 2, "2",
         [&](int c, double t) { return c == 1 ? signal(t) + beyond(t) : steady(t); }, 2},
        {"22.05 kHz mono Ogg Vorbis", "mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1,
         nullptr, [&](int, double t) { return signal(t); }, 2},
        // No rate conversion: the same samples, the same page exactly.
        {"8 kHz stereo WAV, channel 1", "left.wav", wav16, 8000, 2, "1",
         [&](int c, double t) { return c == 0 ? signal(t) : steady(t); }, 0},
        {"8 kHz mono FLAC", "same.flac", flac, 8000, 1, nullptr,
         [&](int, double t) { return signal(t); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = folder / c.file;
        WriteSound(path, c.format, c.rate, c.channels, seconds, c.content);
        auto options = sens;
        if (c.channel) options.insert(options.end(), {"--channel", c.channel});
        const Decoded d = Decode(folder, path, options);
        ASSERT_EQ(d.hell.height, expected.hell.height);
        ASSERT_EQ(d.waterfall.height, expected.waterfall.height);
        // As many samples as the reference, give or take the last one: the
        // half block after the whole ones is left out and said so.
        EXPECT_NEAR(TrailingSamples(d.result.errors), 1024, 1) << d.result.errors;
        int worst = 0;
        for (int n = 0; n < expected.waterfall.height; ++n) {
            const int level = Level(Element(d.hell, n));
            const int want = Level(Element(expected.hell, n));
            worst = std::max(worst, std::abs(level - want));
            EXPECT_LE(std::abs(level - want), c.tolerance) << "element " << n;
        }
        std::cout << "  " << c.what << ": levels within " << worst << "\n";
        if (c.tolerance == 0) {
            EXPECT_EQ(d.hell.pixels, expected.hell.pixels);
            EXPECT_EQ(d.waterfall.pixels, expected.waterfall.pixels);
        }
    }
}

void WriteStereo(const std::string& path) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<int16_t> frames(2 * 3 * kBlock, 0);
    sf_write_short(f, frames.data(), static_cast<sf_count_t>(frames.size()));
    sf_close(f);
}

void Append32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// A RIFF WAVE file put together byte by byte: a 16-bit PCM 'fmt ' chunk for 8000
// Hz and the given channels, then (when held > 0) a 'data' chunk of held bytes
// of silence whose size field says claimed bytes.
std::string RiffWave(uint16_t channels, uint32_t held, uint32_t claimed) {
    std::string fmt = "fmt ";
    Append32(fmt, 16);
    const uint16_t align = 2 * channels;
    Append32(fmt, 1u | (uint32_t{channels} << 16));
    Append32(fmt, 8000);
    Append32(fmt, 8000u * align);
    Append32(fmt, align | (16u << 16));
    std::string data;
    if (held > 0) {
        data = "data";
        Append32(data, claimed);
        data.append(held, '\0');
    }
    std::string file = "RIFF";
    Append32(file, static_cast<uint32_t>(4 + fmt.size() + data.size()));
    return file + "WAVE" + fmt + data;
}

// A recording whose writer stopped early (its header claims ten blocks, it
// holds three) gives what it holds, and says it was short.
TEST(DecodeCommand, RecordingCutShortDecodesTheBlocksItHolds) {
    ScratchFolder folder;
    const auto wav = folder / "cut.wav";
    std::ofstream(wav, std::ios::binary) << RiffWave(1, 3 * 2 * kBlock, 10 * 2 * kBlock);
    const Decoded d = Decode(folder, wav);
    EXPECT_EQ(d.waterfall.height, 3);
    EXPECT_NE(d.result.errors.find(wav + " is shorter than its header says: it holds "
                                         "0:00:01 of the 0:00:03 it claims"),
              std::string::npos)
        << d.result.errors;
}

// Progress goes to a terminal only: a decode whose standard error is a pipe
// (a script, a log) says nothing but its result, while one watched on a
// terminal shows how far it has got and clears that line at the end.
TEST(DecodeCommand, ProgressShowsOnATerminalOnly) {
    ScratchFolder folder;
    const auto wav = folder / "tone.wav";
    WriteWav(wav, Tone(40, 1000, 8000));  // 10.24 s
    const Decoded piped = Decode(folder, wav);
    EXPECT_EQ(piped.result.errors, "");

    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string prefix = folder / "watched";
        execl(TARNWIC_CLI, TARNWIC_CLI, "decode", wav.c_str(), "-o", prefix.c_str(), nullptr);
        _exit(127);
    }
    std::string shown;
    char buffer[256];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    EXPECT_NE(shown.find("\rdecoding: 0:00:00 of 0:00:10 (2 %)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\033[Kdecoded 40 blocks"), std::string::npos) << shown;
}

// A floating-point recording reads with 1.0 as full scale (not as 1, which
// would be silence to the receiver), beyond full scale clipped rather than
// wrapped round into the opposite sign, and a sample that is not a number as 0.
TEST(DecodeCommand, FloatRecordingsReadAtFullScaleAndClip) {
    ScratchFolder folder;
    const auto wav = folder / "float.wav";
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const float samples[] = {0.5f,  -0.25f, 1.0f,
                             -1.0f, 2.0f,   -3.0f,
                             1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()};
    sf_write_float(f, samples, std::size(samples));
    sf_close(f);
    EXPECT_EQ(ReadWav(wav),
              (std::vector<int16_t>{16384, -8192, 32767, -32768, 32767, -32768, 32767, -32768, 0}));
}

TEST(DecodeCommand, BadInputIsRefusedWithStatusTwoAndNoPictures) {
    ScratchFolder folder;
    const auto good = folder / "good.wav";
    WriteWav(good, std::vector<int16_t>(3 * kBlock, 0));
    const auto slow = folder / "slow.wav";
    WriteWav(slow, std::vector<int16_t>(3 * kBlock, 0), 10);
    const auto shortFast = folder / "short-fast.wav";
    WriteWav(shortFast, std::vector<int16_t>(6 * kBlock - 12, 0), 48000);
    const auto stereo = folder / "stereo.wav";
    WriteStereo(stereo);
    const auto shortWav = folder / "short.wav";
    WriteWav(shortWav, std::vector<int16_t>(kBlock - 1, 0));
    const auto text = folder / "text.wav";
    std::ofstream(text) << "RIFF, but not really a wave file at all\n";
    const auto empty = folder / "empty.wav";
    std::ofstream{empty};
    const auto noData = folder / "no-data.wav";
    std::ofstream(noData, std::ios::binary) << RiffWave(1, 0, 0);
    const auto noChannels = folder / "no-channels.wav";
    std::ofstream(noChannels, std::ios::binary) << RiffWave(0, 3 * 2 * kBlock, 3 * 2 * kBlock);
    const auto aiff = folder / "aiff.wav";
    std::ofstream(aiff, std::ios::binary) << std::string("FORM\0\0\0\x04AIFF", 12);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string said = "";  // in what it says, where that matters
    };
    const std::string out = folder / "out";
    const std::string noFolder = folder / "no/such/folder";
    const Case cases[] = {
        {"missing file", {"decode", folder / "none.wav", "-o", out}, "there is no such file"},
        {"a folder", {"decode", folder.Path().string(), "-o", out}, "it is a folder"},
        {"not a sound file", {"decode", text, "-o", out}},
        {"empty file", {"decode", empty, "-o", out}},
        {"an AIFF header without sound", {"decode", aiff, "-o", out}},
        {"a WAVE header without data", {"decode", noData, "-o", out}},
        {"no channels", {"decode", noChannels, "-o", out}},
        {"10 Hz, beyond rate conversion", {"decode", slow, "-o", out}},
        {"channel 3 of a stereo file", {"decode", stereo, "-o", out, "--channel", "3"}},
        {"channel 2 of a mono file", {"decode", good, "-o", out, "--channel", "2"}},
        {"channel 0", {"decode", stereo, "-o", out, "--channel", "0"}, "channels count from 1"},
        {"shorter than a block", {"decode", shortWav, "-o", out}},
        {"at 48 kHz shorter than a block", {"decode", shortFast, "-o", out}},
        {"no prefix", {"decode", good}},
        {"phase too high", {"decode", good, "-o", out, "--phase", "1024"}},
        {"phase negative", {"decode", good, "-o", out, "--phase", "-1"}},
        {"phase neither a number nor auto", {"decode", good, "-o", out, "--phase", "soon"}},
        {"receiver not offered", {"decode", good, "-o", out, "--receiver", "fancy"}},
        {"bandwidth not offered", {"decode", good, "-o", out, "--bandwidth", "75"}},
        {"sensitivity 0", {"decode", good, "-o", out, "--sens", "0"}},
        {"waterfall sensitivity 6", {"decode", good, "-o", out, "--waterfall-sens", "6"}},
        {"unwritable prefix",
         {"decode", good, "-o", noFolder + "/out"},
         "cannot write " + noFolder + "/out-hell.png: there is no folder " + noFolder + "\n"},
        {"unwritable prefix, reading text",
         {"decode", good, "-o", noFolder + "/out", "--text"},
         "there is no folder " + noFolder + "\n"},
        {"a file as the prefix's folder",
         {"decode", good, "-o", good + "/out"},
         good + " is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = RunProgram(TARNWIC_CLI, c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_FALSE(result.errors.empty());
        EXPECT_NE(result.errors.find(c.said), std::string::npos) << result.errors;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            EXPECT_EQ(entry.path().extension(), ".wav") << entry.path();
    }
}

}  // namespace
}  // namespace tarnwic
