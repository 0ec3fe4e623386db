// Where the first sample falls on the receiver's block grid is chance: a
// listener starts at any moment, a recording starts wherever it was cut.
// A beacon read through the reading chain (as `tarnwic-cli decode --text`
// and the listener read it) reads the same however many samples of silence
// come before it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "rx/chain/text_chain.h"
#include "support/character_error_rate.h"
#include "support/hell_transmissions.h"

namespace tarnwic {
namespace {

using testing::HellChannel;
using testing::HellPath;

const std::string kBeacon = "VVV DE Q1ABC JO01";

// The text read from silence of prepend samples, then samples: its
// characters heard, from the first to the idle columns after it.
std::string Read(const std::vector<int16_t>& samples, size_t prepend) {
    std::vector<int16_t> stream(prepend, 0);
    stream.insert(stream.end(), samples.begin(), samples.end());
    TextChain chain(TextChain::ReadTiming::MeasuredAgain);
    chain.StartReading();
    std::string read;
    const auto take = [&](std::span<const StampedCharacter> characters) {
        // Spaces, and letters over both tones (not the idle columns' space
        // tone and the noise).
        for (const StampedCharacter& c : characters)
            if (c.read.ch == ' ' ||
                (c.SignalHeard() && c.WeakerToneZ() >= StampedCharacter::kToneZ))
                read += c.read.ch;
    };
    for (size_t at = 0; at + kBlockSamples <= stream.size(); at += kBlockSamples) {
        const std::span<const int16_t, kBlockSamples> block(stream.data() + at, kBlockSamples);
        take(chain.Receive(block, nullptr, 0, 0).characters);
    }
    take(chain.Finish());
    // The text ends where three spaces in a row (idle columns) end it.
    const size_t first = read.find_first_not_of(" _");
    if (first == std::string::npos) return {};
    read = read.substr(first, read.find("   ", first) - first);
    return read.substr(0, read.find_last_not_of(" _") + 1);
}

TEST(BlockAlignment, ABeaconReadsTheSameWhereverTheStreamBegan) {
    struct Beacon {
        double snrDb, offsetHz;
        uint32_t seed;
        double most;  // characters wrong, at most, at every alignment
    };
    // Before the passband search measured its windows every half block, the
    // -22 dB beacons were missed, or read at the passband's edge as
    // garbage, where the stream began half a block off their elements.
    const Beacon beacons[] = {
        {-18, 300, 2, 0.06}, {-22, -150, 1, 0.12}, {-22, 150, 4, 0.25}, {-24, -300, 6, 0.3}};
    // Part of a block, half, more, whole blocks and a second of silence
    // and more.
    const size_t prepends[] = {0, 500, 1024, 1536, 2 * 2048 + 700, 5 * 2048 + 1300};
    for (const Beacon& b : beacons) {
        SCOPED_TRACE(b.snrDb);
        SCOPED_TRACE(b.offsetHz);
        HellPath path;
        path.timing = 40 * 8000;  // 40 s of noise first
        path.offsetHz = b.offsetHz;
        path.clockPpm = 25;
        path.noiseSigma = 1000;
        path.amplitude = 1000 * std::sqrt(2.0 * std::pow(10.0, b.snrDb / 10.0) * 2500.0 / 4000.0);
        path.seed = b.seed;
        const std::vector<bool> elements = testing::TextElements(kBeacon);
        HellChannel channel(elements, path);
        std::vector<int16_t> samples(static_cast<size_t>(path.timing) +
                                     (elements.size() + 60) * kBlockSamples);
        channel.Next(samples);
        for (const size_t prepend : prepends) {
            SCOPED_TRACE(prepend);
            const std::string read = Read(samples, prepend);
            EXPECT_LE(testing::CharacterErrorRate(read, kBeacon), b.most) << read;
        }
    }
}

}  // namespace
}  // namespace tarnwic
