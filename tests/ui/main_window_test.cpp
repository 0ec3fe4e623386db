// The main window's handlers on the headless window.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "adapters/headless/dialogs.h"
#include "adapters/headless/serial.h"
#include "adapters/headless/window.h"
#include "core/station_file.h"
#include "support/process.h"
#include "tx/cw_id.h"

namespace tarnwic {
namespace {

using headless::ShownMessage;

struct ClosingForm final : port::Form {
    void Close() override { ++closed; }
    int closed = 0;
};

class MainWindowTest : public ::testing::Test {
  protected:
    MainWindowTest() {
        BuildCwRamp(*state);
        BuildCwId(*state, 1000.0f);
    }

    // Types text into a box as the keyboard would: each character through
    // the box's key filter, then inserted unless swallowed.
    void Type(headless::TextBox& box, void (MainWindow::*filter)(char&), std::string_view text) {
        for (char ch : text) {
            (handlers.*filter)(ch);
            if (ch != 0) box.InsertAtCaret(std::string(1, ch));
        }
    }
    void SetStation(std::string_view callsign, std::string_view port) {
        std::ofstream(folder.Path() / kStationFileName, std::ios::binary)
            << callsign << ' ' << port;
        ASSERT_TRUE(LoadStationFile(station));
    }
    std::string StationFile() const {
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
    Station station{*state, w.controls, {&messages, &help, nullptr, &serial, folder.Path()}};
    MainWindow handlers{station, form};
};

TEST_F(MainWindowTest, KeyFilters) {
    struct Case {
        char typed, memo4, memo6;  // Memo3 filters as Memo6 does
    };
    const Case cases[] = {
        {'a', 'A', 'A'},          {'q', 'Q', 'Q'}, {'z', 'Z', 'Z'},    {'Q', 'Q', 'Q'},
        {'1', '1', '1'},          {' ', ' ', ' '}, {'\b', '\b', '\b'}, {'`', '`', '`'},
        {'{', '{', '{'},          {'\r', 0, '\r'}, {'\n', 0, '\n'},    {'\x1b', '\x1b', '\x1b'},
        {'\xE9', '\xE9', '\xE9'},
    };
    for (const Case& c : cases) {
        char memo4 = c.typed, memo6 = c.typed, memo3 = c.typed;
        handlers.Memo4KeyPress(memo4);
        handlers.Memo6KeyPress(memo6);
        handlers.Memo3KeyPress(memo3);
        EXPECT_EQ(memo4, c.memo4) << int(c.typed);
        EXPECT_EQ(memo6, c.memo6) << int(c.typed);
        EXPECT_EQ(memo3, c.memo6) << int(c.typed);
    }
    Type(w.Memo4, &MainWindow::Memo4KeyPress, "q1abc de q2def\r\n");
    EXPECT_EQ(w.Memo4.Text(), "Q1ABC DE Q2DEF");
}

TEST_F(MainWindowTest, CqAndQrzInsertAtTheCaretAndFocusTheBuffer) {
    // No station file and no setup: nothing to insert, the focus still moves.
    w.Memo6.SetFocus();
    handlers.Button7Click();
    EXPECT_EQ(w.Memo4.Text(), "");
    EXPECT_TRUE(Focused(w.Memo4));

    SetStation("Q1ABC", "COM1");
    w.Memo4.SetText("HELLO WORLD");
    w.Memo4.SetSelStart(5);
    w.Memo4.SetSelLength(6);  // " WORLD" replaced
    w.Memo6.SetFocus();
    handlers.Button8Click();
    EXPECT_EQ(w.Memo4.Text(), "HELLO  QRZ QRZ QRZ DE  Q1ABC  Q1ABC K");
    EXPECT_TRUE(Focused(w.Memo4));
    w.Memo4.SetSelStart(0);
    handlers.Button7Click();
    EXPECT_EQ(w.Memo4.Text().substr(0, 52), "  CQ CQ CQ CQ CQ DE  Q1ABC Q1ABC Q1ABC Q1ABC  PSE KH");
}

TEST_F(MainWindowTest, Macro1) {
    SetStation("Q1ABC", "NONE");
    w.clipboard.text = "before";

    // An empty Other Station box: nothing at all happens.
    w.Memo6.SetFocus();
    handlers.Button10Click();
    EXPECT_EQ(w.Memo4.Text(), "");
    EXPECT_EQ(w.clipboard.text, "before");
    EXPECT_TRUE(Focused(w.Memo6));

    Type(w.Memo6, &MainWindow::Memo6KeyPress, "q2def");
    w.Memo4.SetText("RR");
    handlers.Button10Click();
    EXPECT_EQ(w.Memo4.Text(), "RR Q2DEF DE Q1ABC");
    EXPECT_EQ(w.Memo4.Text().size() - 2, 15u);
    EXPECT_EQ(w.clipboard.text, "Q2DEF");
    EXPECT_EQ(w.Memo6.SelectedText(), "Q2DEF");
    EXPECT_TRUE(Focused(w.Memo4));

    // Two lines travel whole, line break and all.
    w.Memo6.SetText("Q2DEF\r\nQ3GHI");
    w.Memo4.Clear();
    handlers.Button10Click();
    EXPECT_EQ(w.Memo4.Text(), " Q2DEF\r\nQ3GHI DE Q1ABC");

    // A double click empties the box, and Macro1 then does nothing.
    handlers.Memo6DblClick();
    EXPECT_EQ(w.Memo6.Text(), "");
    w.Memo4.Clear();
    handlers.Button10Click();
    EXPECT_EQ(w.Memo4.Text(), "");
}

TEST_F(MainWindowTest, Macro1WithoutCallsign) {
    w.Memo6.SetText("Q2DEF");
    handlers.Button10Click();
    EXPECT_EQ(w.Memo4.Text(), " Q2DEF DE ");
}

TEST_F(MainWindowTest, SetUpFillsThePanel) {
    SetStation("Q1ABC", "COM3");
    w.Memo3.SetText("LEFT OVER");
    handlers.SetUp1Click();
    EXPECT_TRUE(w.Panel1.Visible());
    EXPECT_TRUE(w.Panel1.Enabled());
    EXPECT_EQ(w.Memo3.Text(), "Q1ABC");
    EXPECT_EQ(w.Memo3.SelStart(), 5);
    EXPECT_TRUE(Focused(w.Memo3));
    EXPECT_EQ(w.RadioGroup1.ItemIndex(), 2);

    // A port name that is none of the items leaves the choice alone.
    SetStation("Q1ABC", "com1");
    w.RadioGroup1.SetItemIndex(1);
    handlers.SetUp1Click();
    EXPECT_EQ(w.RadioGroup1.ItemIndex(), 1);
}

TEST_F(MainWindowTest, OkSavesAndRereadsTheStation) {
    struct Case {
        const char* typed;
        int port;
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
    for (const Case& c : cases) {
        handlers.SetUp1Click();
        w.Memo3.Clear();
        Type(w.Memo3, &MainWindow::Memo3KeyPress, c.typed);
        w.RadioGroup1.SetItemIndex(c.port);
        handlers.BitBtn1Click();
        EXPECT_FALSE(w.Panel1.Visible());
        EXPECT_FALSE(w.Panel1.Enabled());
        EXPECT_EQ(StationFile(), c.file);
        EXPECT_EQ(w.Memo3.Text(), c.file);
        EXPECT_EQ(state->Callsign.data(), c.callsign);
        EXPECT_EQ(state->PttPortName.data(), c.portName);
        EXPECT_TRUE(Focused(w.Memo4));
    }
    // COM12 and JO01 are no ports: each is refused when chosen, and nothing else.
    const headless::ShownMessage refused{headless::ShownMessage::Kind::Warning,
                                         "Cannot open COM Port", "Q0XYZ Tarnwick Program"};
    EXPECT_EQ(messages.shown, (std::vector{refused, refused, refused}));
    EXPECT_EQ(std::string(state->QrzText.data()), "  QRZ QRZ QRZ DE  COM1 COM1 KKK");
}

TEST_F(MainWindowTest, OkWithTheCaretBeforeTheCallsign) {
    SetStation("Q9OLD", "COM4");
    handlers.SetUp1Click();
    w.Memo3.SetText("Q1ABC");
    w.Memo3.SetSelStart(0);
    w.RadioGroup1.SetItemIndex(0);
    handlers.BitBtn1Click();
    EXPECT_EQ(StationFile(), " COM1Q1ABC");
    EXPECT_EQ(std::string(state->Callsign.data()), "COM1Q1ABC");
    EXPECT_EQ(std::string(state->PttPortName.data()), "COM4");
}

TEST_F(MainWindowTest, OkThatCannotSaveChangesNothingElse) {
    SetStation("Q9OLD", "COM4");
    const std::string cq = state->CqText.data();
    std::filesystem::create_directory(folder.Path() / "XYZTTONE.INI.new");
    handlers.SetUp1Click();
    w.Memo3.SetText("Q1ABC");
    handlers.BitBtn1Click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Cannot create file XYZTTONE.INI.");
    EXPECT_EQ(messages.shown[0].kind, ShownMessage::Kind::Error);
    EXPECT_FALSE(w.Panel1.Visible());
    EXPECT_EQ(w.Memo3.Text(), "Q1ABC COM4");
    EXPECT_EQ(std::string(state->Callsign.data()), "Q9OLD");
    EXPECT_EQ(std::string(state->CqText.data()), cq);
    EXPECT_TRUE(Focused(w.Memo3)) << "the focus is not moved";
    EXPECT_EQ(StationFile(), "Q9OLD COM4");
}

TEST_F(MainWindowTest, CancelChangesNothing) {
    SetStation("Q1ABC", "COM1");
    handlers.SetUp1Click();
    w.Memo3.SetText("Q2XYZ");
    w.RadioGroup1.SetItemIndex(3);
    handlers.BitBtn2Click();
    EXPECT_FALSE(w.Panel1.Visible());
    EXPECT_FALSE(w.Panel1.Enabled());
    EXPECT_TRUE(Focused(w.Memo4));
    EXPECT_EQ(StationFile(), "Q1ABC COM1");
    EXPECT_EQ(w.Memo3.Text(), "Q2XYZ");
    EXPECT_EQ(w.RadioGroup1.ItemIndex(), 3);
    handlers.SetUp1Click();
    EXPECT_EQ(w.Memo3.Text(), "Q1ABC");
    EXPECT_EQ(w.RadioGroup1.ItemIndex(), 0);
}

TEST_F(MainWindowTest, CwIdRefusesAMissingCallsign) {
    const ShownMessage refusal{ShownMessage::Kind::Warning,
                               "No Callsign !\nRun Set Up if you want to Transmit",
                               "Q0XYZ Tarnwick Program"};
    for (const char* callsign : {"NOCALL", ""}) {
        messages.shown.clear();
        state->Callsign.fill(0);
        std::string_view(callsign).copy(state->Callsign.data(), 14);
        w.Memo6.SetFocus();
        handlers.Button11Click();
        EXPECT_EQ(messages.shown, std::vector<ShownMessage>{refusal}) << callsign;
        EXPECT_EQ(state->CwIdActive, 0);
        EXPECT_TRUE(w.Button11.Enabled());
        EXPECT_TRUE(Focused(w.Memo6));
    }
    // One that the identifier has no room for is refused, not cut.
    messages.shown.clear();
    SetStation("Q1ABC0000000", "NONE");  // 12 characters, mostly the longest Morse
    handlers.Button11Click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(state->CwIdActive, 0);
}

TEST_F(MainWindowTest, CwIdSendsTheCurrentCallsign) {
    // Start-up built the identifier without a callsign; Set Up gave one since.
    handlers.SetUp1Click();
    w.Memo3.SetText("AB1CD");
    handlers.BitBtn1Click();
    state->CwIdBlocksSent = 5;
    w.Memo6.SetFocus();
    handlers.Button11Click();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(state->CwIdActive, 1);
    EXPECT_EQ(state->CwIdBlocks, 24u);  // 48624 samples of "DE AB1CD"
    EXPECT_EQ(state->CwIdBlocksToSend, 24u);
    EXPECT_EQ(state->CwIdBlocksSent, 0u);
    EXPECT_FALSE(w.Button11.Enabled());
    EXPECT_TRUE(Focused(w.Memo4));
}

TEST_F(MainWindowTest, SettingsAndFocus) {
    w.Memo6.SetFocus();
    handlers.TrackBar3Change();
    handlers.RadioGroup2Click();
    EXPECT_TRUE(Focused(w.Memo6));
    handlers.TrackBar1Change();
    EXPECT_TRUE(Focused(w.Memo4));
    w.Memo6.SetFocus();
    handlers.TrackBar2Change();
    EXPECT_TRUE(Focused(w.Memo4));

    // Focusing the buffer brings the main window back when it is not active.
    w.focus.windowActive = false;
    handlers.TrackBar1Change();
    EXPECT_TRUE(w.focus.windowActive);
    EXPECT_EQ(w.focus.activations, 1);
}

TEST_F(MainWindowTest, Menu) {
    handlers.Help1Click();
    EXPECT_EQ(help.opened, std::vector<std::string>{"tarnwic3.htm"});
    handlers.About1Click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, ShownMessage::Kind::Warning);
    EXPECT_EQ(messages.shown[0].caption, "Q0XYZ TARNWIC 3");
    EXPECT_NE(messages.shown[0].text.find(std::string("tarnwic ") + TARNWIC_PROJECT_VERSION),
              std::string::npos);
    EXPECT_EQ(form.closed, 0);
    handlers.Exit1Click();
    EXPECT_EQ(form.closed, 1);
}

}  // namespace
}  // namespace tarnwic
