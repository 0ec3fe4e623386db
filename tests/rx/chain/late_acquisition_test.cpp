// A text whose pair the receiver acquires late, read as `tarnwic-cli decode
// --text` reads it: its start, sent while the search gathered, is mixed
// again along the pair once it is found, and reads as well as the rest.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "rx/chain/text_chain.h"
#include "support/character_error_rate.h"
#include "support/hell_transmissions.h"
#include "support/soft_elements.h"

namespace tarnwic {
namespace {

using testing::HellChannel;
using testing::HellPath;

constexpr double kSigma = 1000.0;
constexpr size_t kHead = 20;  // characters counted as the start

struct Reading {
    std::string sent, read;
};

// A text sent straight after leadS seconds of noise, with no idle columns
// first, 9 Hz low, the sender's clock 60 ppm slow, at snrDb in 2500 Hz.
Reading ReadThrough(uint32_t seed, double leadS, double snrDb) {
    HellPath path{.timing = leadS * 8000 + 1100, .offsetHz = -9, .clockPpm = -60};
    path.amplitude = kSigma * std::sqrt(2.0 * std::pow(10.0, snrDb / 10.0) * 2500.0 / 4000.0);
    path.noiseSigma = kSigma;
    path.seed = seed;
    Reading out;
    out.sent = testing::RandomCallsignText(60, seed);
    std::vector<bool> elements = testing::TextElements(out.sent, 0);
    elements.insert(elements.end(), 30 * kElementsPerColumn, false);
    HellChannel channel(elements, path);
    TextChain chain(TextChain::ReadTiming::MeasuredAgain);
    chain.StartReading();
    const auto take = [&](std::span<const StampedCharacter> read) {
        for (const StampedCharacter& c : read) out.read += c.read.ch;
    };
    std::array<int16_t, kBlockSamples> block{};
    const auto blocks = static_cast<int64_t>(leadS * 8000 / kBlockSamples) +
                        static_cast<int64_t>(elements.size()) + 2;
    for (int64_t b = 0; b < blocks; ++b) {
        channel.Next(block);
        take(chain.Receive(block, nullptr, 0, 0).characters);
    }
    take(chain.Finish());
    const size_t first = out.read.find_first_not_of(" _");
    out.read = first == std::string::npos
                   ? std::string()
                   : out.read.substr(first, out.read.find_last_not_of(" _") + 1 - first);
    return out;
}

TEST(LateAcquisition, TheStartOfATextReadsAsTheRest) {
    struct Case {
        uint32_t seed;
        double leadS;
    };
    // On these the search becomes sure of the pair only a minute or two into
    // the text, a few hertz off where the receiver had followed it: mixed
    // again from there, the first 20 characters were lost.
    for (const Case c : {Case{27, 1.0}, Case{24, 5.0}, Case{3, 1.0}}) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", " + std::to_string(c.leadS) + " s");
        const Reading r = ReadThrough(c.seed, c.leadS, -22);
        const std::string head = r.read.substr(0, kHead);
        EXPECT_LE(testing::CharacterErrorRate(head, r.sent.substr(0, kHead)), 0.15) << r.read;
        EXPECT_LE(testing::CharacterErrorRate(r.read, r.sent), 0.1) << r.read;
    }
}

}  // namespace
}  // namespace tarnwic
