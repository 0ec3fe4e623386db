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
    virtual void OnActivate() = 0;
    virtual void OnReceiveTimer() = 0;
    virtual void OnRefillTimer() = 0;
    virtual void OnCaptureTimer() = 0;
    virtual void OnTxButton() = 0;  // "Tx ON" / "Tx OFF"
    virtual void OnCwId() = 0;      // "CW ID"

    // Transmit text entry and macros.
    virtual void OnCq() = 0;     // "CQ"
    virtual void OnQrz() = 0;    // "QRZ"
    virtual void OnMacro() = 0;  // "Macro1"
    virtual void OnTransmitBufferKey(char& key) = 0;
    virtual void OnOtherStationKey(char& key) = 0;
    virtual void OnOtherStationDoubleClick() = 0;

    // Receive settings.
    virtual void OnWaterfallSensitivity() = 0;
    virtual void OnDisplaySensitivity() = 0;
    virtual void OnSamplingPhase() = 0;
    virtual void OnBandwidth() = 0;

    // Station setup panel.
    virtual void OnSetup() = 0;
    virtual void OnSetupOk() = 0;      // OK
    virtual void OnSetupCancel() = 0;  // Cancel
    virtual void OnCallsignKey(char& key) = 0;

    // Options menu: choices beyond the station file, remembered in the
    // settings file.
    virtual void OnAutomaticPhase() = 0;
    virtual void OnMatchedReceiver() = 0;
    virtual void OnDiversity() = 0;  // "Diversity Reception (Left and Right)"
    virtual void OnReadText() = 0;
    // The operator closed the "Received Text" window.
    virtual void OnTextWindowClosed() = 0;
    // Below a single pass: "Stack Repeats", checkable; "Expected Beacon...";
    // the "Stacked Repeats" window's Clear and its closing.
    virtual void OnStackRepeats() = 0;
    virtual void OnExpectedBeacon() = 0;
    virtual void OnStackClear() = 0;
    virtual void OnStackWindowClosed() = 0;

    // File menu: the received page, its log, recording and replay.
    virtual void OnReceivedPage() = 0;     // "Received Page..."
    virtual void OnLogReceivedPage() = 0;  // "Log Received Page", checkable
    virtual void OnRecordAudio() = 0;      // "Record Audio..." / "Stop Recording"
    virtual void OnPlayRecording() = 0;    // "Play Recording..." / "Stop Replay"
    virtual void OnPageSaveAs() = 0;       // the page window's "Save As..."
    virtual void OnPttMethod() = 0;        // "PTT Method..."
    virtual void OnSoundDevices() = 0;

    // Menu.
    virtual void OnExit() = 0;
    virtual void OnHelp() = 0;
    virtual void OnAbout() = 0;
};

}  // namespace tarnwic::port
