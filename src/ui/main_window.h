// The main window's handlers: the one door every window event comes through,
// for every front end. They work only through the Station (engine record,
// controls, services), so the Qt window and the headless one run the very
// same code. Handlers of other subsystems forward to their free functions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/station.h"
#include "port/form.h"
#include "station/audio_recording.h"
#include "station/input_watch.h"
#include "station/receive_pipeline.h"
#include "station/received_page.h"
#include "station/reception_record.h"
#include "station/repeat_watch.h"
#include "station/replay.h"
#include "ui/window_beacon.h"
#include "ui/window_reports.h"

namespace tarnwic {

using port::kWindowCaption;
inline constexpr const char* kHelpPage = "tarnwic3.htm";
// The project version CMake passes in.
inline constexpr const char* kProgramVersion = TARNWIC_VERSION;

// The text of the About box.
std::string AboutText();

// A typed letter a to z as upper case; every other character unchanged.
inline char UpperCase(char key) {
    return (key >= 'a' && key <= 'z') ? static_cast<char>(key - 'a' + 'A') : key;
}

class MainWindow : public port::FormEvents {
  public:
    MainWindow(Station& station, port::Form& form);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Start-up runs on the first activation only; afterStartUp then runs once.
    void OnActivate() override;
    void OnReceiveTimer() override;
    void OnRefillTimer() override;
    void OnCaptureTimer() override;
    void OnTxButton() override;  // "Tx ON" / "Tx OFF"
    void OnCwId() override;      // "CW ID"

    // Transmit text entry and macros.
    void OnCq() override;     // "CQ"
    void OnQrz() override;    // "QRZ"
    void OnMacro() override;  // "Macro1"
    void OnTransmitBufferKey(char& key) override;
    void OnOtherStationKey(char& key) override;
    void OnOtherStationDoubleClick() override;

    // Receive settings.
    void OnWaterfallSensitivity() override;
    void OnDisplaySensitivity() override;
    void OnSamplingPhase() override;
    void OnBandwidth() override;

    // Station setup panel.
    void OnSetup() override;
    void OnSetupOk() override;      // OK
    void OnSetupCancel() override;  // Cancel
    void OnCallsignKey(char& key) override;

    // Options menu.
    void OnAutomaticPhase() override;
    void OnMatchedReceiver() override;
    void OnDiversity() override;
    void OnReadText() override;
    void OnTextWindowClosed() override;
    void OnStackRepeats() override;
    void OnExpectedBeacon() override;
    void OnStackClear() override;
    void OnStackWindowClosed() override;

    // File menu: the received page, its log, recording and replay.
    void OnReceivedPage() override;
    void OnLogReceivedPage() override;
    void OnRecordAudio() override;
    void OnPlayRecording() override;
    void OnPageSaveAs() override;
    void OnPttMethod() override;  // "PTT Method..."
    void OnSoundDevices() override;
    void OnBeacon() override;     // "Beacon..."
    void OnReporting() override;  // "Reporting..."

    // Menu.
    void OnExit() override;
    void OnHelp() override;
    void OnAbout() override;

    Station& station() { return station_; }
    // Every finished Hell line since start-up.
    const ReceivedPage& page() const { return page_; }
    bool Recording() const { return recording_ != nullptr; }
    bool Replaying() const { return replay_ != nullptr; }
    const WindowBeacon& beacon() const { return *beacon_; }

    // Runs once, when the first activation's start-up has returned.
    std::function<void()> afterStartUp;

  private:
    // Sets the Options items and the PTT method from the settings file
    // (unchecked, and both serial lines together, when absent).
    void LoadOptions();
    // The receiver choices the Options items hold now.
    ReceiverChoice Receiver() const;
    // What follows every switch between receive and transmit, by Tx ON and
    // Tx OFF or by the beacon: the received stream broken, the recording told.
    void AfterSwitching();
    // Sets "Log Received Page" from the settings file (unchecked when absent).
    void LoadFileMenu();

