// Options > Sound Devices on the headless station: the lists as the dialog
// gets them, the level it shows, the choice remembered and taken, and a
// remembered device that is gone at the next start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "station/capture.h"
#include "support/station_fixture.h"

namespace tarnwic {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SoundDevicesTest : public testing::StationTest {
  protected:
    void SetUp() override {
        h.sound.inputDevices = {{"mon", "Monitor of Speakers", true}, {"usb", "USB Codec", false}};
        h.sound.outputDevices = {{"spk", "Speakers", true}, {"usb-out", "USB Codec", false}};
        WriteStationFile("Q1ABC NONE");
    }
    void Choose() { h.loop.Choose(h.window.soundDevicesItem, &port::FormEvents::OnSoundDevices); }
    static std::vector<std::string> Names(const std::vector<port::SoundDevice>& devices) {
        std::vector<std::string> names;
        for (const auto& d : devices) names.push_back(d.name);
        return names;
    }
};

TEST_F(SoundDevicesTest, ListsTheDevicesAfterTheSystemsDefault) {
    h.Activate();
    Choose();
    const auto& dialog = h.soundDevicesDialog;
    ASSERT_EQ(dialog.shown, 1);
    EXPECT_THAT(Names(dialog.shownInputs), ElementsAre("", "mon", "usb"));
    EXPECT_THAT(Names(dialog.shownOutputs), ElementsAre("", "spk", "usb-out"));
    EXPECT_EQ(dialog.shownInputs[0].description, "System default (Monitor of Speakers)");
    EXPECT_EQ(dialog.shownCurrent, (port::SoundDeviceChoice{"", ""}));
    // Cancel changes nothing.
    EXPECT_THAT(h.settings.values, IsEmpty());
    EXPECT_EQ(h.sound.stats.inputOpens, 1);
    EXPECT_TRUE(h.window.transmitBuffer.Focused());
}

// The peak of the latest block against full scale, red (overload) once a
// sample reaches it; nothing heard before the first block or without input.
TEST_F(SoundDevicesTest, LevelIsThePeakOfTheLatestBlock) {
    struct Case {
        int16_t peak;
        float dbfs;
        bool overload;
    };
    for (const Case c :
         {Case{0, -std::numeric_limits<float>::infinity(), false}, Case{328, -40.0f, false},
          Case{16384, -6.02f, false}, Case{32766, -0.0003f, false}, Case{32767, -0.0001f, true},
          Case{-32768, 0.0f, true}}) {
        app::HeadlessStation station(folder.Path());
        std::vector<int16_t> input(8 * kBlockSamples, 0);
        // The peak in the third block only: earlier blocks do not count.
        input[2 * kBlockSamples + 1000] = c.peak;
        input[2 * kBlockSamples + 1001] = static_cast<int16_t>(-c.peak / 2);
        station.sound.SetInput(input);
        EXPECT_FALSE(LatestInputLevel(*station.state).heard);
        station.Activate();
        station.Run(2 * 256 + 10);
        EXPECT_FALSE(LatestInputLevel(*station.state).overload);
        station.Run(256);
        station.loop.Choose(station.window.soundDevicesItem, &port::FormEvents::OnSoundDevices);
        const port::InputLevel level = station.soundDevicesDialog.shownLevel;
        EXPECT_TRUE(level.heard) << c.peak;
        EXPECT_EQ(level.overload, c.overload) << c.peak;
        if (std::isinf(c.dbfs))
            EXPECT_TRUE(std::isinf(level.peakDbfs) && level.peakDbfs < 0) << c.peak;
        else
            EXPECT_NEAR(level.peakDbfs, c.dbfs, 0.01) << c.peak;
    }
    h.sound.inputAvailable = false;
    h.Activate();
    h.Run(1000);
    EXPECT_FALSE(LatestInputLevel(*h.state).heard);
}

// OK remembers the choice; a new input is taken at once while receiving, a
// new output at the next Tx ON, and while transmitting the new input waits
// for Tx OFF.
TEST_F(SoundDevicesTest, ChoiceIsRememberedAndTaken) {
    h.Activate();
    h.Run(1000);
    h.soundDevicesDialog.answer = port::SoundDeviceChoice{"usb", "usb-out"};
    Choose();
    EXPECT_EQ(h.settings.Text("sound/input"), "usb");
    EXPECT_EQ(h.settings.Text("sound/output"), "usb-out");
    EXPECT_EQ(h.sound.stats.inputOpens, 2);
    EXPECT_EQ(h.sound.openedInput, "usb");
    EXPECT_EQ(h.sound.stats.outputOpens, 0);
    const uint32_t before = h.state->CaptureWriteCount;
    h.Run(1000);
    EXPECT_GE(h.state->CaptureWriteCount, before + 3);  // receiving on, ring and all
    EXPECT_EQ(h.state->CaptureReadCount, h.state->CaptureWriteCount);

    h.PressTxButton();
    EXPECT_EQ(h.sound.openedOutput, "usb-out");
    h.soundDevicesDialog.answer = port::SoundDeviceChoice{"", "usb-out"};
    Choose();
    EXPECT_EQ(h.soundDevicesDialog.shownCurrent, (port::SoundDeviceChoice{"usb", "usb-out"}));
    EXPECT_EQ(h.sound.stats.inputOpens, 2);
    EXPECT_FALSE(h.sound.InputOpen());
    h.PressTxButton();
    EXPECT_EQ(h.sound.stats.inputOpens, 3);
    EXPECT_EQ(h.sound.openedInput, "");
    EXPECT_EQ(h.settings.Text("sound/input", "unset"), "");
    EXPECT_THAT(WarningTexts(), IsEmpty());
}

// A remembered device is used at the next start while it is listed; one that
// is gone leaves the system's default in its place, with one message, and
// stays remembered for when it returns.
TEST_F(SoundDevicesTest, RememberedDeviceGoneAtStartFallsBackToTheDefault) {
    h.settings.SetValue("sound/input", "usb");
    h.settings.SetValue("sound/output", "usb-out");
    h.Activate();
    EXPECT_EQ(h.sound.openedInput, "usb");
    EXPECT_THAT(WarningTexts(), IsEmpty());

    app::HeadlessStation next(folder.Path());
    next.settings = h.settings;
    next.settings.SetValue("sound/input", "gone");
    next.settings.SetValue("sound/output", "gone too");
    next.Activate();
    ASSERT_EQ(next.messages.shown.size(), 1u);
    EXPECT_EQ(next.messages.shown[0].text,
              "Sound input \"gone\" not found.\nSound output \"gone too\" not found.\n"
              "The system's default is used instead.");
    EXPECT_EQ(next.messages.shown[0].caption, "Q0XYZ CW Program");
    EXPECT_TRUE(next.sound.InputOpen());
    EXPECT_EQ(next.sound.openedInput, "");
    next.PressTxButton();
    EXPECT_EQ(next.sound.openedOutput, "");
    EXPECT_EQ(next.settings.Text("sound/input"), "gone");
    next.loop.Choose(next.window.soundDevicesItem, &port::FormEvents::OnSoundDevices);
    EXPECT_EQ(next.soundDevicesDialog.shownCurrent, (port::SoundDeviceChoice{"", ""}));
}

}  // namespace
}  // namespace tarnwic
