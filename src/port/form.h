// The main window itself, as far as its handlers need it, and the events a
// front end delivers to them. Every front end (the Qt form, the headless
// station) sends each event through FormEvents, and only through it, so the
// handlers' rules (start-up on the first activation only, a disabled button
// does nothing) live in one place.
#pragma once

namespace tarnwic::port {

class Form {
  public:
    virtual ~Form() = default;
    // Closes the main window, which ends the program.
    virtual void Close() = 0;
};

// One method for each event the window handles, named after the control and
// the event.
class FormEvents {
  public:
    virtual ~FormEvents() = default;

    // Every activation of the window; start-up runs on the first only.
    virtual void FormActivate() = 0;
    virtual void Timer1Timer() = 0;
    virtual void Timer2Timer() = 0;
    virtual void Timer3Timer() = 0;
    virtual void Button1Click() = 0;   // "Tx ON" / "Tx OFF"
    virtual void Button11Click() = 0;  // "CW ID"

    // Transmit text entry and macros.
    virtual void Button7Click() = 0;   // "CQ"
    virtual void Button8Click() = 0;   // "QRZ"
    virtual void Button10Click() = 0;  // "Macro1"
    virtual void Memo4KeyPress(char& key) = 0;
    virtual void Memo6KeyPress(char& key) = 0;
    virtual void Memo6DblClick() = 0;

    // Receive settings.
    virtual void TrackBar1Change() = 0;
    virtual void TrackBar2Change() = 0;
    virtual void TrackBar3Change() = 0;
    virtual void RadioGroup2Click() = 0;

    // Station setup panel.
    virtual void SetUp1Click() = 0;
    virtual void BitBtn1Click() = 0;  // OK
    virtual void BitBtn2Click() = 0;  // Cancel
    virtual void Memo3KeyPress(char& key) = 0;

    // Options menu: choices beyond the station file, remembered in the
    // settings file.
    virtual void AutomaticPhase1Click() = 0;
    virtual void MatchedReceiver1Click() = 0;
    virtual void ReadText1Click() = 0;
    // The operator closed the "Received Text" window.
    virtual void TextWindowClose() = 0;

    // File menu: the received page, its log, recording and replay.
    virtual void ReceivedPage1Click() = 0;     // "Received Page..."
    virtual void LogReceivedPage1Click() = 0;  // "Log Received Page", checkable
    virtual void RecordAudio1Click() = 0;      // "Record Audio..." / "Stop Recording"
    virtual void PlayRecording1Click() = 0;    // "Play Recording..." / "Stop Replay"
    virtual void PageSaveAsClick() = 0;        // the page window's "Save As..."
    virtual void PttMethod1Click() = 0;        // "PTT Method..."
    virtual void SoundDevices1Click() = 0;

    // Menu.
    virtual void Exit1Click() = 0;
    virtual void Help1Click() = 0;
    virtual void About1Click() = 0;
};

}  // namespace tarnwic::port
