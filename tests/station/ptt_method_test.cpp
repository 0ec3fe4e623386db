// The PTT methods beyond both serial lines together, on the headless
// station: one line alone either way up, and a rig keyed by CAT command —
// what the port and the rig see at start-up, at each switch, when the
// operator picks another method, when the rig does not answer, and at the
// end of the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "station/ptt.h"
#include "support/station_fixture.h"

namespace tarnwic {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = port::PttMethod::Kind;

constexpr const char* kRig = "localhost:4532";

port::PttMethod Method(Kind kind, bool inverted = false) {
    port::PttMethod m;
    m.kind = kind;
    m.inverted = inverted;
    return m;
}

class PttMethodTest : public testing::StationTest {
  protected:
    // Starts with a station file naming COM1 and the method in the settings.
    void Start(const char* method, bool inverted = false) {
        WriteStationFile("Q1ABC COM1");
        h.settings.SetValue("ptt/method", method);
        h.settings.SetFlag("ptt/inverted", inverted);
        h.Activate();
    }
    // Each call to the port or the rig from now on, with the sound devices
    // open at that moment.
    void Record() {
        const auto note = [this](const std::string& entry) {
            calls.push_back(entry + (h.sound.OutputOpen() ? " out" : "") +
                            (h.sound.InputOpen() ? " in" : ""));
        };
        h.serial.onCall = note;
        h.rigs.onCall = note;
    }
    void TearDown() override {
        h.serial.onCall = nullptr;
        h.rigs.onCall = nullptr;
    }
    std::vector<std::string> calls;
};

TEST_F(PttMethodTest, OneLineMovesAloneAndLast) {
    struct Case {
        const char* method;
        bool inverted;
        std::vector<std::string> atStart;
        std::vector<std::string> aTransmission;
        bool dtrIdle, rtsIdle;
    } cases[] = {
        {"dtr",
         false,
         {"open COM1", "drop DTR COM1"},
         {"raise DTR COM1 out", "drop DTR COM1 in"},
         false,
         false},
        {"dtr",
         true,
         {"open COM1", "raise DTR COM1"},
         {"drop DTR COM1 out", "raise DTR COM1 in"},
         true,
         false},
        {"rts",
         false,
         {"open COM1", "drop RTS COM1"},
         {"raise RTS COM1 out", "drop RTS COM1 in"},
         false,
         false},
        {"rts",
         true,
         {"open COM1", "raise RTS COM1"},
         {"drop RTS COM1 out", "raise RTS COM1 in"},
         false,
         true},
        // Inversion means nothing to both lines together.
        {"dtr+rts",
         true,
         {"open COM1", "drop COM1"},
         {"raise COM1 out", "drop COM1 in"},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.inverted ? " inverted" : ""));
        testing::ScratchFolder dir;
        std::ofstream(dir / kStationFileName) << "Q1ABC COM1";
        app::HeadlessStation station(dir.Path());
        station.settings.SetValue("ptt/method", c.method);
        station.settings.SetFlag("ptt/inverted", c.inverted);
        station.Activate();
        EXPECT_EQ(station.serial.log, c.atStart);

        std::vector<std::string> seen;
        station.serial.onCall = [&](const std::string& entry) {
            seen.push_back(entry + (station.sound.OutputOpen() ? " out" : "") +
                           (station.sound.InputOpen() ? " in" : ""));
        };
        station.PressTxButton();
        station.Run(600);
        station.PressTxButton();
        station.serial.onCall = nullptr;
        EXPECT_EQ(seen, c.aTransmission);
        EXPECT_EQ(station.serial.LinesOf("COM1").dtr, c.dtrIdle);
        EXPECT_EQ(station.serial.LinesOf("COM1").rts, c.rtsIdle);
        EXPECT_THAT(station.rigs.log, IsEmpty());
    }
}

TEST_F(PttMethodTest, CatKeysTheRigLastAndLeavesTheSerialPortAlone) {
    Start("cat");
    EXPECT_THAT(h.rigs.log, ElementsAre(std::string("open ") + kRig));
    EXPECT_THAT(h.serial.log, IsEmpty());  // COM1 stays in the file, unopened
    Record();

    h.PressTxButton();
    EXPECT_EQ(h.window.txButton.Caption(), "Tx OFF");
    EXPECT_FALSE(h.window.pttMethodItem.Enabled());
    EXPECT_FALSE(h.window.setupMenu.Enabled());
    h.Run(600);
    h.PressTxButton();
    EXPECT_TRUE(h.window.pttMethodItem.Enabled());
    EXPECT_THAT(calls, ElementsAre(std::string("key on ") + kRig + " out",
                                   std::string("key off ") + kRig + " in"));

    // Set Up keeps the port word and opens nothing while CAT keys.
    h.loop.Choose(h.window.setupMenu, &port::FormEvents::OnSetup);
    h.handlers.OnSetupOk();
    std::ifstream file(folder / kStationFileName);
    std::string call, port;
    file >> call >> port;
    EXPECT_EQ(port, "COM1");
    EXPECT_THAT(h.serial.log, IsEmpty());
    EXPECT_THAT(WarningTexts(), IsEmpty());
}

