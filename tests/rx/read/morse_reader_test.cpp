// The Morse reader: the program's own identifier is heard and read, at an
// offset and through noise, after silence or straight after an idle carrier; a Hell signal is never
// heard as Morse, whatever its text and however noisy.
#include "rx/read/morse_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "support/gaussian_noise.h"
#include "support/hell_transmissions.h"
#include "tx/cw_id.h"

namespace tarnwic {
namespace {

// Noise of this deviation puts a tone of amplitude 30000 at snrDb in 2500 Hz.
double Deviation(double snrDb) {
    const double tone = 30000.0 * 30000.0 / 2.0;
    return std::sqrt(tone / std::pow(10.0, snrDb / 10.0) * 4000.0 / 2500.0);
}

// Samples through the reader, a block at a time, with noise; the text it
// read, and whether it was ever hearing Morse.
struct Heard {
    std::string text;
    bool everHeard = false;
};

Heard Listen(std::vector<float> samples, double snrDb, uint32_t seed, float offsetHz) {
    samples.resize((samples.size() / kBlockSamples + 8) * kBlockSamples, 0.0f);
    testing::GaussianNoise noise(seed, snrDb > 90 ? 0.0 : Deviation(snrDb));
    std::array<int16_t, kBlockSamples> block{};
    MorseReader reader;
    Heard heard;
    for (size_t at = 0; at < samples.size(); at += kBlockSamples) {
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            const double v = samples[at + i] + noise();
            block[i] = static_cast<int16_t>(std::clamp(std::lround(v), -32767L, 32767L));
        }
        reader.Feed(block, offsetHz);
        heard.everHeard = heard.everHeard || reader.Hearing();
        for (const MorseLetter& l : reader.Letters()) heard.text += l.ch;
    }
    reader.Finish();
    for (const MorseLetter& l : reader.Letters()) heard.text += l.ch;
    return heard;
}

// A Hell transmission of text at amplitude 30000: one tone always on.
std::vector<float> Hell(const std::string& text, float offsetHz, int idleColumns = 2) {
    std::vector<float> samples;
    double phase = 0.0;
    for (const bool mark : testing::TextElements(text, idleColumns)) {
        const double step = 2.0 * std::numbers::pi * ((mark ? 1000.0 : 750.0) + offsetHz) / 8000.0;
        for (uint32_t i = 0; i < kBlockSamples; ++i, phase += step)
            samples.push_back(static_cast<float>(30000.0 * std::sin(phase)));
    }
    return samples;
}

// The identifier the transmitter sends for callsign, keyed at frequency,
// after a second of silence, or straight after the idle carrier a station
// sends once its text has gone (a few white columns, the space tone on).
std::vector<float> Identifier(const std::string& callsign, float frequency,
                              bool afterIdle = false) {
    const auto state = MakeEngineState();
    std::copy(callsign.begin(), callsign.end(), state->Callsign.begin());
    BuildCwRamp(*state);
    BuildCwId(*state, frequency);
    std::vector<float> samples =
        afterIdle ? Hell("", frequency - 1000.0f, 3) : std::vector<float>(8000, 0.0f);
    samples.insert(samples.end(), state->CwIdWave.begin(),
                   state->CwIdWave.begin() + state->CwIdBlocks * kBlockSamples);
    return samples;
}

TEST(MorseReader, ReadsTheIdentifier) {
    struct Case {
        const char* callsign;
        float offsetHz;
        double snrDb;  // in 2500 Hz; above 90, no noise
        bool afterIdle = false;
    };
    for (const Case c : {Case{"Q1ABC", 0.0f, 99}, Case{"AB1CD/P", 0.0f, 99},
                         Case{"Q1ABC", 37.0f, 99}, Case{"Q1ABC", -45.0f, 0}, Case{"Q1ABC", 0.0f, 0},
                         Case{"Q0XYZ", 12.0f, 0}, Case{"Q9TST", 0.0f, 99, true},
                         Case{"Q9TST", 0.0f, 0, true}, Case{"Q9TST", 23.0f, 0, true}}) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(c.callsign) + " at " + std::to_string(c.offsetHz) + " Hz, " +
                         std::to_string(c.snrDb) + " dB, seed " + std::to_string(seed) +
                         (c.afterIdle ? ", after the idle carrier" : ""));
            const Heard heard = Listen(Identifier(c.callsign, 1000.0f + c.offsetHz, c.afterIdle),
                                       c.snrDb, seed, c.offsetHz);
            EXPECT_EQ(heard.text, std::string("DE ") + c.callsign);
        }
    }
}

// Texts full of dots and dashes' lengths in black (E, I, S, H, 5, T), long
// black runs, and idle columns, clean and noisy down to far below where the
// identifier can be read.
TEST(MorseReader, NeverHearsHell) {
    for (const char* text : {"CQ CQ DE Q1ABC K", "EISH5 TTT 1111 .-/", "DE DE DE"}) {
        for (const double snrDb : {99.0, 0.0, -5.0, -8.0, -10.0, -15.0}) {
            for (uint32_t seed = 1; seed <= 2; ++seed) {
                SCOPED_TRACE(std::string(text) + " at " + std::to_string(snrDb) + " dB");
                const Heard heard = Listen(Hell(text, 0.0f), snrDb, seed, 0.0f);
                EXPECT_FALSE(heard.everHeard);
                EXPECT_EQ(heard.text, "");
            }
        }
    }
}

}  // namespace
}  // namespace tarnwic
