// The whole station on the headless platform: start-up, switching between
// receive and transmit, and what the serial port sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>

#include "station/ptt.h"
#include "station/startup.h"
#include "support/station_fixture.h"

namespace tarnwic {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::StationTest;
using ::testing::UnorderedElementsAre;

constexpr const char* kNoFile = "No Configuration File !\nRun Set Up if you want to Transmit";

void ExpectReceiving(app::HeadlessStation& h) {
    auto& w = h.window;
    EXPECT_EQ(w.txButton.Caption(), "Tx ON");
    EXPECT_EQ(h.state->Transmitting.load(), 0);
    EXPECT_TRUE(w.receiveTimer.Enabled());
    EXPECT_TRUE(w.captureTimer.Enabled());
    EXPECT_FALSE(w.refillTimer.Enabled());
    EXPECT_TRUE(w.txButton.Enabled());
    EXPECT_FALSE(w.cwIdButton.Enabled());
    EXPECT_TRUE(w.setupMenu.Enabled());
    EXPECT_TRUE(w.transmitBuffer.Focused());
}

void ExpectTransmitting(app::HeadlessStation& h) {
    auto& w = h.window;
    EXPECT_EQ(w.txButton.Caption(), "Tx OFF");
    EXPECT_EQ(h.state->Transmitting.load(), 1);
    EXPECT_FALSE(w.receiveTimer.Enabled());
    EXPECT_FALSE(w.captureTimer.Enabled());
    EXPECT_TRUE(w.refillTimer.Enabled());
    EXPECT_TRUE(w.cwIdButton.Enabled());
    EXPECT_FALSE(w.setupMenu.Enabled());
    EXPECT_TRUE(w.transmitBuffer.Focused());
}

TEST_F(StationTest, StartsReceivingWithoutStationFile) {
    h.window.focus.focused = nullptr;
    h.Activate();
    // The only warning start-up may show here is the station file's own.
    for (const auto& text : WarningTexts()) EXPECT_EQ(text, kNoFile);
    EXPECT_LE(h.messages.shown.size(), 1u);
    EXPECT_THAT(h.serial.log, IsEmpty());
    EXPECT_EQ(h.window.pttPort.ItemIndex(), 4);
    ExpectReceiving(h);

    EngineState& s = *h.state;
    EXPECT_EQ(s.SampleRate, 8000);
    EXPECT_EQ(s.BlockSamples, 2048);
    EXPECT_EQ(s.HellRow, 24);
    EXPECT_EQ(s.HellColumn, 0);
    EXPECT_EQ(s.PlaybackIndex, 0);
    EXPECT_EQ(s.CaptureQueueCount, 0u);
    EXPECT_EQ(s.CaptureStarted.load(), 0);
    EXPECT_EQ(s.CwIdBlocks, 6u);  // "DE " alone
    EXPECT_NEAR(s.CwRamp[0], 0.000987f, 1e-6);
    EXPECT_NE(s.MarkTone[1], 0);

    // The input is opened once, after the reset, as 8000/s 16-bit mono PCM.
    EXPECT_EQ(h.sound.stats.inputOpens, 1);
    const auto& f = h.sound.inputFormat;
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.samplesPerSec, 8000u);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.blockAlign, 2);
    EXPECT_EQ(f.avgBytesPerSec, 16000u);

    // A later activation runs nothing.
    const size_t shown = h.messages.shown.size();
    h.Activate();
    EXPECT_EQ(h.sound.stats.inputOpens, 1);
    EXPECT_EQ(h.messages.shown.size(), shown);
}