TEST_F(PttMethodTest, ARigThatDoesNotAnswerLeavesTheStationReceiving) {
    Start("cat");
    h.rigs.answering.clear();  // the rig stops answering
    // The box goes up once the station is back to receive.
    h.messages.whileShown = [&](const headless::ShownMessage& m) {
        EXPECT_EQ(m.text, kCatFailure);
        EXPECT_EQ(m.caption, "Q0XYZ Tarnwick Program");
        EXPECT_EQ(h.window.txButton.Caption(), "Tx ON");
        EXPECT_FALSE(h.sound.OutputOpen());
        EXPECT_TRUE(h.sound.InputOpen());
    };
    Record();
    h.PressTxButton();
    h.messages.whileShown = nullptr;
    EXPECT_THAT(WarningTexts(), ElementsAre(kCatFailure));
    EXPECT_EQ(h.state->Transmitting.load(), 0);
    EXPECT_TRUE(h.window.receiveTimer.Enabled());
    EXPECT_TRUE(h.window.pttMethodItem.Enabled());
    // The unanswered rig is let go, told "off" on the way in case it keyed
    // after all.
    EXPECT_THAT(calls, ElementsAre(std::string("no answer ") + kRig + " out",
                                   std::string("no answer ") + kRig + " out",
                                   std::string("close ") + kRig + " out"));

    // Tried afresh at the next press: still nothing there, then back.
    calls.clear();
    h.PressTxButton();
    EXPECT_THAT(calls, ElementsAre(std::string("refused ") + kRig + " out"));
    EXPECT_EQ(h.window.txButton.Caption(), "Tx ON");
    h.rigs.answering.insert(kRig);
    calls.clear();
    h.PressTxButton();
    EXPECT_EQ(h.window.txButton.Caption(), "Tx OFF");
    EXPECT_THAT(calls, ElementsAre(std::string("open ") + kRig + " out",
                                   std::string("key on ") + kRig + " out"));
    EXPECT_EQ(WarningTexts().size(), 2u);

    // A release that goes unanswered is said at once; the station receives.
    h.rigs.answering.clear();
    h.PressTxButton();
    EXPECT_EQ(h.window.txButton.Caption(), "Tx ON");
    EXPECT_EQ(WarningTexts().size(), 3u);
    EXPECT_EQ(h.state->PttRig, nullptr);
}

TEST_F(PttMethodTest, ARigNotThereAtStartUpIsSaidAndReceivingGoesOn) {
    h.rigs.answering.clear();
    Start("cat");
    EXPECT_THAT(WarningTexts(), ElementsAre(kCatFailure));
    EXPECT_THAT(h.rigs.log, ElementsAre(std::string("refused ") + kRig));
    EXPECT_TRUE(h.sound.InputOpen());
    EXPECT_EQ(h.window.txButton.Caption(), "Tx ON");
}

TEST_F(PttMethodTest, TheRigIsReleasedAtTheEnd) {
    for (bool transmitting : {true, false}) {
        SCOPED_TRACE(transmitting ? "transmitting" : "receiving");
        std::vector<std::string> log;
        {
            testing::ScratchFolder dir;
            app::HeadlessStation station(dir.Path());
            station.settings.SetValue("ptt/method", "cat");
            station.Activate();
            if (transmitting) station.PressTxButton();
            station.rigs.onCall = [&](const std::string& entry) { log.push_back(entry); };
        }
        std::vector<std::string> expected = {std::string("close ") + kRig};
        if (transmitting) expected.insert(expected.begin(), std::string("key off ") + kRig);
        EXPECT_EQ(log, expected);
    }
}

TEST_F(PttMethodTest, TheChosenMethodIsRememberedAndTakesOverThePort) {
    Start("dtr+rts");
    h.messages.shown.clear();
    h.serial.log.clear();
    struct Step {
        std::optional<port::PttMethod> answer;  // nothing: Cancel
        std::vector<std::string> serial;
        std::vector<std::string> rigs;
        const char* remembered;
    } steps[] = {
        {std::nullopt, {}, {}, nullptr},
        // The held port idles as the new method says.
        {Method(Kind::DtrOnly, true), {"raise DTR COM1"}, {}, "dtr"},
        // CAT lets the port go first: the rig may be on the same device.
        {Method(Kind::Cat), {"close COM1"}, {std::string("open ") + kRig}, "cat"},
        // And back: the rig goes, the station file's port opens again.
        {Method(Kind::RtsOnly),
         {"open COM1", "drop RTS COM1"},
         {std::string("close ") + kRig},
         "rts"},
    };
    for (const Step& step : steps) {
        const port::PttMethod before = h.state->PttMethod;
        h.serial.log.clear();
        h.rigs.log.clear();
        h.pttMethodDialog.answer = step.answer;
        h.ChoosePttMethod();
        EXPECT_EQ(h.pttMethodDialog.shown.back(), before);
        EXPECT_EQ(h.pttMethodDialog.modelsOffered, h.rigs.models.size());
        EXPECT_EQ(h.serial.log, step.serial);
        EXPECT_EQ(h.rigs.log, step.rigs);
        EXPECT_EQ(h.state->PttMethod, step.answer.value_or(before));
        if (step.remembered != nullptr) {
            EXPECT_EQ(h.settings.Text("ptt/method"), step.remembered);
        }
        EXPECT_TRUE(h.window.transmitBuffer.Focused());
    }
    EXPECT_THAT(WarningTexts(), IsEmpty());

    // Greyed while transmitting: the dialog does not open.
    const size_t shown = h.pttMethodDialog.shown.size();
    h.PressTxButton();
    h.ChoosePttMethod();
    EXPECT_EQ(h.pttMethodDialog.shown.size(), shown);
}

}  // namespace
}  // namespace tarnwic
