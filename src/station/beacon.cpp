#include "station/beacon.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "core/station_file.h"
#include "station/ptt.h"
#include "station/received_page.h"
#include "tx/cw_id.h"
#include "tx/playback.h"
#include "tx/tone_tables.h"

namespace tarnwic {
namespace {

constexpr const char* kNoteStart = "tarnwic-cli beacon: ";
// How long Work may wait while a frame plays; each buffer's end wakes it.
constexpr int64_t kPlayingBackstopMs = 1000;
// How long it may wait between frames: the time of day is looked at again.
constexpr int64_t kIdleBackstopMs = 60000;

template <size_t N>
void SetText(std::array<char, N>& field, std::string_view text) {
    std::fill(field.begin(), field.end(), '\0');
    text.copy(field.data(), std::min(text.size(), N - 1));
}

}  // namespace

// The PTT's and the output's messages as notes; the last is kept, so that
// Start can tell what went wrong.
class Beacon::Messages final : public port::MessageBoxes {
  public:
    explicit Messages(std::ostream& notes) : notes_(notes) {}
    void Warning(std::string_view text, std::string_view) override { Note(text); }
    void Error(std::string_view text, std::string_view) override { Note(text); }
    void Information(std::string_view text, std::string_view) override { Note(text); }
    uint64_t count = 0;

  private:
    void Note(std::string_view text) {
        ++count;
        std::string line(text);
        std::replace(line.begin(), line.end(), '\n', ' ');
        notes_ << kNoteStart << line << std::endl;
    }
    std::ostream& notes_;
};

// The refill's switch, which the playback turns off while it works.
class Beacon::Timer final : public port::Timer {
  public:
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }

  private:
    bool enabled_ = false;
};

Beacon::Beacon(const port::Services& devices, std::filesystem::path folder, std::ostream& out,
               std::ostream& notes)
    : out_(out),
      notes_(notes),
      messages_(std::make_unique<Messages>(notes)),
      refillTimer_(std::make_unique<Timer>()),
      state_(MakeEngineState()),
      station_{*state_, {}, devices},
      sent_(folder / kSentFolderName) {
    station_.controls.refillTimer = refillTimer_.get();
    station_.services.messages = messages_.get();
    station_.services.workingFolder = std::move(folder);
}

Beacon::~Beacon() {
    Stop("the beacon ended");
}

Beacon::Started Beacon::Start(const BeaconPlan& plan) {
    EngineState& s = *state_;
    std::error_code ec;
    const bool stationFile =
        std::filesystem::exists(station_.services.workingFolder / kStationFileName, ec);
    if (stationFile) LoadStationFile(station_);
    text_ = {TypedText(plan.text),
             plan.callsign.empty() ? std::string(s.Callsign.data()) : TypedText(plan.callsign),
             plan.carrierSeconds};
    periodMs_ = int64_t{plan.periodMinutes} * 60000;
    if (plan.periodMinutes < 1 || plan.periodMinutes > kLongestPeriodMinutes) {
        notes_ << kNoteStart << "the period must be 1 to " << kLongestPeriodMinutes << " minutes\n";
        return Started::Refused;
    }
    if (const std::string problem = FrameProblem(text_, periodMs_); !problem.empty()) {
        notes_ << kNoteStart << problem << std::endl;
        return Started::Refused;
    }
    lengthMs_ = FrameLengthMs(text_);
    s.SampleRate = kSampleRate;
    BuildToneTables(s);
    BuildCwRamp(s);
    s.PttMethod = plan.ptt;
    if (!plan.pttPort.empty()) SetText(s.PttPortName, plan.pttPort);
    if (!stationFile && plan.pttPort.empty()) SetText(s.PttPortName, "NONE");
    if (!OpenDevices()) return Started::NoDevice;
    nextUtcMs_ = NextFrameStartUtcMs(station_.services.clock->NowUtcMs(), periodMs_);
    notes_ << kNoteStart << "a frame of " << (lengthMs_ + 999) / 1000 << " s every "
           << plan.periodMinutes << " min, the first at " << UtcDate(nextUtcMs_) << " "
           << UtcTime(nextUtcMs_) << " UTC" << std::endl;
    return Started::Running;
}

// The PTT port or the rig held from now on, as the window holds them from
// its start-up; the output opened once and closed again, so that a beacon
// that could never sound says so at once rather than at its first frame.
bool Beacon::OpenDevices() {
    EngineState& s = *state_;
    const uint64_t before = messages_->count;
    const bool cat = s.PttMethod.kind == port::PttMethod::Kind::Cat;
    const bool none = std::string_view(s.PttPortName.data()) == "NONE";
    if (cat) {
        OpenPttRig(station_);
    } else if (!none) {
        OpenPttPort(station_);
    }
    if (messages_->count != before) {
        notes_ << kNoteStart << "cannot key the transmitter; not starting" << std::endl;
        return false;
    }
    if (!cat && none)
        notes_ << kNoteStart << "PTT port NONE: the transmitter is not keyed by this program"
               << std::endl;
    const port::WaveFormat format{1, 1, kSampleRate, 2 * kSampleRate, 2, 16};
    if (station_.services.sound == nullptr ||
        !station_.services.sound->OpenOutput(format, PlaybackCallback, &s)) {
        notes_ << kNoteStart << "cannot open the sound output; not starting" << std::endl;
        return false;
    }
    return true;
}

