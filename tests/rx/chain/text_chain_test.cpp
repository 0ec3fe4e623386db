// The reading chain as every reader of text runs it: a Hell text read back
// through noise at either read timing, a Morse identifier before it read as
// Morse in its place, a broken stream's text decided as soon as the stream
// breaks, the stamps in the order of arrival, and the path's figures.
#include "rx/chain/text_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "support/gaussian_noise.h"
#include "support/hell_transmissions.h"
#include "tx/cw_id.h"

namespace tarnwic {
namespace {

using testing::HellChannel;
using testing::HellPath;

constexpr double kAmplitude = 3000;
constexpr double kOffsetHz = 7;
constexpr int64_t kBlockMs = kBlockSamples * 1000 / kSampleRate;

// The identifier "DE callsign" keyed at the mark, 10 dB over the Hell
// signal, in the same noise.
std::vector<int16_t> Identifier(const std::string& callsign, double sigma) {
    const auto state = MakeEngineState();
    std::copy(callsign.begin(), callsign.end(), state->Callsign.begin());
    BuildCwRamp(*state);
    BuildCwId(*state, static_cast<float>(1000 + kOffsetHz));
    const auto end = state->CwIdWave.begin() + state->CwIdBlocks * kBlockSamples;
    const int16_t peak = *std::max_element(state->CwIdWave.begin(), end);
    testing::GaussianNoise noise(9, sigma);
    std::vector<int16_t> out;
    for (auto it = state->CwIdWave.begin(); it != end; ++it) {
        const double v = *it * (kAmplitude * std::sqrt(10.0) / peak) + noise();
        out.push_back(static_cast<int16_t>(std::clamp(std::lround(v), -32767L, 32767L)));
    }
    return out;
}

struct Read {
    std::string text;                // every character given, in order
    std::string afterBreak;          // those given by the first block after the break
    std::string atFinish;            // those Finish gave
    bool stampsInOrder = true;       // arrival times never go back, lines as given
    bool presentBefore = false;      // a signal seen before the text was sent
    bool presentDuring = false;      // and while it was
    double snrDb = 0, offsetHz = 0;  // as the text ended
};

struct Case {
    const char* what;
    TextChain::ReadTiming timing;
    const char* callsign;  // an identifier first, or none
    bool breakAfterText;   // the stream breaks as the text has been sent
    bool identifierLast;   // the identifier after the text and a little idle carrier
    const char* sent;
    const char* expected;  // the text read, spaces at its ends cut
};

// Noise alone for a while, the identifier (if any), then the text between
// idle columns; or the text with a little idle carrier after it, the
// identifier straight after that and the idle carrier again. The stream
// breaks a few blocks after the text when asked.
Read ReadThrough(const Case& c, double snrDb) {
    HellPath path{.timing = 1234.5, .offsetHz = kOffsetHz, .amplitude = kAmplitude};
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, snrDb);
    const std::vector<int16_t> id =
        c.callsign != nullptr ? Identifier(c.callsign, path.noiseSigma) : std::vector<int16_t>{};
    const int64_t idBlocks = static_cast<int64_t>(id.size() / kBlockSamples);
    constexpr int kIdleColumns = 60;  // after the text: past the reader's delay
    constexpr int kIdleBeforeId = 2;  // the buffer emptied, CW ID pressed
    const std::vector<bool> elements =
        testing::TextElements(c.sent, c.identifierLast ? kIdleBeforeId : kIdleColumns);
    HellChannel channel(elements, path);
    HellPath idlePath = path;
    idlePath.seed = 5;
    HellChannel idle(std::vector<bool>(kIdleColumns * kElementsPerColumn, false), idlePath);
    constexpr int64_t kNoiseBlocks = 60;
    const int64_t hellFrom = kNoiseBlocks + (c.identifierLast ? 0 : idBlocks);
    const int64_t hellBlocks = static_cast<int64_t>(elements.size());
    const int64_t idFrom = c.identifierLast ? hellFrom + hellBlocks : kNoiseBlocks;
    const int64_t textEnd = hellFrom + hellBlocks -
                            (c.identifierLast ? kIdleBeforeId : kIdleColumns) * kElementsPerColumn +
                            1;
    const int64_t total = hellFrom + hellBlocks + idBlocks +
                          (c.identifierLast ? kIdleColumns * kElementsPerColumn : 0) + 2;

