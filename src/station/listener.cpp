#include "station/listener.h"

#include <mutex>
#include <optional>

#include "rx/chain/receive_setup.h"
#include "station/capture.h"

namespace tarnwic {
namespace {

constexpr const char* kNoteStart = "tarnwic-cli listen: ";

}  // namespace

// The capture's messages ("Audio Input Device Failed") as notes.
class Listener::Messages final : public port::MessageBoxes {
  public:
    explicit Messages(std::ostream& notes) : notes_(notes) {}
    void Warning(std::string_view text, std::string_view) override { Note(text); }
    void Error(std::string_view text, std::string_view) override { Note(text); }
    void Information(std::string_view text, std::string_view) override { Note(text); }

  private:
    void Note(std::string_view text) {
        notes_ << kNoteStart << text << "; trying it again every 2 s" << std::endl;
    }
    std::ostream& notes_;
};

// The capture drain's switch, which it turns off while it works.
class Listener::Timer final : public port::Timer {
  public:
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }

  private:
    bool enabled_ = true;
};

Listener::Listener(port::SoundSystem& sound, const port::Clock& clock, std::filesystem::path folder,
                   std::ostream& out, std::ostream& notes)
    : clock_(clock),
      out_(out),
      notes_(notes),
      messages_(std::make_unique<Messages>(notes)),
      captureTimer_(std::make_unique<Timer>()),
      state_(MakeEngineState()),
      waterfall_(std::make_unique<port::Picture>(512, 20)),
      hellPrevious_(std::make_unique<port::Picture>(512, 48)),
      hellCurrent_(std::make_unique<port::Picture>(512, 48)),
      station_{*state_, {}, {}},
      pipeline_(std::make_unique<ReceivePipeline>(kReadTiming)),
      pageLog_(folder / kLogFolderName),
      record_(folder / kLogFolderName) {
    station_.controls.waterfall = waterfall_.get();
    station_.controls.hellPrevious = hellPrevious_.get();
    station_.controls.hellCurrent = hellCurrent_.get();
    station_.controls.captureTimer = captureTimer_.get();
    station_.services.messages = messages_.get();
    station_.services.sound = &sound;
    station_.services.clock = &clock;
    station_.services.workingFolder = std::move(folder);
    ReceiveDisplays displays{*waterfall_, *hellPrevious_, *hellCurrent_};
    PrepareReceiver(*state_, ReceiveSettings{}, displays);
    pipeline_->StartReading();
}

Listener::~Listener() {
    CloseCapture(station_);
}

void Listener::SetDiversity(bool on) {
    state_->CaptureStereoWanted = on ? 1 : 0;
    pipeline_->SetDiversity(on);
}

void Listener::Start() {
    EngineState& s = *state_;
    inputOpen_ = StartCapture(station_, s.SampleRate);
    if (inputOpen_) {
        notes_ << kNoteStart << "receiving from the sound input" << std::endl;
        NoteMonoInput();
        return;
    }
    notes_ << kNoteStart << "cannot open the sound input; trying it again every 2 s" << std::endl;
    s.CaptureLost = 1;
    s.CaptureRetryDueMs = clock_.NowSteadyMs() + 2000;
}

void Listener::Work() {
    EngineState& s = *state_;
    // The drain takes one finished buffer a call, as the window's timer does.
    for (uint32_t i = 0; i <= kCaptureBufferCount; ++i) {
        OnCaptureTimer(station_);
        std::lock_guard lock(s.CaptureQueueLock);
        if (s.CaptureQueueCount == 0) break;
    }
    const bool open = s.CaptureDevice != nullptr;
    if (open && !inputOpen_) notes_ << kNoteStart << "receiving again" << std::endl;
    inputOpen_ = open;
    NoteMonoInput();
    Receive();
}

void Listener::NoteMonoInput() {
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
    std::string error;
    while (ReceiveBlockWaiting(s)) {
        const int64_t now = clock_.NowUtcMs();
        const std::optional<BranchBlocks> branches = WaitingBranches(s);
        const auto& out =
            pipeline_->Receive(s, displays, choice, now, false, branches ? &*branches : nullptr);
        ++blocks_;
        const PathReading path = ReadPath(*pipeline_, now);
        text_.NotePath(path);
        if (reporting_ != nullptr) reporting_->NotePath(path);
        Characters(out.characters);
        if (out.lineFinished) Written(pageLog_.Add(pipeline_->FinishedLine(), error), error);
    }
    const PathReading path = ReadPath(*pipeline_, clock_.NowUtcMs());
    Written(record_.Note(path, error), error);
    if (reporting_ != nullptr) Report(path);
}

void Listener::Report(const PathReading& path) {
    reporting_->NoteRow(path, clock_.NowSteadyMs());
    const std::string note = reporting_->TakeNote();
    if (!note.empty()) notes_ << kNoteStart << note << std::endl;
}

void Listener::Characters(std::span<const StampedCharacter> characters) {
    if (reporting_ != nullptr) reporting_->Characters(characters);
    for (const StampedCharacter& c : characters)
        if (text_.Add(c)) PrintLine();
}

void Listener::PrintLine() {
    // A line read while no signal was there, from its first character to
    // its last, is the reader's guess in noise: not kept.
    const TextLine& line = text_.Line();
    if (!text_.PathAt(line.startUtcMs).present && !text_.PathAt(line.lastUtcMs).present) return;
    out_ << text_.Formatted() << std::endl;
    ++lines_;
    if (reporting_ != nullptr) reporting_->Line(line, text_.PathAt(line.lastUtcMs));
    std::string error;
    Written(record_.AddLine(text_.Formatted(), line.startUtcMs, error), error);
}

void Listener::Written(bool ok, const std::string& error) {
    const int64_t now = clock_.NowSteadyMs();
    if (!ok) {
        lastFailureMs_ = now;
        if (writeFailing_) return;
        writeFailing_ = true;
        notes_ << kNoteStart << error << "; receiving goes on, and the files are written again"
               << " once they can be" << std::endl;
    } else if (writeFailing_ && now - lastFailureMs_ >= kWritingAgainMs) {
        writeFailing_ = false;
        notes_ << kNoteStart << "the files are written again" << std::endl;
    }
}

void Listener::Stop() {
    EngineState& s = *state_;
    Work();
    CloseCapture(station_);
    {
        std::lock_guard lock(s.CaptureQueueLock);
        s.CaptureQueueCount = 0;
        s.CaptureQueue.fill(0);
    }
    Receive();
    Characters(pipeline_->Finish());
    if (text_.Finish()) PrintLine();
    ReceiveDisplays displays{*waterfall_, *hellPrevious_, *hellCurrent_};
    PageLine line{};
    std::string error;
    if (pipeline_->EndLineEarly(s, displays, clock_.NowUtcMs(), line))
        Written(pageLog_.Add(line, error), error);
    Written(record_.Finish(error), error);
    if (reporting_ != nullptr) reporting_->Finish(clock_.NowSteadyMs(), clock_.NowUtcMs());
}

}  // namespace tarnwic
