/*
 * Runs the receiver without a window: sound goes from the capture buffers through the ring to the
 * pipeline, and the decoded text and path readings go to the record, the output stream and, where
 * set, the reporting. Start opens the input, Work is then called again and again, and Stop takes
 * out what is still held and closes everything. Each Work moves finished buffers, checks the input
 * and decodes the waiting blocks. A failing input, recording or file is noted once and does not
 * stop reception.
 */
#include "station/listener.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "rx/chain/receive_setup.h"
#include "station/capture.h"
#include "station/repeat_report.h"

namespace tarnwic {
namespace {

constexpr const char* kNoteStart = "tarnwic-cli listen: ";

}  // namespace

Listener::Listener(port::SoundSystem& sound, const port::Clock& clock, std::filesystem::path folder,
                   std::ostream& out, std::ostream& notes)
    : clock_(clock),
      out_(out),
      notes_(notes),
      state_(MakeEngineState()),
      waterfall_(std::make_unique<port::Picture>(512, 20)),
      hellPrevious_(std::make_unique<port::Picture>(512, 48)),
      hellCurrent_(std::make_unique<port::Picture>(512, 48)),
      station_{*state_, {}, {}},
      pipeline_(std::make_unique<ReceivePipeline>(kReadTiming)),
      record_(folder / kLogFolderName),
      watch_(clock.NowSteadyMs()),
      folder_(folder) {
    station_.controls.waterfall = waterfall_.get();
    station_.controls.hellPrevious = hellPrevious_.get();
    station_.controls.hellCurrent = hellCurrent_.get();
    station_.services.sound = &sound;
    station_.services.clock = &clock;
    // Moved only now, because record_ and folder_ are made from folder in the initializers.
    station_.services.workingFolder = std::move(folder);
    ReceiveDisplays displays{*waterfall_, *hellPrevious_, *hellCurrent_};
    PrepareReceiver(*state_, ReceiveSettings{}, displays);
    pipeline_->StartReading();
}

Listener::~Listener() {
    // The device calls back with a pointer to the engine state, so it must be closed before the
    // members go. After Stop this does nothing.
    CloseCapture(station_);
}

void Listener::SetDiversity(bool on) {
    // StartCapture reads this only when it opens the input, so a change made while the input is
    // open waits for the next opening.
    state_->CaptureStereoWanted = on ? 1 : 0;
    pipeline_->SetDiversity(on);
}

void Listener::SetRecording(bool on) {
    audio_ = on ? std::make_unique<AudioDays>(folder_ / kAudioFolderName) : nullptr;
}

void Listener::SetKeepDays(int days, bool all) {
    keepDays_ = days;
    keepAll_ = all;
}

void Listener::RemoveOldFiles(int64_t utcMs) {
    // Whole UTC days since 1970, so the removal runs at most once a day: 172799999 ms is day 1 and
    // 172800000 ms is day 2. A negative keepDays_ turns it off.
    const int64_t day = utcMs / 86400000;
    if (keepDays_ < 0 || day == keptDay_) return;
    keptDay_ = day;
    const int removed = RemoveOldDays(folder_, keepDays_, keepAll_, utcMs);
    if (removed > 0)
        notes_ << kNoteStart << "removed " << removed << " day files older than " << keepDays_
               << " days" << std::endl;
}

void Listener::Record(std::span<const int16_t> block, int64_t utcMs) {
    if (!audio_) return;
    std::string error;
    if (audio_->Add(block, utcMs, error)) {
        // A success ends the failure only once there is a current file to name in the note.
        if (audioFailing_ && !audio_->Current().empty()) {
            audioFailing_ = false;
            notes_ << kNoteStart << "recording again into " << audio_->Current().string()
                   << std::endl;
        }
        return;
    }
    if (audioFailing_) return;
    audioFailing_ = true;
    notes_ << kNoteStart << error << "; the recording goes on in a new file in "
           << AudioDays::kRetryMs / 60000 << " minutes" << std::endl;
}

void Listener::Start() {
    EngineState& s = *state_;
    RemoveOldFiles(clock_.NowUtcMs());
    inputOpen_ = StartCapture(station_, s.SampleRate);
    if (inputOpen_) {
        notes_ << kNoteStart << "receiving from the sound input" << std::endl;
        NoteMonoInput();
        return;
    }
    notes_ << kNoteStart << "cannot open the sound input; trying it again every 2 s" << std::endl;
    // StartCapture leaves these alone when it fails. Setting them lets RetryLostCapture, reached
    // through DrainCapture, take over as for an input lost while running.
    s.CaptureLost = 1;
    s.CaptureRetryDueMs = clock_.NowSteadyMs() + 2000;
}

void Listener::Work() {
    EngineState& s = *state_;
    // The drain takes one finished buffer a turn: every buffer there is,
    // and one finishing meanwhile.
    for (uint32_t i = 0; i <= kCaptureBufferCount; ++i) {
        const CaptureTurn turn = DrainCapture(station_);
        if (turn == CaptureTurn::Failed)
            notes_ << kNoteStart << kCaptureFailedText << "; trying it again every 2 s"
                   << std::endl;
        // Idle means nothing is left to move, and after Failed the input is closed, so both end
        // the turns.
        if (turn != CaptureTurn::Moved) break;
    }
    // Read after the drain, which may have closed the input or opened it again; the change against
    // inputOpen_ is what gives the note.
    const bool open = s.CaptureDevice != nullptr;
    if (open && !inputOpen_) notes_ << kNoteStart << "receiving again" << std::endl;
    inputOpen_ = open;
    const std::string said = watch_.Check(clock_.NowSteadyMs(), open);
    if (!said.empty()) notes_ << kNoteStart << said << std::endl;
    NoteMonoInput();
    Receive();
}

void Listener::NoteMonoInput() {
    // Said once in the listener's life, though it is asked at every Work, because a reopened input
    // may come back in mono.
    if (monoNoted_ || !CaptureMonoForStereo(*state_)) return;
    monoNoted_ = true;
    notes_ << kNoteStart << kMonoDiversityText << std::endl;
}

void Listener::Receive() {
    EngineState& s = *state_;
    ReceiveDisplays displays{*waterfall_, *hellPrevious_, *hellCurrent_};
    // No display: the classic analysis, which only feeds the waterfall's
    // row, is left out.
    const ReceiverChoice choice{
        .matched = true, .autoPhase = true, .read = true, .waterfall = false};
    while (ReceiveBlockWaiting(s)) {
        // One time serves the recording, the search and the decoder, so that their entries for a
        // block agree.
        const int64_t now = clock_.NowUtcMs();
        const auto& block = s.CaptureRing[s.CaptureReadCount % kCaptureRingSlots];
        watch_.Block(block, clock_.NowSteadyMs());
        Record(block, now);
        // The block and its branches are found through CaptureReadCount, so they are fetched
        // before the pipeline takes the block.
        const std::optional<BranchBlocks> branches = WaitingBranches(s);
        if (repeat_) SearchBelowOnePass(s.CaptureRing[s.CaptureReadCount % kCaptureRingSlots], now);
        const auto& out =
            pipeline_->Receive(s, displays, choice, now, false, branches ? &*branches : nullptr);
        ++blocks_;
        const PathReading path = ReadPath(*pipeline_, now);
        Written(record_.Received(out.characters, path));
        if (reporting_ != nullptr) reporting_->Received(out.characters, path);
        PrintLines();
        if (out.lineFinished) Written(record_.AddPageLine(pipeline_->FinishedLine()));
    }
    PathReading path = ReadPath(*pipeline_, clock_.NowUtcMs());
    RemoveOldFiles(path.utcMs);
    // EndMinute clears its sums, so it runs only when a row is due, and before NotePath so that
    // the row carries the input's state. Report comes later and sees the same reading.
    if (record_.RowDue(path.utcMs)) watch_.EndMinute(path, clock_.NowSteadyMs());
    Written(record_.NotePath(path));
    if (reporting_ != nullptr) Report(path);
}

void Listener::Report(const PathReading& path) {
    reporting_->NoteRow(path, clock_.NowSteadyMs());
    const std::string note = reporting_->TakeNote();
    if (!note.empty()) notes_ << kNoteStart << note << std::endl;
}

void Listener::SetRepeatSearch(const RepeatSearchOptions& options) {
    if (!options.Any()) {
        repeat_.reset();
        return;
    }
    repeat_ = std::make_unique<RepeatWatch>(options);
    // Without an expected text there is no beacon to look for, so the records get no column for
    // it.
    if (options.expect.empty()) return;
    record_.KeepBeaconColumn();
    // Reaches the reporting only if it is already set when the search is chosen.
    if (reporting_ != nullptr) reporting_->KeepBeaconColumn();
}

void Listener::SearchBelowOnePass(std::span<const int16_t, kBlockSamples> block, int64_t nowUtcMs) {
    // repeat_ must be set; Receive checks it before calling.
    KeepFound(repeat_->Block(block, nowUtcMs));
}

void Listener::KeepFound(const RepeatWatch::Found& found) {
    // The lists in found run in parallel, one index for each stack or pass. newest must be set
    // whenever there are stack lines, and all of them are painted from it.
    for (size_t i = 0; i < found.stackLines.size(); ++i) {
        out_ << found.stackLines[i] << std::endl;
        Written(
            record_.AddStack(found.stackLines[i], found.stackUtcMs[i], PaintStack(*found.newest)));
    }
    for (size_t i = 0; i < found.passes.size(); ++i) {
        out_ << FormatPassLine(found.passUtcMs[i], found.passes[i], repeat_->Options().expect)
             << std::endl;
        Written(record_.AddPass(found.passRows[i], found.passUtcMs[i], found.passes[i].snrDb));
        if (reporting_ != nullptr)
            reporting_->BeaconFound(repeat_->Options().expect, found.passUtcMs[i],
                                    found.passes[i].snrDb, found.passes[i].offsetHz);
    }
}

void Listener::PrintLines() {
    for (const std::string& line : record_.LinesKept()) {
        out_ << line << std::endl;
        ++lines_;
    }
}

void Listener::Written(bool ok) {
    const int64_t now = clock_.NowSteadyMs();
    if (!ok) {
        // Each failure moves this time on, so the note of recovery needs a success at least
        // kWritingAgainMs after the last failure. Successes and failures that alternate therefore
        // give one note, not a stream of them.
        lastFailureMs_ = now;
        if (writeFailing_) return;
        writeFailing_ = true;
        notes_ << kNoteStart << record_.Error()
               << "; receiving goes on, and the files are written again"
               << " once they can be" << std::endl;
    } else if (writeFailing_ && now - lastFailureMs_ >= kWritingAgainMs) {
        writeFailing_ = false;
        notes_ << kNoteStart << "the files are written again" << std::endl;
    }
}

void Listener::Stop() {
    EngineState& s = *state_;
    // Moves the finished buffers into the ring while the device still has their memory.
    Work();
    CloseCapture(station_);
    {
        std::lock_guard lock(s.CaptureQueueLock);
        // Closing hands the remaining buffers back through CaptureCallback, which queues their
        // numbers. Their memory is released by then, so the numbers must not stay in the queue.
        s.CaptureQueueCount = 0;
        s.CaptureQueue.fill(0);
    }
    Receive();
    // The characters the pipeline still held go to the record and the reporting before either is
    // finished.
    const std::span<const StampedCharacter> last = pipeline_->Finish();
    Written(record_.AddCharacters(last));
    if (reporting_ != nullptr) reporting_->AddCharacters(last);
    PrintLines();
    ReceiveDisplays displays{*waterfall_, *hellPrevious_, *hellCurrent_};
    PageLine line{};
    if (pipeline_->EndLineEarly(s, displays, clock_.NowUtcMs(), line))
        Written(record_.AddPageLine(line));
    // The search may still hold stacks or passes, and these need the record open.
    if (repeat_) KeepFound(repeat_->Finish());
    Written(record_.Finish());
    // Again, for lines that became complete only with the record's Finish.
    PrintLines();
    if (audio_) audio_->Close();
    if (reporting_ != nullptr) reporting_->Finish(clock_.NowSteadyMs(), clock_.NowUtcMs());
}

}  // namespace tarnwic
