// Recordings of any rate, channels and format read as the receiver's 8000 Hz
// mono.
#include "media/audio_source.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "media/wav_file.h"
#include "support/process.h"
#include "support/sound_file.h"

namespace tarnwic {
namespace {

using testing::ScratchFolder;
using testing::Signal;
using testing::WriteSound;

constexpr int kBlock = 2048;

// Every sample of the source, read in pieces of the given size.
std::vector<int16_t> ReadAll(const std::string& path, int channel, size_t piece = kBlock) {
    std::string error;
    auto source = media::AudioSource::Open(path, channel, error);
    EXPECT_NE(source, nullptr) << error;
    std::vector<int16_t> all;
    if (!source) return all;
    std::vector<int16_t> buffer(piece);
    for (;;) {
        const size_t got = source->Read(buffer);
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
        if (got < piece) break;
    }
    return all;
}

// Tone elements of 256 ms after half a second of silence, 1000 Hz for a mark
// and 750 Hz for a space, each holding whole cycles, as a transmission sends
// them; silent after the last element.
double Elements(const std::vector<bool>& marks, double t) {
    const double element = (t - 0.512) / 0.256;
    if (element < 0 || element >= static_cast<double>(marks.size())) return 0.0;
    const double hertz = marks[static_cast<size_t>(element)] ? 1000.0 : 750.0;
    return 0.25 * std::sin(2 * std::numbers::pi * hertz * t);
}

double Tone(double hertz, double amplitude, double t) {
    return amplitude * std::sin(2 * std::numbers::pi * hertz * t);
}

std::vector<bool> RandomElements(int count) {
    std::mt19937 rng(11);
    std::vector<bool> marks(count);
    for (int i = 0; i < count; ++i) marks[i] = (rng() & 1) != 0;
    return marks;
}

// A recording of 8000 Hz mono goes out sample for sample as the WAV reader
// reads it, in whatever pieces it is asked for; floating-point samples are
// scaled, clipped and cleaned as that reader does.
TEST(AudioSource, EightKilohertzMonoComesOutAsTheWavReaderReadsIt) {
    ScratchFolder folder;
    std::mt19937 rng(3);
    // Beyond full scale only where the file can hold it.
    std::uniform_real_distribution<double> inRange(-1.0, 1.0);
    std::uniform_real_distribution<double> beyond(-1.2, 1.2);
    for (int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                       SF_FORMAT_FLAC | SF_FORMAT_PCM_16}) {
        SCOPED_TRACE(format);
        const auto path = folder / "mono";
        const bool floating = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
        WriteSound(path, format, 8000, 1, 1.3,
                   [&](int, double) { return floating ? beyond(rng) : inRange(rng); });
        media::WavInfo info;
        std::vector<int16_t> expected;
        std::string error;
        ASSERT_TRUE(media::ReadWholeWav(path, info, expected, error)) << error;
        ASSERT_EQ(expected.size(), 10400u);
        for (size_t piece : {size_t{1}, size_t{7}, size_t{kBlock}, size_t{20000}})
            EXPECT_EQ(ReadAll(path, 0, piece), expected) << piece;
        EXPECT_EQ(ReadAll(path, 1), expected);
    }
}

// Any rate and any number of channels give the signal an 8000 Hz mono
// recording of it holds, sample for sample within a little, and just as many
// samples. Each case holds what must go: a 1000 Hz tone on one channel and
// its inverse on the other cancels in the mix, and a 7000 Hz tone beyond the
// 4000 Hz an 8000 Hz recording holds must not fold back onto the 1000 Hz mark
// tone.
TEST(AudioSource, AnyRateAndChannelsGiveTheSignalAt8000HzMono) {
    ScratchFolder folder;
    const auto marks = RandomElements(40);
    const double seconds = 0.512 + 0.256 * 40 + 0.3;
    const auto signal = [&](double t) { return Elements(marks, t); };
    const auto reference = folder / "reference.wav";
    WriteSound(reference, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, seconds,
               [&](int, double t) { return signal(t); });
    const auto expected = ReadAll(reference, 0);

    // These tones fade in and out over a quarter second in the silence at
    // either end, so that starting and stopping adds no click of its own.
    const auto fade = [&](double t) {
        const double edge = std::min(t, seconds - t) / 0.25;
        return edge < 1 ? 0.5 - 0.5 * std::cos(std::numbers::pi * edge) : 1.0;
    };
    const auto beyond = [&](double t) { return fade(t) * Tone(7000, 0.25, t); };
    const auto steady = [&](double t) { return fade(t) * Tone(1000, 0.4, t); };
    struct Case {
        const char* what;
        int format;
        int rate;
        int channels;
        int channel;
        Signal content;
        int tolerance;  // in 16-bit steps, away from the elements' edges
    };
    const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const int flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    const Case cases[] = {
        {"48 kHz stereo, mixed", wav16, 48000, 2, 0,
         [&](int c, double t) { return signal(t) + (c == 0 ? 1 : -1) * steady(t) + beyond(t); }, 2},
        {"44.1 kHz mono FLAC", flac, 44100, 1, 0,
         [&](int, double t) { return signal(t) + beyond(t); }, 2},
        {"48 kHz stereo FLAC, second channel", flac, 48000, 2, 2,
         [&](int c, double t) { return c == 1 ? signal(t) + beyond(t) : steady(t); }, 2},
        {"22.05 kHz float, three channels, mixed", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 3, 0,
         [&](int c, double t) { return c == 0 ? 3 * signal(t) : 0.0; }, 2},
        {"8 kHz stereo, first channel", wav16, 8000, 2, 1,
         [&](int c, double t) { return c == 0 ? signal(t) : steady(t); }, 0},
        {"8 kHz stereo, mixed", wav16, 8000, 2, 0,
         [&](int c, double t) { return signal(t) + (c == 0 ? 1 : -1) * steady(t); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = folder / "case";
        WriteSound(path, c.format, c.rate, c.channels, seconds, c.content);
        const auto got = ReadAll(path, c.channel);
        EXPECT_LE(std::abs(static_cast<long>(got.size()) - static_cast<long>(expected.size())), 1)
            << got.size() << " samples for " << expected.size();
        // Where the tone changes, the converted signal holds only what lies
        // below 4000 Hz of the change, the 8000 Hz one also what folded back
        // from above: within 3 ms of an element's edge they part by up to an
        // eighth of the amplitude (8192). Everywhere else they agree within
        // rounding.
        int worst = 0;
        int worstAtEdges = 0;
        for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
            const int difference = std::abs(got[i] - expected[i]);
            const long fromEdge = (static_cast<long>(i) + kBlock / 2) % kBlock - kBlock / 2;
            int& bound = std::abs(fromEdge) < 24 ? worstAtEdges : worst;
            bound = std::max(bound, difference);
        }
        std::cout << "  " << c.what << ": largest difference " << worst << ", at edges "
                  << worstAtEdges << "\n";
        EXPECT_LE(worst, c.tolerance);
        EXPECT_LE(worstAtEdges, 1024);
        // The same samples however they are asked for.
        EXPECT_EQ(ReadAll(path, c.channel, 997), got);
    }
}

}  // namespace
}  // namespace tarnwic
