// The main window's handlers, one method for each event the window handles,
// named after the control and the event. They work only through the Station
// (engine record, controls, services), so the Qt window and the headless one
// run the very same code. Handlers of other subsystems forward to their free
// functions.
#pragma once

#include <string>

#include "core/station.h"
#include "platform/form.h"

namespace tarnwic {

inline constexpr const char* kWindowCaption = "Q0XYZ TARNWIC 3";
inline constexpr const char* kHelpPage = "tarnwic3.htm";
inline constexpr const char* kProgramVersion = "3.0.0";

// The text of the About box.
std::string AboutText();

// A typed letter a to z as upper case; every other character unchanged.
inline char UpperCase(char key) {
    return (key >= 'a' && key <= 'z') ? static_cast<char>(key - 'a' + 'A') : key;
}

class MainWindow {
  public:
    MainWindow(Station& station, platform::Form& form) : station_(station), form_(form) {}
    virtual ~MainWindow() = default;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Start-up runs on the first activation only.
    virtual void FormActivate();
    virtual void Timer1Timer();
    virtual void Timer2Timer();
    virtual void Timer3Timer();
    virtual void Button1Click();   // "Tx ON" / "Tx OFF"
    virtual void Button11Click();  // "CW ID"

    // Transmit text entry and macros.
    virtual void Button7Click();   // "CQ"
    virtual void Button8Click();   // "QRZ"
    virtual void Button10Click();  // "Macro1"
    virtual void Memo4KeyPress(char& key);
    virtual void Memo6KeyPress(char& key);
    virtual void Memo6DblClick();

    // Receive settings.
    virtual void TrackBar1Change();
    virtual void TrackBar2Change();
    virtual void TrackBar3Change();
    virtual void RadioGroup2Click();

    // Station setup panel.
    virtual void SetUp1Click();
    virtual void BitBtn1Click();  // OK
    virtual void BitBtn2Click();  // Cancel
    virtual void Memo3KeyPress(char& key);

    // Menu.
    virtual void Exit1Click();
    virtual void Help1Click();
    virtual void About1Click();

    Station& station() { return station_; }

  private:
    Station& station_;
    platform::Form& form_;
    bool activated_ = false;
};

}  // namespace tarnwic
