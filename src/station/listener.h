// The unattended listener: receives from the sound input through the
// station's receive pipeline (the matched receiver with automatic phase,
// and the text reader) with no window, and keeps what it receives in the
// "received" folder of its working folder (ReceptionRecord: the page log,
// the text lines and the path record, as the window keeps them). Each text
// line the record keeps goes to out as it is decided, in the form of the
// text file; what the listener has to say of its input and its files goes to
// notes.
//
// The front end owns the sound system and the clock, and calls Work
// whenever a sound buffer may have finished (and at least every second or
// so, for the retries of a lost input). Everything runs on that one thread.
//
// The sound input is the capture of the window (station/capture, drained
// here by DrainCapture, with no timer), in stereo with diversity reception:
// eight buffers drained into the capture ring, a stream that fails closed
// and tried again every two seconds. An input that cannot be opened at the
// start is tried again the same way, so a listener started before its sound
// server or sound card is there begins receiving once they are.
//
// A file that cannot be written (a full disk) gives one note; reception goes
// on, every file is tried again at its next addition, and a note says when
// they are written again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>

#include "core/station.h"
#include "port/clock.h"
#include "port/sound.h"
#include "station/audio_days.h"
#include "station/input_watch.h"
#include "station/receive_pipeline.h"
#include "station/reception_record.h"
#include "station/repeat_watch.h"
#include "station/reporting.h"

namespace tarnwic {

class Listener {
  public:
    // The text reader takes each element as measured again a minute later
    // (see ReceivePipeline::ReadTiming): nobody watches the text as it
    // comes, and the start of a text after idle columns (a beacon's call)
    // then reads as well as the rest. Lines are decided about a minute and
    // a half after their first character began to arrive.
    static constexpr auto kReadTiming = ReceivePipeline::ReadTiming::MeasuredAgain;
    static constexpr int64_t kWritingAgainMs = 10 * 60000;

    // folder is the working folder: the files go into its "received" folder.
    Listener(port::SoundSystem& sound, const port::Clock& clock, std::filesystem::path folder,
             std::ostream& out, std::ostream& notes);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Diversity reception (before Start): the input in stereo, its left
    // and right channels two receivers combined. A mono input is noted once
    // and received alone.
    void SetDiversity(bool on);
    // Keeps the input in FLAC day files (AudioDays), before Start.
    void SetRecording(bool on);
    // Removes day files older than days (RemoveOldDays) at the start and at
    // each change of the UTC day; before Start.
    void SetKeepDays(int days, bool all);
    // Reports to the network (before Start; none by default): what the
    // record takes, the reporting takes too.
    void SetReporting(Reporting* reporting) { reporting_ = reporting; }
    // Below a single pass (before Start): a beacon's repeats stacked, an
    // expected text sought (RepeatWatch). Each stack line and each pass
    // goes to out as it is found and into the day files (ReceiveRecord),
    // a pass's SNR into the path record's beacon column.
    void SetRepeatSearch(const RepeatSearchOptions& options);
    // Opens the input and starts receiving.
    void Start();
    // Everything due: the finished buffers into the capture ring (or a
    // lost input tried again), every waiting block through the pipeline,
    // lines decided, the page log and the record added to.
    void Work();
    // The end: the input closed, the blocks it delivered received, what the
    // reader holds decided, the open text line and page line ended, the
    // path picture drawn.
    void Stop();

    const ReceivePipeline& pipeline() const { return *pipeline_; }
    uint64_t BlocksReceived() const { return blocks_; }
    uint64_t LinesPrinted() const { return lines_; }

  private:
    void Receive();
    void SearchBelowOnePass(std::span<const int16_t, kBlockSamples> block, int64_t nowUtcMs);
    void KeepFound(const RepeatWatch::Found& found);
    // The input open in mono with diversity on: noted once.
    void NoteMonoInput();
    // Prints the lines the record kept in its last call.
    void PrintLines();
    // The path noted in the record noted in the reports too, and their notes.
    void Report(const PathReading& path);
    // Reports a file that could not be written (the record's Error), once; and, once every file
    // has been written for kWritingAgainMs (a disk that is nearly full takes
    // some additions and not others), that they are written again.
    void Written(bool ok);
    // The block about to be received, into the day's recording.
    void Record(std::span<const int16_t> block, int64_t utcMs);
    // The old day files removed, when asked for, once each UTC day.
    void RemoveOldFiles(int64_t utcMs);

    const port::Clock& clock_;
    std::ostream& out_;
    std::ostream& notes_;
    std::unique_ptr<EngineState> state_;
    std::unique_ptr<port::Picture> waterfall_, hellPrevious_, hellCurrent_;
    Station station_;
    std::unique_ptr<ReceivePipeline> pipeline_;
    ReceptionRecord record_;
    InputWatch watch_;
    std::filesystem::path folder_;
    std::unique_ptr<AudioDays> audio_;
    bool audioFailing_ = false;
    int keepDays_ = -1;  // -1: every file kept
    bool keepAll_ = false;
    int64_t keptDay_ = INT64_MIN;
    Reporting* reporting_ = nullptr;
    bool writeFailing_ = false;
    int64_t lastFailureMs_ = 0;
    bool inputOpen_ = false;
    bool monoNoted_ = false;
    uint64_t blocks_ = 0;
    uint64_t lines_ = 0;
    std::unique_ptr<RepeatWatch> repeat_;
};

}  // namespace tarnwic