TEST_F(StationTest, StartsWithStationFileNamingAPort) {
    struct Case {
        const char* file;
        std::vector<std::string> serialLog;
        std::vector<std::string> warnings;
        uint8_t portOpen;
    } cases[] = {
        {"Q1ABC COM1", {"open COM1", "drop COM1"}, {}, 1},
        {"Q1ABC NONE", {}, {}, 0},
        {"Q1ABC COM4", {"refused COM4"}, {"Cannot open COM Port"}, 0},
        // Only COM1 to COM4 name ports; any other word is refused by name.
        {"Q1ABC /dev", {"refused /dev"}, {"Cannot open COM Port"}, 0},
        // A port word too long for its field names no port: COM1 is there,
        // but "COM12" must never key it.
        {"Q1ABC COM12", {"refused "}, {"Cannot open COM Port"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        testing::ScratchFolder dir;
        std::ofstream(dir / kStationFileName) << c.file;
        app::HeadlessStation station(dir.Path());
        station.Activate();
        EXPECT_EQ(Text(station.state->Callsign), "Q1ABC");
        EXPECT_EQ(station.serial.log, c.serialLog);
        std::vector<std::string> warnings;
        for (const auto& m : station.messages.shown) warnings.push_back(m.text);
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(station.state->PttPortOpen, c.portOpen);
        ExpectReceiving(station);
        EXPECT_EQ(station.sound.stats.inputOpens, 1);
    }
}

TEST_F(StationTest, CarriesOnWithoutSoundDevices) {
    for (bool noSystem : {false, true}) {
        SCOPED_TRACE(noSystem ? "no sound system" : "devices refuse to open");
        testing::ScratchFolder dir;
        app::HeadlessStation station(dir.Path());
        station.sound.inputAvailable = false;
        station.sound.outputAvailable = false;
        if (noSystem) station.station.services.sound = nullptr;
        station.Activate();
        station.Run(1000);
        EXPECT_EQ(station.state->CaptureWriteCount, 0u);
        ExpectReceiving(station);

        station.PressTxButton();
        station.Run(1000);
        ExpectTransmitting(station);
        EXPECT_EQ(station.state->PlaybackReady[0].load(), 0);
        EXPECT_EQ(station.state->PlaybackBuffers, nullptr);

        station.PressTxButton();
        ExpectReceiving(station);
        std::vector<std::string> warnings;
        for (const auto& m : station.messages.shown)
            if (m.text.starts_with("Cannot")) {
                warnings.push_back(m.text);
                EXPECT_EQ(m.caption, "Q0XYZ CW Program");
                EXPECT_EQ(m.kind, headless::ShownMessage::Kind::Warning);
            }
        EXPECT_THAT(warnings,
                    ElementsAre("Cannot Open Audio Input Device", "Cannot Open Audio Output Device",
                                "Cannot Open Audio Input Device"));
    }
}

// A device whose stream fails while open (and stays away) is reported once,
// closed as if it had never opened, and tried again at the next switch; the
// station goes on.
TEST_F(StationTest, CarriesOnAfterADeviceFailsWhileOpen) {
    h.Activate();
    h.messages.shown.clear();  // the missing station file's warning
    auto failures = [&] {
        std::vector<std::string> texts;
        for (const auto& m : h.messages.shown) {
            texts.push_back(m.text);
            EXPECT_EQ(m.caption, "Q0XYZ CW Program");
            EXPECT_EQ(m.kind, headless::ShownMessage::Kind::Warning);
        }
        return texts;
    };

    // Receiving: the input fails.
    h.Run(1000);
    const uint32_t written = h.state->CaptureWriteCount;
    h.sound.inputAvailable = false;
    h.sound.FailInput();
    h.Run(3000);
    EXPECT_THAT(failures(), ElementsAre("Audio Input Device Failed"));
    EXPECT_FALSE(h.sound.InputOpen());
    EXPECT_EQ(h.state->CaptureWriteCount, written);
    EXPECT_EQ(h.state->CaptureQueueCount, 0u);
    ExpectReceiving(h);

    // Transmitting: the output fails mid-text.
    h.window.transmitBuffer.SetText("CQ CQ");
    h.PressTxButton();
    h.Run(3000);
    h.sound.FailOutput();
    h.Run(3000);
    EXPECT_THAT(failures(), ElementsAre("Audio Input Device Failed", "Audio Output Device Failed"));
    EXPECT_FALSE(h.sound.OutputOpen());
    EXPECT_EQ(h.state->PlaybackBuffers, nullptr);
    const std::string left = h.window.transmitBuffer.Text();
    h.Run(3000);
    EXPECT_EQ(h.window.transmitBuffer.Text(), left);  // nothing leaves the box unsent
    EXPECT_EQ(h.window.sentData.Text() + left, "CQ CQ");
    ExpectTransmitting(h);

    // Back to receive with the device there again: the input opens again
    // and records.
    h.sound.inputAvailable = true;
    h.PressTxButton();
    ExpectReceiving(h);
    EXPECT_TRUE(h.sound.InputOpen());
    h.Run(1000);
    EXPECT_GT(h.state->CaptureWriteCount, written);
    EXPECT_EQ(h.state->CaptureReadCount, h.state->CaptureWriteCount);

    // And the next transmission plays again, from its silence on.
    h.PressTxButton();
    h.Run(2000);
    EXPECT_TRUE(h.sound.OutputOpen());
    EXPECT_EQ(h.window.transmitBuffer.Text(), left.substr(std::min<size_t>(1, left.size())));
    EXPECT_EQ(failures().size(), 2u);
    EXPECT_EQ(h.sound.stats.outputUnderruns, 0);
}

// An input that fails while open comes back by itself once its device is
// there again: tried every two seconds while receiving, without a word and
// without touching Tx ON, and never while transmitting. The one warning at
// the failure stays the only message.
TEST_F(StationTest, TriesALostInputAgainWhileReceiving) {
    h.Activate();
    h.messages.shown.clear();  // the missing station file's warning
    const auto lose = [&] {
        h.sound.inputAvailable = false;
        h.sound.FailInput();
        h.Run(10);
    };
    h.Run(1000);
    lose();
    EXPECT_THAT(WarningTexts(), ElementsAre("Audio Input Device Failed"));
    const uint32_t written = h.state->CaptureWriteCount;
    const int attempts = h.sound.stats.inputOpenAttempts;
    h.Run(10000);
    EXPECT_EQ(h.sound.stats.inputOpenAttempts - attempts, 5);
    EXPECT_EQ(h.state->CaptureWriteCount, written);
    EXPECT_EQ(WarningTexts().size(), 1u);
    ExpectReceiving(h);

    // The device returns: reception resumes at the next attempt.
    h.sound.inputAvailable = true;
    const int64_t back = h.utc.NowSteadyMs();
    while (!h.sound.InputOpen() && h.utc.NowSteadyMs() - back < 5000) h.Run(10);
    EXPECT_TRUE(h.sound.InputOpen());
    EXPECT_LE(h.utc.NowSteadyMs() - back, 2010);
    h.Run(2000);
    EXPECT_GE(h.state->CaptureWriteCount, written + 7);
    EXPECT_EQ(h.state->CaptureReadCount, h.state->CaptureWriteCount);
    EXPECT_EQ(WarningTexts().size(), 1u);
    EXPECT_THAT(h.serial.log, IsEmpty());
    ExpectReceiving(h);

    // Lost again and then transmitting: no attempt while the input is closed
    // by design, even with the device back; Tx OFF opens it as ever, and
    // from then on nothing more is tried.
    lose();
    h.PressTxButton();
    h.sound.inputAvailable = true;
    const int beforeTx = h.sound.stats.inputOpenAttempts;
    h.Run(10000);
    EXPECT_EQ(h.sound.stats.inputOpenAttempts, beforeTx);
    EXPECT_FALSE(h.sound.InputOpen());
    h.PressTxButton();
    EXPECT_TRUE(h.sound.InputOpen());
    h.Run(10000);
    EXPECT_EQ(h.sound.stats.inputOpenAttempts, beforeTx + 1);
    EXPECT_THAT(WarningTexts(),
                ElementsAre("Audio Input Device Failed", "Audio Input Device Failed"));
}

// A megabyte pasted into the Transmit Buffer while sending: every refill
// still comes before its buffer runs out, and the characters leave the box
// in order.
TEST_F(StationTest, KeepsTimeWithAMegabyteInTheTransmitBuffer) {
    h.Activate();
    h.window.transmitBuffer.SetText("CQ");
    h.PressTxButton();
    h.Run(5000);
    std::string pasted(1 << 20, ' ');
    for (size_t i = 0; i < pasted.size(); ++i)
        if (i % 7 != 6) pasted[i] = static_cast<char>('A' + i % 26);
    const std::string typed = h.window.transmitBuffer.Text() + pasted;
    const std::string sentBefore = h.window.sentData.Text();
    h.window.transmitBuffer.SelectAll();
    h.window.transmitBuffer.InsertAtCaret(typed);
    h.Run(10 * 60 * 1000);
    const std::string sent = h.window.sentData.Text();
    EXPECT_GT(sent.size(), sentBefore.size() + 30);
    EXPECT_EQ(sent + h.window.transmitBuffer.Text(), sentBefore + typed);
    EXPECT_EQ(h.sound.stats.outputUnderruns, 0);
}

TEST_F(StationTest, SwitchesModesAndKeysTheLinesLast) {
    h.Activate();
    SetPort("COM1");
    OpenPttPort(h.station);
    // Each serial call, with which sound devices were open at that moment.
    std::vector<std::string> calls;
    h.serial.onCall = [&](const std::string& entry) {
        calls.push_back(entry + (h.sound.OutputOpen() ? " out" : "") +
                        (h.sound.InputOpen() ? " in" : ""));
    };
    h.Run(3000);
    const uint32_t written = h.state->CaptureWriteCount;
    ASSERT_GT(written, 0u);
    h.window.transmitBuffer.SetText("CQ");
    const int32_t hellRow = h.state->HellRow;
    const int32_t hellColumn = h.state->HellColumn;

    h.PressTxButton();
    ExpectTransmitting(h);
    EXPECT_EQ(h.state->TxReadCount, 0u);
    EXPECT_EQ(h.state->TxWriteCount, 0u);
    EXPECT_THAT(calls, ElementsAre("raise COM1 out"));
    // The buffers the closing input handed back wait, all eight of them.
    EXPECT_EQ(h.state->CaptureQueueCount, 8u);
    EXPECT_THAT(std::span(h.state->CaptureQueue).first(8),
                UnorderedElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
    EXPECT_EQ(h.state->CaptureQueue[8], 0u);
    h.Run(700);

    h.PressTxButton();
    ExpectReceiving(h);
    EXPECT_THAT(calls, ElementsAre("raise COM1 out", "drop COM1 in"));
    EXPECT_EQ(h.state->CaptureQueueCount, 0u);
    EXPECT_EQ(h.state->CaptureWriteCount, written);
    EXPECT_EQ(h.state->HellRow, hellRow);
    EXPECT_EQ(h.state->HellColumn, hellColumn);
    EXPECT_EQ(h.window.sentData.Text() + h.window.transmitBuffer.Text(), "CQ");
    EXPECT_EQ(h.state->PlaybackReady[0].load() + h.state->PlaybackReady[1].load(), 0);

    // Reception goes on into the next ring slot.
    h.Run(600);
    EXPECT_EQ(h.state->CaptureWriteCount, written + 2);
    h.serial.onCall = nullptr;
}

TEST_F(StationTest, MakesNoSerialCallWithoutAPort) {
    h.Activate();
    SetPort("NONE");
    ReopenPttPort(h.station);
    h.PressTxButton();
    h.Run(2000);
    h.PressTxButton();
    EXPECT_THAT(h.serial.log, IsEmpty());
}

TEST_F(StationTest, PttPortOpensDropsAndReopens) {
    h.Activate();
    h.messages.shown.clear();  // the missing station file's warning
    struct Step {
        const char* port;
        void (*action)(Station&);
        std::vector<std::string> log;
        uint8_t open;
        size_t warnings;
    } steps[] = {
        {"COM1", OpenPttPort, {"open COM1", "drop COM1"}, 1, 0},
        {"COM1", RaisePttLines, {"raise COM1"}, 1, 0},
        // Choosing the held port again closes and reopens it: lines dropped.
        {"COM1", ReopenPttPort, {"close COM1", "open COM1", "drop COM1"}, 1, 0},
        // NONE keeps the held port keying.
        {"NONE", ReopenPttPort, {}, 1, 0},
        {"NONE", RaisePttLines, {"raise COM1"}, 1, 0},
        // A port that cannot be opened leaves none held at all.
        {"COM3", ReopenPttPort, {"close COM1", "refused COM3"}, 0, 1},
        {"COM3", DropPttLines, {}, 0, 1},
        {"COM2", ReopenPttPort, {"open COM2", "drop COM2"}, 1, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.port);
        h.serial.log.clear();
        SetPort(step.port);
        step.action(h.station);
        EXPECT_EQ(h.serial.log, step.log);
        EXPECT_EQ(h.state->PttPortOpen, step.open);
        EXPECT_EQ(h.messages.shown.size(), step.warnings);
    }
    EXPECT_EQ(h.messages.shown.back().text, "Cannot open COM Port");
    EXPECT_EQ(h.messages.shown.back().caption, "Q0XYZ Tarnwick Program");

    // No serial system at all is a port that cannot be opened.
    h.station.services.serial = nullptr;
    ReopenPttPort(h.station);
    EXPECT_EQ(h.state->PttPortOpen, 0);
    EXPECT_EQ(h.messages.shown.size(), 2u);
}

TEST_F(StationTest, ResetEngineLeavesTransmitAndDisplayStateAlone) {
    h.Activate();
    EngineState& s = *h.state;
    s.TxWriteCount = 4096;
    s.TxReadCount = 2048;
    s.HellRow = 8;
    s.CwIdBlocksSent = 3;
    s.CaptureWriteCount = 5;
    s.PlaybackIndex = 1;
    h.window.txButton.SetEnabled(false);
    h.window.cwIdButton.SetEnabled(true);
    ResetEngine(h.station);
    EXPECT_EQ(s.TxWriteCount, 4096u);
    EXPECT_EQ(s.TxReadCount, 2048u);
    EXPECT_EQ(s.HellRow, 8);
    EXPECT_EQ(s.CwIdBlocksSent, 3u);
    EXPECT_EQ(s.CaptureWriteCount, 0u);
    EXPECT_EQ(s.PlaybackIndex, 0);
    EXPECT_TRUE(h.window.txButton.Enabled());
    EXPECT_FALSE(h.window.cwIdButton.Enabled());
}

}  // namespace
}  // namespace tarnwic