    int64_t NowUtcMs() const;
    int64_t NowSteadyMs() const;
    // A finished line onto the page, into the record while logging.
    void AddPageLine(const PageLine& line);
    // While logging, the block's characters and the path's reading into the
    // record (ReceptionRecord), as the listener keeps them. Replays stay out
    // of it.
    void KeepRecord(std::span<const StampedCharacter> characters, const PathReading& path);
    // A row of the path record due: how the input was over its minute (as
    // the listener's rows say it), unless the window set it aside then.
    void NoteInput(PathReading& row);
    // Makes the record, or drops it, as "Log Received Page" says.
    void UseLog(bool on);
    // The record could not be written: logging goes off, with a message.
    void LogFailed();
    // Puts the line the display stands in onto the page as it is, so a
    // replay begins and ends on lines of its own.
    void EndLineEarly();
    void StartReplay(std::unique_ptr<Replay> replay);
    // Back to the live input: at the end of the recording, or on "Stop Replay".
    void EndReplay();
    void StopRecording();
    // A message about a file, in the caption the sound messages use.
    void FileWarning(const std::string& text);
    // Read Text switched on (a fresh reader, the window shown) or off.
    void StartReading();
    // Sets the receiver's diversity from its Options item (see OnDiversity),
    // and the sound input's channels with it: a live input open in the
    // other format opens again at once.
    void UseDiversity();
    // With diversity on and the live input open in one channel: says so,
    // once each time diversity is switched on.
    void NoteMonoInput();
    void StopReading();
    // Puts characters the reader decided into the "Received Text" window
    // and beside their lines on the page (a replay's into lines of its own),
    // after noting the path as the block left it (path, when given).
    void ShowText(std::span<const StampedCharacter> characters, const PathReading* path);
    // Ends the line the "Received Text" window is growing, with its final head.
    void FinishShownLine();
    // The end of Pipeline()'s stream: what its reader holds, decided and
    // shown, and the text line it stands in ended.
    void FinishReading();
    // The pipeline the waiting blocks go through: the replay's own during a
    // replay, otherwise the live one.
    ReceivePipeline& Pipeline() { return replayReading_ ? replayReading_->pipeline : pipeline_; }
    // The page's number for line of Pipeline().
    uint64_t PageLineNumber(uint64_t line) const {
        return line + (replayReading_ ? replayReading_->firstLine : liveFirstLine_);
    }
    // The receive tick's work on the oldest waiting block.
    void ReceiveWaitingBlock();
    ReceiveDisplays Displays();
    // Below a single pass: the stack and the expected beacon's search as
    // the Options items and the settings file have them (a fresh search,
    // the "Stacked Repeats" window shown while either is on), and each
    // block received live given to it, with what it found shown.
    void LoadRepeatSearch();
    void StartRepeatSearch();
    void FeedRepeatSearch(std::span<const int16_t, kBlockSamples> block);
    // Gives the sound system the devices remembered in the settings file,
    // the default for one that is no longer there (with one message).
    void LoadSoundDevices();
    // The reports to the network as the settings file has them (none when
    // off), and their end (what is waiting sent).
    void StartReporting();
    void StopReporting();
    // A received block's characters and path into the reports.
    void Report(std::span<const StampedCharacter> characters, const PathReading& path);

    Station& station_;
    port::Form& form_;
    bool activated_ = false;
    // Set while the program itself moves samplingPhase, so only the operator's
    // moves switch the automatic sampling phase off.
    bool movingPhase_ = false;
    // Every received block goes through it; it reads text while Read Text is on.
    ReceivePipeline pipeline_;

    ReceivedPage page_;
    std::unique_ptr<ReceptionRecord> record_;  // while logging
    // With record_: how the live input delivered over each minute of the
    // path record, and whether the window set it aside (transmitting, a
    // replay) since the last row.
    std::optional<InputWatch> inputWatch_;
    bool inputSetAside_ = false;
    TextLog shownText_;  // the lines the "Received Text" window shows
    std::unique_ptr<AudioRecording> recording_;
    std::unique_ptr<Replay> replay_;
    std::unique_ptr<ReplayReading> replayReading_;  // with replay_
    uint64_t liveFirstLine_ = 0;                    // the page's number for pipeline_'s first line
    port::SoundSystem* liveSound_ = nullptr;        // the real input's system, during a replay
    std::unique_ptr<WindowReports> reports_;
    // Whether the text window shows shownText_'s open line, and how many of
    // its characters.
    bool lineShown_ = false;
    size_t shownLength_ = 0;
    std::string shownHead_;  // the head the window shows for it
    // The mono input has been noted since diversity was last switched on.
    bool monoNoted_ = false;
    std::unique_ptr<WindowBeacon> beacon_;
    std::unique_ptr<RepeatWatch> repeat_;
    std::string expectText_;  // the expected beacon's text; empty: not sought
};

}  // namespace tarnwic
