// The window's receive tick: one captured block through the station's
// receive pipeline, then what it gives onto the window: the automatic
// sampling phase onto its slider, read characters into the "Received Text"
// window and onto the page, finished lines onto the page and into the log;
// and the replay's pacing.
#include <mutex>
#include <optional>

#include "station/capture.h"
#include "ui/main_window.h"

namespace tarnwic {
namespace {

bool CaptureQueueEmpty(EngineState& s) {
    std::lock_guard lock(s.CaptureQueueLock);
    return s.CaptureQueueCount == 0;
}

}  // namespace

ReceiveDisplays MainWindow::Displays() {
    Controls& c = station_.controls;
    return {*c.waterfall, *c.hellPrevious, *c.hellCurrent};
}

void MainWindow::OnReceiveTimer() {
    beacon_->Tick();
    EngineState& s = station_.state;
    if (ReceiveBlockWaiting(s)) ReceiveWaitingBlock();
    if (!replay_) return;
    if (replay_->Ended() && CaptureQueueEmpty(s) && !ReceiveBlockWaiting(s)) {
        EndReplay();
    } else if (replay_->Fast()) {
        station_.services.wake();  // the next block at once, not at the next tick
    }
}

// The timer is off while the block is received, so the tick never overlaps
// itself.
void MainWindow::ReceiveWaitingBlock() {
    EngineState& s = station_.state;
    port::Timer& timer = *station_.controls.receiveTimer;
    timer.SetEnabled(false);
    const ReceiverChoice choice = Receiver();
    ReceiveDisplays displays = Displays();
    const std::optional<BranchBlocks> branches = WaitingBranches(s);
    if (repeat_) FeedRepeatSearch(s.CaptureRing[s.CaptureReadCount % kCaptureRingSlots]);
    if (inputWatch_ && !replay_)
        inputWatch_->Block(s.CaptureRing[s.CaptureReadCount % kCaptureRingSlots], NowSteadyMs());
    ReceivePipeline& pipeline = Pipeline();
    const int64_t now = replayReading_ ? replayReading_->NextArrivalMs() : NowUtcMs();
    const bool lineBegun = LineWatcher::LineBegun(s);
    const auto& out = pipeline.Receive(s, displays, choice, now, replay_ != nullptr,
                                       branches ? &*branches : nullptr);
    if (replayReading_) ++replayReading_->blocks;
    port::Slider* slider = station_.controls.samplingPhase;
    if (choice.autoPhase && slider != nullptr && slider->Position() != s.SamplingPhase) {
        // The program moves the slider here, not the operator.
        movingPhase_ = true;
        slider->SetPosition(s.SamplingPhase);
        movingPhase_ = false;
    }
    timer.SetEnabled(true);
    const PathReading path = ReadPath(pipeline, now);
    ShowText(out.characters, &path);
    KeepRecord(out.characters, path);
    Report(out.characters, path);
    if (out.lineFinished) {
        AddPageLine(replayReading_ ? replayReading_->OnPage(pipeline.FinishedLine(), NowUtcMs())
                                   : pipeline.FinishedLine());
    } else if (out.painted > 0 && station_.services.pageWindow != nullptr) {
        station_.services.pageWindow->LinesChanged();  // the line in progress grew
    }
    // A replayed line's painting began with this block: the first line, or
    // the one after a line finished.
    if (replayReading_ && LineWatcher::LineBegun(s) && (!lineBegun || out.lineFinished))
        replayReading_->lineStartUtcMs = NowUtcMs();
}

// The characters go into lines as the record's go (TextLog), each shown
// as it grows: a line appears with its first character heard other than a
// space, headed with its time and its figures so far, its head following
// them as the line grows, and once it ends it is shown as decided (as the
// files hold it: noise read after the signal left out, or the whole line
// taken away when it held nothing but noise). A replay's lines are its own,
// timed in the recording and marked REPLAY. Each character also goes beside
// the page line it was painted in.
void MainWindow::ShowText(std::span<const StampedCharacter> characters, const PathReading* path) {
    if (!Pipeline().Reading()) return;
    TextLog& text = replayReading_ ? replayReading_->text : shownText_;
    const std::string mark = replayReading_ ? "REPLAY " : "";
    if (path != nullptr) text.NotePath(*path);
    if (characters.empty()) return;
    port::TextWindow* window = station_.controls.textWindow;
    bool pageChanged = false;
    for (const StampedCharacter& c : characters) {
        pageChanged = page_.AddText(PageLineNumber(c.line), c.read.ch) || pageChanged;
        const bool ended = text.Add(c);
        const std::string& open = text.OpenText();
        if (window != nullptr && lineShown_ && (ended || open.size() < shownLength_)) {
            // The line shown ended: as decided, or gone when it was noise.
            if (ended)
                window->SetLine(mark + text.Formatted());
            else
                window->RemoveLine();
            lineShown_ = false;
        }
        if (window == nullptr || open.empty()) continue;
        const std::string head = mark + text.OpenHead();
        if (!lineShown_) {
            window->NewLine(head);
            lineShown_ = true;
            shownLength_ = 0;
        } else if (head != shownHead_) {
            window->SetHead(head);
        }
        shownHead_ = head;
        window->Append(std::string_view(open).substr(shownLength_));
        shownLength_ = open.size();
    }
    if (pageChanged && station_.services.pageWindow != nullptr)
        station_.services.pageWindow->LinesChanged();
}

void MainWindow::FinishReading() {
    if (!Pipeline().Reading()) return;
    const std::span<const StampedCharacter> characters = Pipeline().Finish();
    ShowText(characters, nullptr);
    // The live reader's last characters, decided as a replay begins, are kept too.
    if (!replayReading_) KeepRecord(characters, ReadPath(pipeline_, NowUtcMs()));
    FinishShownLine();
}

// The line shown, ended where the reading ends: as decided, as ShowText
// shows a line that ends (the noise read after the signal left out), or
// gone when it held nothing but noise.
void MainWindow::FinishShownLine() {
    TextLog& text = replayReading_ ? replayReading_->text : shownText_;
    port::TextWindow* window = station_.controls.textWindow;
    const bool ended = text.Finish();
    if (window != nullptr && lineShown_) {
        if (ended)
            window->SetLine((replayReading_ ? "REPLAY " : "") + text.Formatted());
        else
            window->RemoveLine();
    }
    lineShown_ = false;
}

}  // namespace tarnwic
