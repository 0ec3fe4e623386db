// A transmit period on the headless station: what the sound output plays,
// when each character moves to the Sent Data box, and the identifier in the
// middle of the Hell stream.
#include "tx/playback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "support/engine_fixture.h"
#include "support/station_fixture.h"
#include "tx/cw_id_start.h"
#include "tx/hell_encoder.h"

namespace tarnwic {
namespace {

using testing::StationTest;
using Samples = std::vector<int16_t>;

constexpr size_t kBlock = kBlockSamples;

// The blocks the encoder makes of text, one after another.
Samples Encoded(std::string_view text) {
    auto e = testing::BuiltEngine();
    for (char ch : text) SendHellCharacter(*e, static_cast<uint8_t>(ch));
    return Samples(e->TxRing.begin(), e->TxRing.begin() + e->TxWriteCount);
}

Samples Blocks(const Samples& from, size_t first, size_t count) {
    return Samples(from.begin() + first * kBlock, from.begin() + (first + count) * kBlock);
}

Samples Join(std::initializer_list<Samples> parts) {
    Samples all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Whether played begins with expected, reporting the first block that differs.
::testing::AssertionResult StartsWith(const Samples& played, const Samples& expected) {
    if (played.size() < expected.size())
        return ::testing::AssertionFailure()
               << "played " << played.size() / kBlock << " blocks, expected at least "
               << expected.size() / kBlock;
    for (size_t i = 0; i < expected.size(); ++i)
        if (played[i] != expected[i])
            return ::testing::AssertionFailure() << "first difference in block " << i / kBlock;
    return ::testing::AssertionSuccess();
}

class PlaybackTest : public StationTest {
  protected:
    void SetUp() override {
        WriteStationFile("Q1ABC NONE");  // a callsign, so that the identifier can start
        h.Activate();
        h.loop.afterTick = [this](const port::Timer& t) {
            if (&t != &h.window.refillTimer || h.state->PlaybackIndex == lastIndex_) return;
            lastIndex_ = h.state->PlaybackIndex;
            ++refills;
            sentAfterRefill.push_back(h.window.sentData.Text());
            if (onRefill) onRefill(refills);
        };
    }
    // The "CW ID" button's action, between two ticks of the transmitter.
    void ArmCwId() {
        StartCwId(h.station);
        ASSERT_EQ(h.state->CwIdActive, 1);
    }
    Samples Identifier(size_t first, size_t count) {
        return Samples(h.state->CwIdWave.begin() + first * kBlock,
                       h.state->CwIdWave.begin() + (first + count) * kBlock);
    }

    int refills = 0;
    std::vector<std::string> sentAfterRefill;
    std::function<void(int)> onRefill;
    int32_t lastIndex_ = 0;
    const Samples silence = Samples(2 * kBlock, 0);
};

TEST_F(PlaybackTest, PlaysSilenceThenTheEncodersStream) {
    h.window.clipboard.text = "the operator's own";
    h.window.transmitBuffer.SetText("HI");
    h.PressTxButton();
    h.Run(20000);

    // H has 30 elements and I 24; then the empty box sends white columns.
    const Samples expected = Join({silence, Encoded("HI"), Encoded("  ")});
    EXPECT_TRUE(StartsWith(h.sound.played, expected));
    EXPECT_EQ(h.sound.stats.outputUnderruns, 0);
    EXPECT_EQ(h.sound.outputFormat.avgBytesPerSec, 16000u);

    // Each character moves as its first element is queued: H at the first
    // refill, I thirty refills later; the clipboard is left alone.
    ASSERT_GT(sentAfterRefill.size(), 40u);
    EXPECT_EQ(sentAfterRefill[0], "H");
    EXPECT_EQ(sentAfterRefill[29], "H");
    EXPECT_EQ(sentAfterRefill[30], "HI");
    EXPECT_EQ(h.window.transmitBuffer.Text(), "");
    EXPECT_EQ(h.window.clipboard.text, "the operator's own");
}

TEST_F(PlaybackTest, CharactersWithoutGlyphsMoveInTheSameRefill) {
    h.window.transmitBuffer.SetText("[\nE");
    h.PressTxButton();
    h.Run(1000);
    EXPECT_EQ(sentAfterRefill.at(0), "[\nE");
    EXPECT_TRUE(StartsWith(h.sound.played, Join({silence, Blocks(Encoded("E"), 0, 1)})));
}

TEST_F(PlaybackTest, IdentifierInTheMiddleOfACharacter) {
    h.window.transmitBuffer.SetText("HI");
    onRefill = [this](int n) {
        if (n == 10) ArmCwId();
    };
    h.PressTxButton();
    h.Run(40000);

    const size_t cw = h.state->CwIdBlocks + 1;  // its closing block is silence too
    const Samples hi = Encoded("HI");
    const Samples expected = Join(
        {silence, Blocks(hi, 0, 10), Identifier(0, cw), Blocks(hi, 10, hi.size() / kBlock - 10)});
    EXPECT_TRUE(StartsWith(h.sound.played, expected));
    EXPECT_EQ(h.state->CwIdActive, 0);
    EXPECT_TRUE(h.window.txButton.Enabled());
    EXPECT_TRUE(h.window.cwIdButton.Enabled());
    EXPECT_TRUE(h.window.transmitBuffer.Focused());
    EXPECT_EQ(h.sound.stats.outputUnderruns, 0);
}

TEST_F(PlaybackTest, StoppingMidCharacterDropsItsRestAndResumesWithTheNext) {
    h.window.transmitBuffer.SetText("HI");
    h.PressTxButton();
    h.Run(5 * 256 + 100);
    h.PressTxButton();
    EXPECT_EQ(h.window.sentData.Text(), "H");
    EXPECT_EQ(h.window.transmitBuffer.Text(), "I");
    EXPECT_EQ(h.state->PlaybackReady[0].load() + h.state->PlaybackReady[1].load(), 0);
    const size_t firstPeriod = h.sound.played.size();
    // Five refills: the next period begins with buffer 1 to refill first.
    ASSERT_EQ(h.state->PlaybackIndex, 1);

    h.Run(3000);
    h.PressTxButton();
    h.Run(10000);
    const Samples second(h.sound.played.begin() + static_cast<ptrdiff_t>(firstPeriod),
                         h.sound.played.end());
    EXPECT_TRUE(StartsWith(second, Join({silence, Encoded("I"), Encoded(" ")})));
    EXPECT_EQ(h.sound.stats.outputUnderruns, 0);
}

TEST_F(PlaybackTest, StoppingDuringTheIdentifierResumesItsNextBlock) {
    h.window.transmitBuffer.SetText("E");
    onRefill = [this](int n) {
        if (n == 2) ArmCwId();
    };
    h.PressTxButton();
    h.Run(5 * 256 + 100);
    h.PressTxButton();
    const uint32_t resumeAt = h.state->CwIdBlocksSent;
    ASSERT_EQ(h.state->CwIdActive, 1);
    ASSERT_GT(resumeAt, 0u);
    const size_t firstPeriod = h.sound.played.size();

    onRefill = nullptr;
    h.PressTxButton();
    h.Run(10000);
    const Samples second(h.sound.played.begin() + static_cast<ptrdiff_t>(firstPeriod),
                         h.sound.played.end());
    const size_t rest = h.state->CwIdBlocks + 1 - resumeAt;
    // The ring was emptied at the new start, so the Hell stream goes on with
    // white columns once the identifier is done.
    EXPECT_TRUE(StartsWith(second, Join({silence, Identifier(resumeAt, rest), Encoded(" ")})));
}

TEST_F(PlaybackTest, EmptyBufferSendsASteadySpaceTone) {
    h.PressTxButton();
    h.Run(5000);
    EXPECT_TRUE(StartsWith(h.sound.played, Join({silence, Blocks(Encoded("   "), 0, 15)})));
    EXPECT_EQ(h.window.sentData.Text(), "");
}

}  // namespace
}  // namespace tarnwic
