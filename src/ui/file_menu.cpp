// The File menu's items above Exit: the received page and its window, the
// page's log, recording the sound input and replaying a recording through
// the receiver. The capture drain is wrapped here so that every captured
// block reaches the recording.
#include <mutex>

#include "rx/classic/receive_tick.h"
#include "station/capture.h"
#include "station/switching.h"
#include "ui/main_window.h"

namespace tarnwic {
namespace {

constexpr const char* kLogKey = "page/log";
constexpr const char* kRecordCaption = "Record Audio...";
constexpr const char* kStopRecordingCaption = "Stop Recording";
constexpr const char* kPlayCaption = "Play Recording...";
constexpr const char* kStopReplayCaption = "Stop Replay";

void ClearCaptureQueue(EngineState& s) {
    std::lock_guard lock(s.CaptureQueueLock);
    s.CaptureQueueCount = 0;
    s.CaptureQueue.fill(0);
}

// "2024-05-01-1200" for a file name.
std::string FileStamp(int64_t utcMs) {
    std::string time = UtcTime(utcMs).substr(0, 5);
    time.erase(2, 1);
    return UtcDate(utcMs) + "-" + time;
}

}  // namespace

int64_t MainWindow::NowUtcMs() const {
    return station_.services.clock != nullptr ? station_.services.clock->NowUtcMs() : 0;
}

int64_t MainWindow::NowSteadyMs() const {
    return station_.services.clock != nullptr ? station_.services.clock->NowSteadyMs() : 0;
}

void MainWindow::FileWarning(const std::string& text) {
    station_.services.messages->Warning(text, port::kCwProgramCaption);
}

void MainWindow::LoadFileMenu() {
    port::MenuItem* item = station_.controls.logReceivedPageItem;
    if (item == nullptr) return;
    const port::Settings* settings = station_.services.settings;
    item->SetChecked(settings != nullptr && settings->Flag(kLogKey, false));
    UseLog(item->Checked());
}

void MainWindow::UseLog(bool on) {
    if (on) {
        record_ =
            std::make_unique<ReceptionRecord>(station_.services.workingFolder / kLogFolderName);
        inputWatch_.emplace(NowSteadyMs());
        inputSetAside_ = false;
    } else {
        record_.reset();
        inputWatch_.reset();
    }
}

void MainWindow::OnCaptureTimer() {
    EngineState& s = station_.state;
    if (replay_) replay_->Pump(NowSteadyMs());
    const uint32_t before = s.CaptureWriteCount;
    tarnwic::OnCaptureTimer(station_);
    NoteMonoInput();
    if (recording_ && s.CaptureWriteCount != before) {
        const auto& block = s.CaptureRing[(s.CaptureWriteCount - 1) % kCaptureRingSlots];
        if (!recording_->Add(block)) {
            const std::string error = recording_->Error();
            StopRecording();
            FileWarning(error + "\nThe recording has stopped; the file holds what was written.");
        }
    }
}

void MainWindow::OnTxButton() {
    tarnwic::OnTxButton(station_);
    AfterSwitching();
    beacon_->AfterTxButton();
}

void MainWindow::AfterSwitching() {
    // Either way the received stream breaks, and its timing is unknown after.
    pipeline_.StreamBroke();
    const bool transmitting = station_.state.Transmitting.load() == 1;
    if (transmitting) pipeline_.NoteTransmission(station_.state, NowUtcMs());
    inputSetAside_ = inputSetAside_ || transmitting;
    if (station_.controls.playRecordingItem != nullptr)
        station_.controls.playRecordingItem->SetEnabled(!transmitting);
    if (recording_) {
        if (transmitting)
            recording_->NoteTransmitting(NowUtcMs());
        else
            recording_->NoteReceiving(NowUtcMs());
    }
}

void MainWindow::AddPageLine(const PageLine& line) {
    page_.Add(line);
    if (station_.services.pageWindow != nullptr) station_.services.pageWindow->LinesChanged();
    // The log holds what came off the air; a replay's lines are on the page only.
    if (!record_ || line.replayed) return;
    if (!record_->AddPageLine(line)) LogFailed();
}

void MainWindow::KeepRecord(std::span<const StampedCharacter> characters, const PathReading& path) {
    if (!record_ || replay_) return;
    PathReading row = path;
    if (record_->RowDue(path.utcMs)) NoteInput(row);
    if (!record_->Received(characters, path) || !record_->NotePath(row)) LogFailed();
}

void MainWindow::NoteInput(PathReading& row) {
    if (!inputWatch_) return;
    PathReading watched = row;
    inputWatch_->EndMinute(watched, NowSteadyMs());
    // Its input closed while transmitting, or fed by a replay, the minute
    // says nothing of the input.
    if (!inputSetAside_) row = watched;
    inputSetAside_ = station_.state.Transmitting.load() == 1;
}

void MainWindow::LogFailed() {
    const std::string error = record_->Error();
    record_.reset();
    inputWatch_.reset();
    if (station_.controls.logReceivedPageItem != nullptr)
        station_.controls.logReceivedPageItem->SetChecked(false);
    if (station_.services.settings != nullptr) station_.services.settings->SetFlag(kLogKey, false);
    FileWarning(error + "\nLogging of the received page is now off.");
}

void MainWindow::EndLineEarly() {
    PageLine line{};
    ReceiveDisplays displays = Displays();
    const int64_t now = replayReading_ ? replayReading_->NextArrivalMs() : NowUtcMs();
    if (!Pipeline().EndLineEarly(station_.state, displays, now, line)) return;
    AddPageLine(replayReading_ ? replayReading_->OnPage(line, NowUtcMs()) : line);
}

void MainWindow::OnReceivedPage() {
    if (station_.services.pageWindow != nullptr) station_.services.pageWindow->Show(page_);
}

void MainWindow::OnPageSaveAs() {
    if (station_.services.files == nullptr) return;
    const auto path = station_.services.files->SaveFile(
        "Save Received Page", "received-page-" + FileStamp(NowUtcMs()) + ".png",
        "PNG pictures (*.png)");
    if (!path) return;
    std::string error;
    if (!page_.SavePng(*path, error)) FileWarning(error);
}

void MainWindow::OnLogReceivedPage() {
    port::MenuItem* item = station_.controls.logReceivedPageItem;
    const bool on = item->Checked();
    if (station_.services.settings != nullptr) station_.services.settings->SetFlag(kLogKey, on);
    UseLog(on);
}

void MainWindow::OnRecordAudio() {
    if (recording_) {
        StopRecording();
        return;
    }
    if (station_.services.files == nullptr) return;
    const auto path = station_.services.files->SaveFile(
        "Record Audio", "recording-" + FileStamp(NowUtcMs()) + ".wav", "WAV recordings (*.wav)");
    if (!path) return;
    std::string error;
    auto recording = AudioRecording::Start(*path, NowUtcMs(), error);
    if (!recording) {
        FileWarning(error);
        return;
    }
    recording_ = std::move(recording);
    if (station_.state.Transmitting.load() == 1) recording_->NoteTransmitting(NowUtcMs());
    if (replay_) recording_->NoteReplay(NowUtcMs(), replay_->Path());
    station_.controls.recordAudioItem->SetCaption(kStopRecordingCaption);
}

void MainWindow::StopRecording() {
    recording_->Stop(NowUtcMs());
    recording_.reset();
    station_.controls.recordAudioItem->SetCaption(kRecordCaption);
}

void MainWindow::OnPlayRecording() {
    if (replay_) {
        EndReplay();
        return;
    }
    if (station_.state.Transmitting.load() == 1 || station_.services.files == nullptr) return;
    const auto choice = station_.services.files->ChooseRecording();
    if (!choice) return;
    std::string error;
    auto replay = Replay::Open(choice->path, choice->fast, error);
    if (!replay) {
        FileWarning(error);
        return;
    }
    StartReplay(std::move(replay));
}

// The live input closes and the blocks it already delivered are received,
// what its reader holds is decided and its text line ends; the display
// finishes its line and forgets the live history, and the recording goes
// through a receiver of its own (ReplayReading), so it is painted and read
// exactly as the decoder paints and reads it; then the recording opens as
// the input.
void MainWindow::StartReplay(std::unique_ptr<Replay> replay) {
    EngineState& s = station_.state;
    Controls& c = station_.controls;
    CloseCapture(station_);
    ClearCaptureQueue(s);
    while (ReceiveBlockWaiting(s)) OnReceiveTimer();
    EndLineEarly();
    FinishReading();
    s.AnalysisBuffer.fill(0);
    pipeline_.StreamBroke();  // the live input's timing is unknown after the replay

    replayReading_ = std::make_unique<ReplayReading>(PageLineNumber(pipeline_.LinesFinished()));
    if (pipeline_.Reading()) replayReading_->pipeline.StartReading();
    inputSetAside_ = true;
    replay_ = std::move(replay);
    liveSound_ = station_.services.sound;
    station_.services.sound = replay_.get();
    c.txButton->SetEnabled(false);
    c.cwIdButton->SetEnabled(false);
    c.playRecordingItem->SetCaption(kStopReplayCaption);
    if (recording_) recording_->NoteReplay(NowUtcMs(), replay_->Path());
    replay_->SetWake(station_.services.wake);  // in real time it wakes the timers for each block
    OpenCapture(station_, s.SampleRate);
    if (replay_->Fast()) {
        // Hundreds of elements a second: the line is shown with the window's
        // next repaint rather than after every element.
        c.hellCurrent->deferRepaints = true;
        station_.services.wake();
    }
}

// Blocks of the recording not yet received (the operator stopped it) are
// dropped; the replay's last line goes onto the page as it stands, with the
// text read to the end of what was received, and the live input opens
// again on a fresh line.
void MainWindow::EndReplay() {
    EngineState& s = station_.state;
    Controls& c = station_.controls;
    CloseCapture(station_);
    ClearCaptureQueue(s);
    s.CaptureReadCount = s.CaptureWriteCount;
    EndLineEarly();
    FinishReading();
    s.AnalysisBuffer.fill(0);
    pipeline_.StreamBroke();
    liveFirstLine_ =
        PageLineNumber(replayReading_->pipeline.LinesFinished()) - pipeline_.LinesFinished();
    replayReading_.reset();

    station_.services.sound = liveSound_;
    liveSound_ = nullptr;
    replay_.reset();
    c.hellCurrent->deferRepaints = false;
    c.playRecordingItem->SetCaption(kPlayCaption);
    c.txButton->SetEnabled(true);
    if (recording_) recording_->NoteLiveInput(NowUtcMs());
    OpenCapture(station_, s.SampleRate);
}

}  // namespace tarnwic
