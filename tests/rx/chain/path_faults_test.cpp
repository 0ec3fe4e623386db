// The matched receiver and the text reader on paths with the faults of a
// real one (support/path_faults.h): a steady carrier near or on a tone,
// static crashes, a muted stretch. Each is read through the program's reading
// chain (TextChain) as `tarnwic-cli decode --text` reads it; fixed seeds,
// bounds with margin.
#include "support/path_faults.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/hell_font.h"
#include "rx/chain/text_chain.h"
#include "support/character_error_rate.h"
#include "support/hell_channel.h"
#include "support/soft_elements.h"

namespace tarnwic {
namespace {

using testing::HellChannel;
using testing::HellPath;
using testing::PathFaults;

constexpr double kSigma = 1000.0;

enum class Fault { kNone, kCarrierAboveMark, kCarrierOnMark, kCarrierBelowSpace, kStatic, kMute };

struct Reading {
    std::string read;                   // between the first and last character not a space or '_'
    std::string expected;               // the text sent, less what a mute covers
    size_t muteAt = std::string::npos;  // where in expected the mute was
};

// 100 random characters after 40 idle columns and before 30, 13.8 Hz off,
// the sender's clock 80 ppm fast, white noise at snrDb in 2500 Hz, and the fault.
Reading ReadThrough(Fault fault, double snrDb) {
    HellPath path{.timing = 1234.5, .offsetHz = 13.8, .clockPpm = 80, .carrierPhase = 0.7};
    path.amplitude = kSigma * std::sqrt(2.0 * std::pow(10.0, snrDb / 10.0) * 2500.0 / 4000.0);
    const std::string sent = testing::RandomCallsignText(100, 0x7e47u);
    std::vector<bool> elements(40 * kElementsPerColumn, false);
    std::vector<size_t> starts;
    for (char ch : sent) {
        starts.push_back(elements.size());
        for (uint8_t e : testing::TextElements(std::string_view(&ch, 1))) elements.push_back(e);
    }
    starts.push_back(elements.size());
    elements.insert(elements.end(), 30 * kElementsPerColumn, false);
    const double length = 2048.0 / (1.0 + path.clockPpm * 1e-6);
    const auto sampleOf = [&](size_t e) {
        return static_cast<int64_t>(path.timing + static_cast<double>(e) * length);
    };

    PathFaults faults;
    faults.noiseSigma = kSigma;
    faults.seed = 5;
    const double twice = 2.0 * path.amplitude;  // 6 dB over the signal
    switch (fault) {
        case Fault::kNone:
            break;
        case Fault::kCarrierAboveMark:
            faults.carriers.push_back({1000.0 + path.offsetHz + 40.0, twice, 1.0});
            break;
        case Fault::kCarrierOnMark:
            faults.carriers.push_back({1000.0 + path.offsetHz + 0.37, twice, 1.0});
            break;
        case Fault::kCarrierBelowSpace:
            faults.carriers.push_back({750.0 + path.offsetHz - 12.0, twice, 1.0});
            break;
        case Fault::kStatic:
            faults.crashesPerSecond = 1.5;
            faults.crashDeviation = testing::CrashDeviationFor(kSigma, 25.0);
            break;
        case Fault::kMute: {
            const int64_t from = sampleOf(starts[sent.size() / 3]);
            faults.mutes.push_back({from, from + 20 * 8000});
            break;
        }
    }
    Reading out;
    for (size_t c = 0; c < sent.size(); ++c) {
        bool muted = false;
        for (const auto& [first, end] : faults.mutes)
            muted = muted || (sampleOf(starts[c]) < end && sampleOf(starts[c + 1]) > first);
        if (muted && out.muteAt == std::string::npos) out.muteAt = out.expected.size();
        if (!muted) out.expected += sent[c];
    }

    HellChannel channel(elements, path);
    testing::FaultyChannel faulty(channel, faults);
    TextChain chain(TextChain::ReadTiming::MeasuredAgain);
    chain.StartReading();
    std::string text;
    const auto take = [&](std::span<const StampedCharacter> read) {
        for (const StampedCharacter& c : read) text += c.read.ch;
    };
    std::array<int16_t, kBlockSamples> block{};
    while (faulty.Samples() < sampleOf(elements.size()) + 2 * kBlockSamples) {
        faulty.Next(block);
        take(chain.Receive(block, nullptr, 0, 0).characters);
    }
    take(chain.Finish());
    const size_t first = text.find_first_not_of(" _");
    out.read = first == std::string::npos
                   ? std::string()
                   : text.substr(first, text.find_last_not_of(" _") + 1 - first);
    return out;
}

TEST(PathFaults, EachFaultReadsAboutAsWellAsTheCleanPath) {
    struct Case {
        const char* what;
        Fault fault;
        double snrDb;
        double most;  // characters wrong, at most
        // From the text's 21st character on: a carrier that held the
        // receiver while the signal idled is known for one only once the
        // keying has shown which tones are the signal's, some seconds into
        // the text, and the first words may be lost.
        bool afterStart;
    };
    // On these seeds the clean path reads none wrong at -20 dB.
    const Case cases[] = {
        {"clean", Fault::kNone, -20, 0.02, false},
        {"static crashes, 1.5 a second 25 dB over the noise", Fault::kStatic, -21, 0.02, false},
        {"20 s muted a third of the way in", Fault::kMute, -20, 0.03, false},
        {"a carrier 6 dB over the signal 40 Hz above the mark", Fault::kCarrierAboveMark, -20, 0.03,
         true},
        {"a carrier 6 dB over the signal 0.37 Hz off the mark", Fault::kCarrierOnMark, -20, 0.03,
         true},
        {"a carrier 6 dB over the signal 12 Hz below the space", Fault::kCarrierBelowSpace, -20,
         0.03, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading r = ReadThrough(c.fault, c.snrDb);
        std::string read = r.read, expected = r.expected;
        if (c.afterStart) {
            expected = expected.substr(20);
            const size_t at = read.find(expected.substr(0, 6));
            ASSERT_NE(at, std::string::npos) << read;
            read = read.substr(at);
        }
        const double rate = testing::CharacterErrorRate(read, expected);
        std::cout << "  " << c.what << ": " << 100 * rate << " % wrong\n";
        EXPECT_LE(rate, c.most) << "sent " << expected << "\nread " << read;
    }
}

// Silence reads as nothing: across the mute the text before it runs straight
// into the text after it, with no spaces or characters read from the silence.
TEST(PathFaults, SilenceReadsAsNothing) {
    const Reading r = ReadThrough(Fault::kMute, -16);
    const std::string before = r.expected.substr(r.muteAt - 8, 8);
    const std::string after = r.expected.substr(r.muteAt, 8);
    const size_t at = r.read.find(before);
    ASSERT_NE(at, std::string::npos) << r.read;
    // Only what the mute cut in two, at most a character either side, between.
    const size_t next = r.read.find(after, at + before.size());
    ASSERT_NE(next, std::string::npos) << r.read;
    EXPECT_LE(next - at - before.size(), 2u) << r.read;
}

}  // namespace
}  // namespace tarnwic