    TextChain chain(c.timing);
    chain.StartReading();
    Read out;
    int64_t lastMs = 0;
    const auto take = [&](std::span<const StampedCharacter> characters, uint64_t line,
                          std::string* also) {
        for (const StampedCharacter& s : characters) {
            out.text += s.read.ch;
            if (also != nullptr) *also += s.read.ch;
            out.stampsInOrder = out.stampsInOrder && s.utcMs >= lastMs && s.line <= line;
            lastMs = s.utcMs;
        }
    };
    std::array<int16_t, kBlockSamples> block{};
    testing::GaussianNoise noise(11, path.noiseSigma);
    for (int64_t b = 0; b < total; ++b) {
        if (b < kNoiseBlocks) {
            for (int16_t& v : block) v = static_cast<int16_t>(std::lround(noise()));
        } else if (b >= idFrom && b < idFrom + idBlocks) {
            std::copy_n(id.begin() + (b - idFrom) * kBlockSamples, kBlockSamples, block.begin());
        } else if (b < hellFrom + hellBlocks) {
            channel.Next(block);
        } else {
            idle.Next(block);
        }
        const bool justBroken = c.breakAfterText && b == textEnd + 4;
        if (justBroken) chain.StreamBroke();
        const uint64_t line = static_cast<uint64_t>(b / 100);
        take(chain.Receive(block, nullptr, 1'000'000 + b * kBlockMs, line).characters, line,
             justBroken ? &out.afterBreak : nullptr);
        if (b < std::min(hellFrom, idFrom))
            out.presentBefore = out.presentBefore || chain.SignalPresent();
        if (b > hellFrom + 100 && b < textEnd)
            out.presentDuring = out.presentDuring || chain.SignalPresent();
        if (b == textEnd) out.snrDb = chain.SnrDb(), out.offsetHz = chain.OffsetHz();
    }
    take(chain.Finish(), ~uint64_t{0}, &out.atFinish);
    return out;
}

// Without the spaces at its ends, and each run of spaces (idle columns) one.
std::string Trimmed(const std::string& s) {
    std::string out;
    for (const char ch : s) {
        if (ch == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += ch;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

TEST(TextChain, ReadsTheTextWithTheIdentifierInItsPlaceAtEitherTiming) {
    using enum TextChain::ReadTiming;
    const Case cases[] = {
        {"read late", MeasuredAgain, nullptr, false, false, "CQ CQ DE Q1ABC K", "CQ CQ DE Q1ABC K"},
        {"read as measured", AsMeasured, nullptr, false, false, "CQ CQ DE Q1ABC K",
         "CQ CQ DE Q1ABC K"},
        {"identifier first, read late", MeasuredAgain, "Q1ABC", false, false, "CQ CQ K",
         "DE Q1ABC CQ CQ K"},
        {"identifier first, read as measured", AsMeasured, "Q1ABC", false, false, "CQ CQ K",
         "DE Q1ABC CQ CQ K"},
        {"identifier after the idle carrier, read late", MeasuredAgain, "Q9TST", false, true,
         "HELLO DE Q9TST", "HELLO DE Q9TST DE Q9TST"},
        {"identifier after the idle carrier, read as measured", AsMeasured, "Q9TST", false, true,
         "HELLO DE Q9TST", "HELLO DE Q9TST DE Q9TST"},
        {"stream broken after the text, read late", MeasuredAgain, nullptr, true, false, "CQ CQ K",
         "CQ CQ K"},
        {"stream broken after the text, read as measured", AsMeasured, nullptr, true, false,
         "CQ CQ K", "CQ CQ K"},
    };
    constexpr double kSnrDb = -12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = ReadThrough(c, kSnrDb);
        EXPECT_EQ(Trimmed(r.text), c.expected);
        EXPECT_TRUE(r.stampsInOrder);
        // The figures: no signal while noise alone (or Morse) came, the signal
        // and its path once the text was being sent.
        EXPECT_FALSE(r.presentBefore);
        EXPECT_TRUE(r.presentDuring);
        EXPECT_NEAR(r.snrDb, kSnrDb, 2.0);
        EXPECT_NEAR(r.offsetHz, kOffsetHz, 1.0);
        // A broken stream's text is decided at the break, not at the end.
        if (c.breakAfterText) {
            EXPECT_NE(r.afterBreak.find('K'), std::string::npos) << r.afterBreak;
            EXPECT_EQ(Trimmed(r.atFinish), "");
        }
    }
}

}  // namespace
}  // namespace tarnwic
