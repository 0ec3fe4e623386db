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
    const auto& out = pipeline_.Receive(s, displays, choice, NowUtcMs(), replay_ != nullptr,
                                        branches ? &*branches : nullptr);
    port::Slider* slider = station_.controls.samplingPhase;
    if (choice.autoPhase && slider != nullptr && slider->Position() != s.SamplingPhase) {
        // The program moves the slider here, not the operator.
        movingPhase_ = true;
        slider->SetPosition(s.SamplingPhase);
        movingPhase_ = false;
    }
    timer.SetEnabled(true);
    const PathReading path = ReadPath(pipeline_, NowUtcMs());
    ShowText(out.characters, path);
    KeepRecord(out.characters, path);
    Report(out.characters, path);
    if (out.lineFinished) {
        AddPageLine(pipeline_.FinishedLine());
    } else if (out.painted > 0 && station_.services.pageWindow != nullptr) {
        station_.services.pageWindow->LinesChanged();  // the line in progress grew
    }
}

// The characters go into lines as the record's go (TextLog), each shown
// as it grows: a line appears with its first character other than a space,
// headed with its time and the path so far, and once it ends its head gives
// the path as its last character arrived, as the files do. Each character
// also goes beside the page line it was painted in.
void MainWindow::ShowText(std::span<const StampedCharacter> characters, const PathReading& path) {
    if (!pipeline_.Reading()) return;
    shownText_.NotePath(path);
    if (characters.empty()) return;
    port::TextWindow* window = station_.controls.textWindow;
    bool pageChanged = false;
    for (const StampedCharacter& c : characters) {
        pageChanged = page_.AddText(c.line, c.read.ch) || pageChanged;
        if (shownText_.Add(c)) {
            if (window != nullptr && lineShown_) window->SetHead(shownText_.Head());
            lineShown_ = false;
        }
        const TextLine& open = shownText_.Open();
        if (window == nullptr || open.text.empty()) continue;
        if (!lineShown_) {
            window->NewLine(shownText_.OpenHead());
            lineShown_ = true;
            shownLength_ = 0;
        }
        window->Append(std::string_view(open.text).substr(shownLength_));
        shownLength_ = open.text.size();
    }
    if (pageChanged && station_.services.pageWindow != nullptr)
        station_.services.pageWindow->LinesChanged();
}

}  // namespace tarnwic
