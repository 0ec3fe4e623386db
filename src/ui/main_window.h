// The main window's handlers: the one door every window event comes through,
// for every front end. They work only through the Station (engine record,
// controls, services), so the Qt window and the headless one run the very
// same code. Handlers of other subsystems forward to their free functions.
#pragma once

#include <functional>
#include <string>

#include "core/station.h"
#include "port/form.h"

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

class MainWindow : public port::FormEvents {
  public:
    MainWindow(Station& station, port::Form& form) : station_(station), form_(form) {}
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Start-up runs on the first activation only; afterStartUp then runs once.
    void FormActivate() override;
    void Timer1Timer() override;
    void Timer2Timer() override;
    void Timer3Timer() override;
    void Button1Click() override;   // "Tx ON" / "Tx OFF"
    void Button11Click() override;  // "CW ID"

    // Transmit text entry and macros.
    void Button7Click() override;   // "CQ"
    void Button8Click() override;   // "QRZ"
    void Button10Click() override;  // "Macro1"
    void Memo4KeyPress(char& key) override;
    void Memo6KeyPress(char& key) override;
    void Memo6DblClick() override;

    // Receive settings.
    void TrackBar1Change() override;
    void TrackBar2Change() override;
    void TrackBar3Change() override;
    void RadioGroup2Click() override;

    // Station setup panel.
    void SetUp1Click() override;
    void BitBtn1Click() override;  // OK
    void BitBtn2Click() override;  // Cancel
    void Memo3KeyPress(char& key) override;

    // Options menu.
    void AutomaticPhase1Click() override;
    void MatchedReceiver1Click() override;
    void SoundDevices1Click() override;

    // Menu.
    void Exit1Click() override;
    void Help1Click() override;
    void About1Click() override;

    Station& station() { return station_; }

    // Runs once, when the first activation's start-up has returned.
    std::function<void()> afterStartUp;

  private:
    // Sets the Options items from the settings file (unchecked when absent).
    void LoadOptions();
    // Gives the sound system the devices remembered in the settings file,
    // the default for one that is no longer there (with one message).
    void LoadSoundDevices();

    Station& station_;
    port::Form& form_;
    bool activated_ = false;
    // Set while the program itself moves TrackBar3, so only the operator's
    // moves switch the automatic sampling phase off.
    bool movingPhase_ = false;
};

}  // namespace tarnwic