void Beacon::Work() {
    const port::Clock& clock = *station_.services.clock;
    if (onAir_) {
        // Both buffers may have come back since the last call.
        BeaconFrame::Progress progress = frame_->Refill(station_);
        if (progress == BeaconFrame::Progress::Playing) progress = frame_->Refill(station_);
        switch (progress) {
            case BeaconFrame::Progress::Played:
                EndFrame({});
                return;
            case BeaconFrame::Progress::OutputLost:
                EndFrame("the sound output failed");
                return;
            case BeaconFrame::Progress::Playing:
                break;
        }
        if (clock.NowSteadyMs() >= deadlineSteadyMs_) EndFrame("ran 5 s past its end");
        return;
    }
    const int64_t now = clock.NowUtcMs();
    if (now < nextUtcMs_ - (frame_ ? 0 : kOpenAheadMs)) return;
    if (now - nextUtcMs_ > kLateStartMs) {
        notes_ << kNoteStart << "the frame of " << UtcTime(nextUtcMs_)
               << " UTC is left out: it could not start in time" << std::endl;
        CloseAhead();
        nextUtcMs_ = NextFrameStartUtcMs(now + 1, periodMs_);
        return;
    }
    if (!frame_) {
        OpenAhead();
    } else if (now >= nextUtcMs_) {
        StartFrame();
    }
}

int64_t Beacon::MsUntilDue() const {
    const port::Clock& clock = *station_.services.clock;
    if (onAir_)
        return std::clamp<int64_t>(deadlineSteadyMs_ - clock.NowSteadyMs(), 0, kPlayingBackstopMs);
    const int64_t due = nextUtcMs_ - (frame_ ? 0 : kOpenAheadMs);
    return std::clamp<int64_t>(due - clock.NowUtcMs(), 0, kIdleBackstopMs);
}

// Shortly before the frame's instant: its identifier built and the output
// opened with nothing queued, so that opening it (a round trip to the sound
// server, some tens of milliseconds) does not delay the frame.
void Beacon::OpenAhead() {
    EngineState& s = *state_;
    frame_.emplace(s, text_);
    if (OpenPlaybackDevice(station_, s.SampleRate)) return;
    frame_.reset();
    frameStartUtcMs_ = nextUtcMs_;
    nextUtcMs_ += periodMs_;
    ++frames_;
    Record(frameStartUtcMs_, frameStartUtcMs_, "the sound output cannot be opened");
}

void Beacon::CloseAhead() {
    if (onAir_ || !frame_) return;
    ClosePlayback(station_);
    frame_.reset();
}

// As Tx ON starts a transmit period: the output's two silent buffers
// queued, then the transmitter keyed, last.
void Beacon::StartFrame() {
    EngineState& s = *state_;
    frameStartUtcMs_ = nextUtcMs_;
    nextUtcMs_ += periodMs_;
    onAir_ = true;
    deadlineSteadyMs_ = station_.services.clock->NowSteadyMs() + lengthMs_ + kFrameOverrunMs;
    s.Transmitting.store(1);
    PrimePlayback(station_);
    RaisePttLines(station_);
    if (PttKeyingFailed(s)) EndFrame("the rig does not answer");
}

// As Tx OFF ends one: the output closed, then the transmitter released, last.
void Beacon::EndFrame(std::string_view why) {
    EngineState& s = *state_;
    s.Transmitting.store(0);
    ClosePlayback(station_);
    DropPttLines(station_);
    frame_.reset();
    onAir_ = false;
    ++frames_;
    const int64_t now = station_.services.clock->NowUtcMs();
    Record(frameStartUtcMs_, now, why);
    if (nextUtcMs_ <= now) nextUtcMs_ = NextFrameStartUtcMs(now + 1, periodMs_);
}

void Beacon::Record(int64_t startUtcMs, int64_t endUtcMs, std::string_view why) {
    const std::string line = FormatSentLine(startUtcMs, endUtcMs, text_.text, why);
    out_ << line << std::endl;
    std::string error;
    if (!sent_.Add(line, startUtcMs, error))
        notes_ << kNoteStart << error << "; the beacon goes on" << std::endl;
}

void Beacon::Stop(std::string_view why) {
    if (onAir_) EndFrame(why);
    CloseAhead();
    ReleasePtt(station_);
}

}  // namespace tarnwic
