// decode --text through scatter paths: each tone spread over a Gaussian
// Doppler spectrum (tests/support/spread_gain.h), timing, offset and clock
// unknown. The matched receiver measures the spread and reads each element
// over its tones' bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "media/wav_file.h"
#include "support/character_error_rate.h"
#include "support/hell_channel.h"
#include "support/process.h"
#include "support/sound_file.h"
#include "support/text_elements.h"

namespace tarnwic {
namespace {

using testing::ProcessResult;
using testing::RunProgram;
using testing::ScratchFolder;

constexpr size_t kLineMost = 48;  // characters on a full text line

// n letters and digits in words of 1 to 7, single spaces.
std::string RandomWords(size_t n, uint32_t seed) {
    static constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < n) {
        if (!out.empty()) out += ' ';
        for (uint32_t k = 1 + rng() % 7; k > 0 && out.size() < n; --k) out += kSymbols[rng() % 36];
    }
    return out;
}

// The text of decode's text file: each line's text after its head, a line
// short of full ended by a space; spaces collapsed, unread ends dropped.
std::string TextOf(const std::string& file) {
    const std::regex form(R"(\d\d:\d\d:\d\dZ +(?:-?\d+ dB +[-+]\d+ Hz  )?(.*))");
    std::ifstream in(file);
    std::string joined;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, form)) continue;
        const std::string text = m[1];
        joined += text.size() >= kLineMost ? text : text + " ";
    }
    std::string out;
    for (const char c : joined)
        if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
    const size_t first = out.find_first_not_of(" _"), last = out.find_last_not_of(" _");
    return first == std::string::npos ? std::string() : out.substr(first, last + 1 - first);
}

TEST(ScatterCommand, TextReadsThroughEverySpreadOfAScatterPath) {
    struct Case {
        double spreadHz;
        double snrDb;
        double most;  // characters wrong, at most
    };
    // Measured on these paths about a third of the bounds; through the
    // receiver of one bin per tone each spread read far worse (at 10 Hz
    // and -16 dB four in ten wrong, at 30 Hz and -14 dB two in three). At
    // 10 Hz and -20 dB the pair is found and its spread measured only some
    // 90 s into these 4 minutes, and the text before reads poorly (32 %
    // wrong); it is all there, where the lines once kept only what bin 0
    // alone heard (65 % wrong).
    const Case cases[] = {
        {3, -18, 0.06}, {10, -16, 0.07}, {10, -20, 0.40}, {30, -14, 0.06}, {60, -12, 0.08}};
    ScratchFolder folder;
    const std::string sent = RandomWords(60, 7);
    std::vector<bool> elements;
    for (const uint8_t e : testing::TextElements(sent)) elements.push_back(e != 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spreadHz);
        testing::HellPath path;
        path.timing = 20 * 8000 + 517;  // 20 s of noise first
        path.offsetHz = 23;
        path.clockPpm = -60;
        path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, c.snrDb);
        path.seed = static_cast<uint32_t>(c.spreadHz) + 3;
        path.spreadHz = c.spreadHz;
        testing::HellChannel channel(elements, path);
        std::vector<int16_t> samples(static_cast<size_t>(path.timing) +
                                     (elements.size() + 8) * 2048);
        channel.Next(samples);
        const std::string wav = folder / "scatter.wav";
        std::string error;
        ASSERT_TRUE(media::WriteWholeWav(wav, 8000, samples, error)) << error;
        const ProcessResult r = RunProgram(
            TARNWIC_CLI, {"decode", wav, "-o", folder / "out", "--text", "--receiver", "matched"});
        ASSERT_EQ(r.status, 0) << r.errors;
        const std::string read = TextOf(folder / "out-text.txt");
        std::cout << "  " << c.spreadHz << " Hz rms at " << c.snrDb
                  << " dB: " << 100 * testing::CharacterErrorRate(read, sent) << " % wrong\n";
        EXPECT_LE(testing::CharacterErrorRate(read, sent), c.most)
            << "sent " << sent << "\nread " << read;
    }
}

// Two receivers of one scatter path (left and right, each spread and noisy
// on its own): their shared timing weighs each one's windows over its
// tones' bands as its spread meter says, where one bin per tone left it
// hunting (on this path, 30 Hz rms and -16 dB a receiver each, 7 % of the
// characters wrong; 17 % so).
TEST(ScatterCommand, DiversityTimesTwoSpreadReceiversByTheirBands) {
    ScratchFolder folder;
    const std::string sent = RandomWords(60, 11);
    std::vector<bool> elements;
    for (const uint8_t e : testing::TextElements(sent)) elements.push_back(e != 0);
    std::vector<int16_t> branch[2];
    for (int b = 0; b < 2; ++b) {
        testing::HellPath path;
        path.timing = 20 * 8000 + 517;
        path.offsetHz = -14;
        path.clockPpm = 60;
        path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, -16);
        path.seed = 40 + static_cast<uint32_t>(b);
        path.spreadHz = 30;
        testing::HellChannel channel(elements, path);
        branch[b].resize(static_cast<size_t>(path.timing) + (elements.size() + 8) * 2048);
        channel.Next(branch[b]);
    }
    const std::string wav = folder / "scatter-stereo.wav";
    const size_t frames = branch[0].size();
    testing::WriteSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2,
                        static_cast<double>(frames) / 8000.0, [&](int c, double t) {
                            const auto n =
                                std::min(static_cast<size_t>(std::lround(t * 8000.0)), frames - 1);
                            return branch[c][n] / 32768.0;
                        });
    const ProcessResult r =
        RunProgram(TARNWIC_CLI, {"decode", wav, "-o", folder / "out", "--text", "--diversity"});
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string read = TextOf(folder / "out-text.txt");
    std::cout << "  two receivers, 30 Hz rms at -16 dB each: "
              << 100 * testing::CharacterErrorRate(read, sent) << " % wrong\n";
    EXPECT_LE(testing::CharacterErrorRate(read, sent), 0.10)
        << "sent " << sent << "\nread " << read;
}

}  // namespace
}  // namespace tarnwic
