// The main window's handlers on the headless window.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/headless/dialogs.h"
#include "adapters/headless/serial.h"
#include "adapters/headless/window.h"
#include "app/headless_station.h"
#include "core/station_file.h"
#include "support/process.h"
#include "tx/cw_id.h"

namespace tarnwic {
namespace {

using headless::ShownMessage;

// Stands in for the window's form and counts Close calls, so the Menu test can check that OnExit
// closes it once and that Help and About do not.
struct ClosingForm final : port::Form {
    void Close() override { ++closed; }
    int closed = 0;
};

class MainWindowTest : public ::testing::Test {
  protected:
    // Runs after all the members are constructed, handlers included, so MainWindow exists before
    // the CW data does. The state holds no callsign from a station file at this point.
    MainWindowTest() {
        BuildCwRamp(*state);
        BuildCwId(*state, 1000.0f);
    }

    // Types text into a box as the keyboard would: each character through
    // the box's key filter, then inserted unless swallowed.
    void Type(headless::TextBox& box, void (MainWindow::*filter)(char&), std::string_view text) {
        // The filter takes the character by reference and may change it: for the transmit buffer
        // 'q' comes back as 'Q', and '\r' comes back as 0 and is not inserted.
        for (char ch : text) {
            (handlers.*filter)(ch);
            if (ch != 0) box.InsertAtCaret(std::string(1, ch));
        }
    }
    // Writes the station file as one callsign word, a blank and one port word, then loads it as
    // the program would. The ASSERT leaves just this helper when the load fails; the calling test
    // runs on.
    void SetStation(std::string_view callsign, std::string_view port) {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before LoadStationFile reads it. A named stream would still hold the
        // text in its buffer.
        std::ofstream(folder.Path() / kStationFileName, std::ios::binary)
            << callsign << ' ' << port;
        ASSERT_TRUE(LoadStationFile(station));
    }
    std::string StationFile() const {
        // Binary mode, here and in SetStation, keeps line endings untranslated, so the tests
        // compare the exact bytes on disk.
        std::ifstream file(folder.Path() / kStationFileName, std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }
    bool Focused(const headless::TextBox& box) const { return box.Focused(); }

    testing::ScratchFolder folder;
    // Before the record: a port the record holds goes before the ports do.
    headless::SerialPorts serial;
    std::unique_ptr<EngineState> state = MakeEngineState();
    headless::Window w;
    headless::MessageBoxes messages;
    headless::HelpOpener help;
    ClosingForm form;
    // Members are built in the order they are declared. Station dereferences state and takes the
    // addresses of the message boxes, help opener and ports, so it has to follow them, and
    // handlers has to follow both station and form.
    Station station{*state, w.controls, {&messages, &help, nullptr, &serial, folder.Path()}};
    MainWindow handlers{station, form};
};

TEST_F(MainWindowTest, KeyFilters) {
    struct Case {
        // The expected result of each filter for one typed character; 0 means that the key is
        // swallowed. The two filters differ here just for '\r' and '\n', which the transmit buffer
        // drops and the other boxes let through.
        char typed, transmitBuffer, otherStation;  // callsignBox filters as otherStation does
    };
    const Case cases[] = {
        {'a', 'A', 'A'},          {'q', 'Q', 'Q'}, {'z', 'Z', 'Z'},    {'Q', 'Q', 'Q'},
        {'1', '1', '1'},          {' ', ' ', ' '}, {'\b', '\b', '\b'}, {'`', '`', '`'},
        {'{', '{', '{'},          {'\r', 0, '\r'}, {'\n', 0, '\n'},    {'\x1b', '\x1b', '\x1b'},
        {'\xE9', '\xE9', '\xE9'},
    };
    for (const Case& c : cases) {
        // Each filter writes to its argument, so each gets its own copy of the typed character.
        char transmitBuffer = c.typed, otherStation = c.typed, callsignBox = c.typed;
        handlers.OnTransmitBufferKey(transmitBuffer);
        handlers.OnOtherStationKey(otherStation);
        handlers.OnCallsignKey(callsignBox);
        // Printed as a number, since several of the cases are control characters that would not
        // show in a failure message.
        EXPECT_EQ(transmitBuffer, c.transmitBuffer) << int(c.typed);
        EXPECT_EQ(otherStation, c.otherStation) << int(c.typed);
        EXPECT_EQ(callsignBox, c.otherStation) << int(c.typed);
    }
    Type(w.transmitBuffer, &MainWindow::OnTransmitBufferKey, "q1abc de q2def\r\n");
    EXPECT_EQ(w.transmitBuffer.Text(), "Q1ABC DE Q2DEF");
}

TEST_F(MainWindowTest, CqAndQrzInsertAtTheCaretAndFocusTheBuffer) {
    // No station file and no setup: nothing to insert, the focus still moves.
    w.otherStation.SetFocus();
    handlers.OnCq();
    EXPECT_EQ(w.transmitBuffer.Text(), "");
    EXPECT_TRUE(Focused(w.transmitBuffer));

    SetStation("Q1ABC", "COM1");
    w.transmitBuffer.SetText("HELLO WORLD");
    // The selection covers positions 5 to 10, so the inserted text takes the place of " WORLD" and
    // follows "HELLO" directly.
    w.transmitBuffer.SetSelStart(5);
    w.transmitBuffer.SetSelLength(6);  // " WORLD" replaced
    w.otherStation.SetFocus();
    handlers.OnQrz();
    EXPECT_EQ(w.transmitBuffer.Text(), "HELLO  QRZ QRZ QRZ DE  Q1ABC  Q1ABC K");
    EXPECT_TRUE(Focused(w.transmitBuffer));
    w.transmitBuffer.SetSelStart(0);
    handlers.OnCq();
    // The CQ text is 51 characters long; the 52nd is the H of the old "HELLO", which shows that
    // the text went in at the caret and overwrote nothing.
    EXPECT_EQ(w.transmitBuffer.Text().substr(0, 52),
              "  CQ CQ CQ CQ CQ DE  Q1ABC Q1ABC Q1ABC Q1ABC  PSE KH");
}

TEST_F(MainWindowTest, Macro1) {
    SetStation("Q1ABC", "NONE");
    w.clipboard.text = "before";

    // An empty Other Station box: nothing at all happens.
    w.otherStation.SetFocus();
    handlers.OnMacro();
    EXPECT_EQ(w.transmitBuffer.Text(), "");
    EXPECT_EQ(w.clipboard.text, "before");
    EXPECT_TRUE(Focused(w.otherStation));

    Type(w.otherStation, &MainWindow::OnOtherStationKey, "q2def");
    w.transmitBuffer.SetText("RR");
    handlers.OnMacro();
    EXPECT_EQ(w.transmitBuffer.Text(), "RR Q2DEF DE Q1ABC");
    // Without the "RR" already there, the macro adds 15 characters: a blank, Q2DEF (5), " DE " (4)
    // and Q1ABC (5).
    EXPECT_EQ(w.transmitBuffer.Text().size() - 2, 15u);
    // The macro leaves the other station's text on the clipboard, replacing what was there, and
    // selected in its box.
    EXPECT_EQ(w.clipboard.text, "Q2DEF");
    EXPECT_EQ(w.otherStation.SelectedText(), "Q2DEF");
    EXPECT_TRUE(Focused(w.transmitBuffer));

    // Two lines travel whole, line break and all.
    w.otherStation.SetText("Q2DEF\r\nQ3GHI");
    w.transmitBuffer.Clear();
    handlers.OnMacro();
    EXPECT_EQ(w.transmitBuffer.Text(), " Q2DEF\r\nQ3GHI DE Q1ABC");

    // A double click empties the box, and Macro1 then does nothing.
    handlers.OnOtherStationDoubleClick();
    EXPECT_EQ(w.otherStation.Text(), "");
    w.transmitBuffer.Clear();
    handlers.OnMacro();
    EXPECT_EQ(w.transmitBuffer.Text(), "");
}

// Unlike CQ and QRZ, which insert nothing without a callsign, the macro still inserts the other
// station and "DE", ending in a blank where the own callsign would stand.
TEST_F(MainWindowTest, Macro1WithoutCallsign) {
    w.otherStation.SetText("Q2DEF");
    handlers.OnMacro();
    EXPECT_EQ(w.transmitBuffer.Text(), " Q2DEF DE ");
}

TEST_F(MainWindowTest, SetUpFillsThePanel) {
    SetStation("Q1ABC", "COM3");
    w.callsignBox.SetText("LEFT OVER");
    handlers.OnSetup();
    EXPECT_TRUE(w.setupPanel.Visible());
    EXPECT_TRUE(w.setupPanel.Enabled());
    EXPECT_EQ(w.callsignBox.Text(), "Q1ABC");
    // The caret stands after the five characters of the callsign. This matters because OnSetupOk
    // inserts the port word at the caret.
    EXPECT_EQ(w.callsignBox.SelStart(), 5);
    EXPECT_TRUE(Focused(w.callsignBox));
    EXPECT_EQ(w.pttPort.ItemIndex(), 2);

    // A port name that is none of the items leaves the choice alone.
    SetStation("Q1ABC", "com1");
    // Item 1 is chosen first so that an untouched choice can be told from a match with COM1, which
    // is item 0. The lower-case "com1" does not match it.
    w.pttPort.SetItemIndex(1);
    handlers.OnSetup();
    EXPECT_EQ(w.pttPort.ItemIndex(), 1);
}

TEST_F(MainWindowTest, OkSavesAndRereadsTheStation) {
    struct Case {
        const char* typed;
        int port;
        // file is the text expected both on disk and in the box after OK; callsign and portName
        // are what the record holds once that text has been read back as words.
        std::string file, callsign, portName;
    };
    const Case cases[] = {
        // A port word too long for its field is refused, never cut to COM1.
        {"q1abc com12", 0, "Q1ABC COM12 COM1", "Q1ABC", ""},
        {"", 4, "NOCALL  NONE", "NOCALL", "NONE"},
        {"q1abc", 1, "Q1ABC COM2", "Q1ABC", "COM2"},
        {"q1abc", -1, "Q1ABC NONE", "Q1ABC", "NONE"},
        {"q1abc jo01", 0, "Q1ABC JO01 COM1", "Q1ABC", "JO01"},
        {"  ", 0, "   COM1", "COM1", "JO01"},  // the port keeps its previous value
    };
    // The rows share one station and depend on their order: the row of blanks reads COM1 as the
    // callsign, finds no second word, and so keeps the JO01 left by the row before.
    for (const Case& c : cases) {
        handlers.OnSetup();
        // OnSetup has just filled the box from the record, so it is emptied before the row's text
        // is typed.
        w.callsignBox.Clear();
        Type(w.callsignBox, &MainWindow::OnCallsignKey, c.typed);
        w.pttPort.SetItemIndex(c.port);
        handlers.OnSetupOk();
        EXPECT_FALSE(w.setupPanel.Visible());
        EXPECT_FALSE(w.setupPanel.Enabled());
        EXPECT_EQ(StationFile(), c.file);
        EXPECT_EQ(w.callsignBox.Text(), c.file);
        EXPECT_EQ(state->Callsign.data(), c.callsign);
        EXPECT_EQ(state->PttPortName.data(), c.portName);
        EXPECT_TRUE(Focused(w.transmitBuffer));
    }
    // COM12 and JO01 are no ports: each is refused when chosen, and nothing else.
    const headless::ShownMessage refused{headless::ShownMessage::Kind::Warning,
                                         "Cannot open COM Port", "Q0XYZ Tarnwick Program"};
    EXPECT_EQ(messages.shown, (std::vector{refused, refused, refused}));
    // The prepared QRZ text follows the callsign as it was read back, here the COM1 of the last
    // row, not what was typed.
    EXPECT_EQ(std::string(state->QrzText.data()), "  QRZ QRZ QRZ DE  COM1 COM1 KKK");
}

TEST_F(MainWindowTest, OkWithTheCaretBeforeTheCallsign) {
    SetStation("Q9OLD", "COM4");
    handlers.OnSetup();
    w.callsignBox.SetText("Q1ABC");
    // With the caret at 0 the blank and COM1 go in front of the callsign, giving " COM1Q1ABC".
    // Read back, that is the single word COM1Q1ABC, so it becomes the callsign and the port stays
    // COM4.
    w.callsignBox.SetSelStart(0);
    w.pttPort.SetItemIndex(0);
    handlers.OnSetupOk();
    EXPECT_EQ(StationFile(), " COM1Q1ABC");
    EXPECT_EQ(std::string(state->Callsign.data()), "COM1Q1ABC");
    EXPECT_EQ(std::string(state->PttPortName.data()), "COM4");
}

TEST_F(MainWindowTest, OkThatCannotSaveChangesNothingElse) {
    SetStation("Q9OLD", "COM4");
    // Copied into a string, because the array in the state could be rewritten by OnSetupOk and a
    // pointer into it would then compare equal to itself.
    const std::string cq = state->CqText.data();
    // A directory of this name keeps a file of the same name from being created, which makes the
    // save fail while the station file stays intact.
    std::filesystem::create_directory(folder.Path() / "XYZTTONE.INI.new");
    handlers.OnSetup();
    w.callsignBox.SetText("Q1ABC");
    handlers.OnSetupOk();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Cannot create file XYZTTONE.INI.");
    EXPECT_EQ(messages.shown[0].kind, ShownMessage::Kind::Error);
    EXPECT_FALSE(w.setupPanel.Visible());
    // The port word is added to the box before the save is tried, so it stays there after the
    // failure, though the record and the file keep Q9OLD.
    EXPECT_EQ(w.callsignBox.Text(), "Q1ABC COM4");
    EXPECT_EQ(std::string(state->Callsign.data()), "Q9OLD");
    EXPECT_EQ(std::string(state->CqText.data()), cq);
    EXPECT_TRUE(Focused(w.callsignBox)) << "the focus is not moved";
    EXPECT_EQ(StationFile(), "Q9OLD COM4");
}

TEST_F(MainWindowTest, CancelChangesNothing) {
    SetStation("Q1ABC", "COM1");
    handlers.OnSetup();
    w.callsignBox.SetText("Q2XYZ");
    w.pttPort.SetItemIndex(3);
    handlers.OnSetupCancel();
    EXPECT_FALSE(w.setupPanel.Visible());
    EXPECT_FALSE(w.setupPanel.Enabled());
    EXPECT_TRUE(Focused(w.transmitBuffer));
    EXPECT_EQ(StationFile(), "Q1ABC COM1");
    // Cancel hides the panel without undoing the edits in its controls. They are dropped by the
    // next OnSetup, which fills both again from the record.
    EXPECT_EQ(w.callsignBox.Text(), "Q2XYZ");
    EXPECT_EQ(w.pttPort.ItemIndex(), 3);
    handlers.OnSetup();
    EXPECT_EQ(w.callsignBox.Text(), "Q1ABC");
    EXPECT_EQ(w.pttPort.ItemIndex(), 0);
}

TEST_F(MainWindowTest, CwIdRefusesAMissingCallsign) {
    const ShownMessage refusal{ShownMessage::Kind::Warning,
                               "No Callsign !\nRun Set Up if you want to Transmit",
                               "Q0XYZ Tarnwick Program"};
    for (const char* callsign : {"NOCALL", ""}) {
        messages.shown.clear();
        // string_view::copy adds no terminating zero, so clearing the array first is what ends the
        // callsign. For the empty case the copy writes nothing and the array stays all zero.
        state->Callsign.fill(0);
        std::string_view(callsign).copy(state->Callsign.data(), 14);
        w.otherStation.SetFocus();
        handlers.OnCwId();
        EXPECT_EQ(messages.shown, std::vector<ShownMessage>{refusal}) << callsign;
        EXPECT_EQ(state->CwIdActive, 0);
        EXPECT_TRUE(w.cwIdButton.Enabled());
        EXPECT_TRUE(Focused(w.otherStation));
    }
    // One that the identifier has no room for is refused, not cut.
    messages.shown.clear();
    SetStation("Q1ABC0000000", "NONE");  // 12 characters, mostly the longest Morse
    handlers.OnCwId();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(state->CwIdActive, 0);
}

TEST_F(MainWindowTest, CwIdSendsTheCurrentCallsign) {
    // Start-up built the identifier without a callsign; Set Up gave one since.
    handlers.OnSetup();
    w.callsignBox.SetText("AB1CD");
    handlers.OnSetupOk();
    // A count left over from an earlier sending, so that the check for 0 below proves OnCwId
    // starts it afresh.
    state->CwIdBlocksSent = 5;
    w.otherStation.SetFocus();
    handlers.OnCwId();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(state->CwIdActive, 1);
    // A partly filled last block counts as a whole one: at 2048 samples a block, 48624 samples are
    // 23.7 blocks, hence 24.
    EXPECT_EQ(state->CwIdBlocks, 24u);  // 48624 samples of "DE AB1CD"
    EXPECT_EQ(state->CwIdBlocksToSend, 24u);
    EXPECT_EQ(state->CwIdBlocksSent, 0u);
    EXPECT_FALSE(w.cwIdButton.Enabled());
    EXPECT_TRUE(Focused(w.transmitBuffer));
}

TEST_F(MainWindowTest, SettingsAndFocus) {
    w.otherStation.SetFocus();
    handlers.OnSamplingPhase();
    handlers.OnBandwidth();
    EXPECT_TRUE(Focused(w.otherStation));
    handlers.OnWaterfallSensitivity();
    EXPECT_TRUE(Focused(w.transmitBuffer));
    // The focus is moved away again, or the next check would pass on the result of the previous
    // handler.
    w.otherStation.SetFocus();
    handlers.OnDisplaySensitivity();
    EXPECT_TRUE(Focused(w.transmitBuffer));

    // Focusing the buffer brings the main window back when it is not active.
    w.focus.windowActive = false;
    handlers.OnWaterfallSensitivity();
    EXPECT_TRUE(w.focus.windowActive);
    // The count covers the whole test: moving the focus while the window was active added no
    // activation.
    EXPECT_EQ(w.focus.activations, 1);
}

TEST_F(MainWindowTest, Menu) {
    handlers.OnHelp();
    EXPECT_EQ(help.opened, std::vector<std::string>{"tarnwic3.htm"});
    handlers.OnAbout();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, ShownMessage::Kind::Warning);
    EXPECT_EQ(messages.shown[0].caption, "Q0XYZ TARNWIC 3");
    EXPECT_NE(messages.shown[0].text.find(std::string("tarnwic ") + TARNWIC_PROJECT_VERSION),
              std::string::npos);
    EXPECT_EQ(form.closed, 0);
    handlers.OnExit();
    EXPECT_EQ(form.closed, 1);
}

// The receive tick takes one waiting block a tick, its timer off while it
// works (so it never overlaps itself): the Hell line shown at once, the
// waterfall once the tick is done.
TEST(ReceiveTick, TakesOneBlockATickWithItsTimerOffMeanwhile) {
    app::HeadlessStation h;
    std::vector<int16_t> tone(8 * kBlockSamples);
    // At 8000 samples a second a 1000 Hz tone repeats every 8 samples; its peak of 16000 fits in
    // an int16_t.
    for (size_t n = 0; n < tone.size(); ++n)
        tone[n] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 1000.0 * n / 8000)));
    h.sound.SetInput(tone);
    h.Activate();
    EngineState& s = *h.state;
    h.Stall(3 * 256);  // three buffers finish while the window is busy
    // The stall left three finished buffers, and three capture ticks turn them into three blocks
    // waiting to be read.
    for (int i = 0; i < 3; ++i) h.handlers.OnCaptureTimer();
    ASSERT_EQ(s.CaptureWriteCount - s.CaptureReadCount, 3u);
    struct Event {
        // The label tells the two pictures apart in the list: '1' for the waterfall, '3' for the
        // current Hell line.
        char picture;
        bool immediate;
        bool timerOn;
    };
    std::vector<Event> events;
    h.window.waterfall.onRepaint = [&](bool now) {
        events.push_back({'1', now, h.window.receiveTimer.Enabled()});
    };
    h.window.hellCurrent.onRepaint = [&](bool now) {
        events.push_back({'3', now, h.window.receiveTimer.Enabled()});
    };
    // The read count is compared with this starting value, so the test does not depend on what
    // start-up had already read.
    const uint32_t first = s.CaptureReadCount;
    for (uint32_t tick = 1; tick <= 4; ++tick) {
        events.clear();
        h.handlers.OnReceiveTimer();
        // Ticks 1 to 3 take one block each; the fourth finds none waiting, so the count stays at 3
        // and nothing is repainted.
        EXPECT_EQ(s.CaptureReadCount - first, std::min(tick, 3u));
        EXPECT_TRUE(h.window.receiveTimer.Enabled());
        if (tick > 3) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].picture, '3');
        EXPECT_TRUE(events[0].immediate);
        EXPECT_FALSE(events[0].timerOn);
        EXPECT_EQ(events[1].picture, '1');
        // The waterfall asks for an ordinary repaint, not an immediate one, after the Hell line
        // has been drawn.
        EXPECT_FALSE(events[1].immediate);
    }
}

}  // namespace
}  // namespace tarnwic
