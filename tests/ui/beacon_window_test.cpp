// The beacon in the window (Options > Beacon...) on the headless station:
// off at first start, remembered; while it runs, frames keyed on the minute
// through the window's own switching, exactly the encoder's frame, Tx ON and
// CW ID greyed, the next frame's time in the title, and reception between
// frames; what cannot run is refused with a message.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/station_fixture.h"
#include "tx/cw_id.h"
#include "tx/tone_tables.h"
#include "tx/transmission.h"
#include "ui/stored_choices.h"

namespace tarnwic {
namespace {

constexpr int64_t kNewYear = 1735689600000;  // 2025-01-01 00:00 UTC

// Builds the reference frame on an engine state of its own, so a comparison with the station's
// output shares no buffers or counters with the station under test.
std::vector<int16_t> Rendered(const std::string& text, const std::string& call) {
    auto state = MakeEngineState();
    BuildToneTables(*state);
    BuildCwRamp(*state);
    UseCwIdCallsign(*state, call);
    std::vector<int16_t> samples;
    RenderTransmission(*state, text, true, [&](std::span<const int16_t> block) {
        samples.insert(samples.end(), block.begin(), block.end());
    });
    return samples;
}

class BeaconWindowTest : public testing::StationTest {
  protected:
    // The clock is set before activation, at 00:00:58, which leaves two seconds of station time
    // before the first minute a frame can be keyed on.
    void SetUp() override {
        WriteStationFile("Q1ABC COM1");
        h.utc.SetStart(kNewYear + 58000);
        h.Activate();
    }
    // The dialog's answer has to be in place before ChooseBeacon, which is what brings the dialog
    // up and acts on it.
    void SwitchOn(const std::string& text, int minutes) {
        h.beaconDialog.answer = port::BeaconChoice{true, text, minutes, 0};
        h.ChooseBeacon();
    }
};

TEST_F(BeaconWindowTest, OffAtFirstStartOfferingTheTransmitBuffersText) {
    h.window.transmitBuffer.SetText("cq test");
    // With no answer the dialog counts as dismissed: what it offered is still recorded in shown,
    // but the beacon stays off and no setting is written.
    h.beaconDialog.answer.reset();
    h.ChooseBeacon();
    ASSERT_EQ(h.beaconDialog.shown.size(), 1u);
    EXPECT_EQ(h.beaconDialog.shown[0], (port::BeaconChoice{false, "CQ TEST", 10, 0}));
    EXPECT_FALSE(h.handlers.beacon().Running());
    EXPECT_TRUE(h.window.txButton.Enabled());
    EXPECT_FALSE(h.settings.Value("beacon/on").has_value());
}

TEST_F(BeaconWindowTest, KeysFramesOnTheMinuteAndReceivesBetween) {
    SwitchOn("E", 1);
    EXPECT_EQ(ReadBeaconChoice(h.settings), (port::BeaconChoice{true, "E", 1, 0}));
    EXPECT_FALSE(h.window.txButton.Enabled());
    EXPECT_FALSE(h.window.cwIdButton.Enabled());
    EXPECT_EQ(h.window.title,
              std::string(port::kWindowCaption) + " - beacon: next frame 00:01:00 UTC");
    // Emptied so that the exact comparisons below see only the keying of the frames.
    h.serial.log.clear();
    // 58.0 s plus 1.9 s is 00:00:59.9, just short of the minute; the next 200 ms carry the clock
    // to 00:01:00.1.
    h.Run(1900);
    EXPECT_FALSE(h.handlers.beacon().OnTheAir());
    h.Run(200);
    ASSERT_TRUE(h.handlers.beacon().OnTheAir());
    EXPECT_EQ(h.serial.log, std::vector<std::string>{"raise COM1"});
    EXPECT_FALSE(h.sound.InputOpen());
    EXPECT_FALSE(h.window.txButton.Enabled());
    EXPECT_FALSE(h.window.cwIdButton.Enabled());
    // The whole frame is expected after this point, so the comparison also fails if any of its
    // samples had been played before the clear, or if anything follows the frame.
    h.sound.played.clear();
    // Ends at 00:01:30.1, after the short frame and well before the one due at 00:02:00.
    h.Run(30000);
    EXPECT_FALSE(h.handlers.beacon().OnTheAir());
    EXPECT_EQ(h.serial.log, (std::vector<std::string>{"raise COM1", "drop COM1"}));
    EXPECT_TRUE(h.sound.played == Rendered("E", "Q1ABC")) << h.sound.played.size();
    EXPECT_TRUE(h.sound.InputOpen());  // receiving again
    EXPECT_FALSE(h.window.txButton.Enabled());
    EXPECT_EQ(h.window.title,
              std::string(port::kWindowCaption) + " - beacon: next frame 00:02:00 UTC");
    std::ifstream sent(folder.Path() / "sent" / "2025-01-01.txt");
    std::string line;
    ASSERT_TRUE(std::getline(sent, line));
    EXPECT_EQ(line.substr(0, 20), "2025-01-01 00:01:00 ");
    // Position 28 to the end must be the text alone, so a completed frame carries no note after
    // it.
    EXPECT_EQ(line.substr(28), " E");

    h.Run(60000);  // the second frame
    // Two frames, each with one raise and one drop.
    EXPECT_EQ(h.serial.log.size(), 4u);
    h.beaconDialog.answer = port::BeaconChoice{false, "E", 1, 0};
    h.ChooseBeacon();
    EXPECT_TRUE(h.window.txButton.Enabled());
    EXPECT_EQ(h.window.title, port::kWindowCaption);
}

TEST_F(BeaconWindowTest, SwitchedOffMidFrameReleasesAtOnce) {
    SwitchOn("E", 1);
    // 00:01:03, three seconds into the frame.
    h.Run(5000);
    ASSERT_TRUE(h.handlers.beacon().OnTheAir());
    h.beaconDialog.answer = port::BeaconChoice{false, "E", 1, 0};
    h.ChooseBeacon();
    EXPECT_FALSE(h.handlers.beacon().OnTheAir());
    EXPECT_EQ(h.serial.log.back(), "drop COM1");
    EXPECT_FALSE(h.sound.OutputOpen());
    EXPECT_TRUE(h.window.txButton.Enabled());
    std::ifstream sent(folder.Path() / "sent" / "2025-01-01.txt");
    std::string line;
    ASSERT_TRUE(std::getline(sent, line));
    EXPECT_NE(line.find("(cut short: the beacon was switched off)"), std::string::npos) << line;
}

TEST_F(BeaconWindowTest, RefusesAFrameThatCannotFitWithAMessage) {
    // Elements last 256 ms, so a 30-element letter such as H takes 7.68 s; fourteen characters of
    // about that width need well over a minute.
    SwitchOn("TEST TEST TEST", 1);
    EXPECT_FALSE(h.handlers.beacon().Running());
    ASSERT_FALSE(h.messages.shown.empty());
    EXPECT_NE(h.messages.shown.back().text.find("does not fit a period of 1 min"),
              std::string::npos);
    // The dialog answered on, yet the stored choice must read off after the refusal.
    EXPECT_FALSE(ReadBeaconChoice(h.settings).on);
    EXPECT_TRUE(h.window.txButton.Enabled());
}

}  // namespace
}  // namespace tarnwic
