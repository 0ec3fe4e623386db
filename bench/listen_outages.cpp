// Six hours of an unattended listener, compressed: on the headless sound and
// the virtual clock, noise throughout, a beacon every ten minutes at levels
// from -10 to -24 dB in 2500 Hz and offsets to +-300 Hz, the sound server
// lost twice for 40 s, and the disk full for 20 minutes. What the listener
// heard is kept as a recording and read again by `tarnwic-cli decode
// --text`. Prints, for every beacon, the line printed for it live (or none)
// and the line decode read; how many of the beacons decode reads were
// printed live with the call and a head within 2 dB of the level sent; the
// lines printed on noise alone; the path record's rows against the minutes,
// the lost ones; whether the text file holds every line printed; the wall
// time.
// Usage: tarnwic_listen_outages [KEEP_DIR]   (KEEP_DIR: the recording and
// decode's files are kept there; exit status 1 when a line or row is lost,
// a beacon decode reads is not printed live, or a line is printed on noise)
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/headless/clock.h"
#include "adapters/headless/sound.h"
#include "media/wav_file.h"
#include "station/listener.h"
#include "station/path_row.h"
#include "support/gaussian_noise.h"
#include "support/hell_channel.h"
#include "support/hell_transmissions.h"
#include "support/small_filesystem.h"

namespace {

using namespace tarnwic;
using namespace tarnwic::testing;
constexpr int64_t kMinute = 60000;
constexpr int64_t kHours = 6;
constexpr int64_t kStartUtc = 1735689600000 + 6 * 3600000;  // 2025-01-01 06:00 UTC

struct Beacon {
    int64_t startMs;
    double snrDb;
    double offsetHz;
};

// Noise at the level of a -10 dB signal of amplitude 8000, and the beacon on
// the air at its own amplitude.
class Air {
  public:
    explicit Air(std::vector<Beacon> beacons)
        : beacons_(std::move(beacons)), noise_(7, NoiseSigmaFor(8000, -10)) {}
    // What the listener hears, kept as a recording; each stretch heard after
    // one unheard begins a segment: (samples heard before it, the air's
    // sample).
    void Keep(media::WavWriter* heard) { heard_ = heard; }
    const std::vector<std::pair<int64_t, int64_t>>& Segments() const { return segments_; }
    // The air's time (ms) of a time (ms) into the recording.
    int64_t AirMs(int64_t heardMs) const {
        const int64_t at = heardMs * 8;
        auto s = segments_.begin();
        while (s + 1 != segments_.end() && (s + 1)->first <= at) ++s;
        return (s->second + at - s->first) / 8;
    }
    size_t Next(std::span<int16_t> out) {
        if (segments_.empty() || unheard_) segments_.emplace_back(heardSamples_, sample_);
        unheard_ = false;
        Produce(out);
        heardSamples_ += static_cast<int64_t>(out.size());
        if (heard_ != nullptr) heard_->Write(out);
        return out.size();
    }
    // The air goes on while nobody listens: a block's worth passes unheard.
    void Pass() {
        std::array<int16_t, 2048> unheard{};
        Produce(unheard);
        unheard_ = true;
    }

  private:
    void Produce(std::span<int16_t> out) {
        const int64_t nowMs = sample_ / 8;
        if (next_ < beacons_.size() && nowMs >= beacons_[next_].startMs) {
            const Beacon& b = beacons_[next_];
            HellPath path;
            path.offsetHz = b.offsetHz;
            path.clockPpm = 25;
            path.amplitude = 8000 * std::pow(10.0, (b.snrDb + 10) / 20);
            path.seed = static_cast<uint32_t>(next_ + 2);
            channel_ = std::make_unique<HellChannel>(TextElements("VVV DE Q1ABC JO01"), path);
            ++next_;
        }
        std::vector<int16_t> signal(out.size(), 0);
        if (channel_) channel_->Next(signal);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<int16_t>(
                std::clamp(std::lround(noise_() + signal[i]), -32767L, 32767L));
        sample_ += static_cast<int64_t>(out.size());
    }

    std::vector<Beacon> beacons_;
    GaussianNoise noise_;
    std::unique_ptr<HellChannel> channel_;
    size_t next_ = 0;
    int64_t sample_ = 0;
    media::WavWriter* heard_ = nullptr;
    std::vector<std::pair<int64_t, int64_t>> segments_;
    int64_t heardSamples_ = 0;
    bool unheard_ = false;
};

std::vector<std::string> Lines(std::istream&& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The time of day (ms) a line begins, from its head; -1 when it has none.
int64_t LineMs(const std::string& line) {
    int h = 0, m = 0, s = 0;
    if (std::sscanf(line.c_str(), "%d:%d:%d", &h, &m, &s) != 3) return -1;
    return (h * 3600 + m * 60 + s) * int64_t{1000};
}

// The line of lines (times of day in atMs) that begins within a beacon's
// first two minutes, marked used; with the call read, its head's SNR.
struct BeaconLine {
    std::string line = "(none)";
    bool call = false;
    double snrDb = 0;
};
BeaconLine LineOf(const Beacon& b, const std::vector<std::string>& lines,
                  const std::vector<int64_t>& atMs, std::vector<bool>& used) {
    const int64_t sent = (kStartUtc + b.startMs) % 86400000;
    BeaconLine found;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (atMs[i] < sent - 5000 || atMs[i] > sent + 2 * kMinute) continue;
        used[i] = true;
        found.line = lines[i];
        found.call = lines[i].find("Q1ABC") != std::string::npos &&
                     std::sscanf(lines[i].c_str() + 10, "%lf", &found.snrDb) == 1;
    }
    return found;
}

// The lines of lines not used, printed as on noise; how many.
int OnNoise(const char* who, const std::vector<std::string>& lines, const std::vector<bool>& used) {
    int noise = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (!used[i]) {
            ++noise;
            std::printf("on noise (%s): %s\n", who, lines[i].c_str());
        }
    return noise;
}

void Fill(const std::filesystem::path& file) {
    std::ofstream filler(file, std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double levels[] = {-10, -14, -18, -20, -22, -24};
    const double offsets[] = {0, 150, -300, 300, -150, 50, -50};
    std::vector<Beacon> beacons;
    for (int64_t i = 0; i < kHours * 6; ++i)
        beacons.push_back({(i * 10 + 2) * kMinute, levels[i % 6], offsets[i % 7]});
    auto air = std::make_shared<Air>(beacons);
    char scratch[] = "/tmp/tarnwic-outages-XXXXXX";
    if (mkdtemp(scratch) == nullptr) return 2;
    const std::filesystem::path kept(scratch);
    std::string error;
    auto heard = media::WavWriter::Create((kept / "heard.wav").string(), 8000, error);
    if (!heard) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    air->Keep(heard.get());

    SmallFilesystem disk(2048);
    if (!disk.Mounted()) {
        std::fprintf(stderr, "cannot mount a small filesystem: %s\n", disk.Error().c_str());
        return 2;
    }
    headless::VirtualClock clock;
    headless::UtcClock utc(clock, kStartUtc);
    headless::SoundSystem sound(clock);
    sound.SetInputSource([air](std::span<int16_t> out) { return air->Next(out); });
    std::ostringstream out, notes;
    Listener listener(sound, utc, disk.Path(), out, notes);
    listener.Start();

    // Lost input: 40 s from 1 h 05 and from 4 h 33; the disk full from
    // 2 h 11 to 2 h 31.
    const auto wall = std::chrono::steady_clock::now();
    const int64_t endMs = kHours * 60 * kMinute;
    for (int64_t t = 0; t < endMs;) {
        t += 256;
        clock.AdvanceTo(t * 1000);
        for (const int64_t lostAt : {65 * kMinute, 273 * kMinute}) {
            if (t >= lostAt && t < lostAt + 256) {
                sound.inputAvailable = false;
                sound.FailInput();
            }
            if (t >= lostAt + 40000 && t < lostAt + 40256) sound.inputAvailable = true;
        }
        if (t >= 131 * kMinute && t < 131 * kMinute + 256) Fill(disk / "filler");
        if (t >= 151 * kMinute && t < 151 * kMinute + 256) std::filesystem::remove(disk / "filler");
        listener.Work();
        if (!sound.InputOpen()) air->Pass();
    }
    listener.Stop();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();

    air->Keep(nullptr);
    if (!heard->Commit(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // The same audio read again as a recording.
    const std::string decode = std::string("'") + TARNWIC_CLI + "' decode --text -o '" +
                               (kept / "heard").string() + "' '" + (kept / "heard.wav").string() +
                               "' > /dev/null";
    if (std::system(decode.c_str()) != 0) {
        std::fprintf(stderr, "decode failed: %s\n", decode.c_str());
        return 2;
    }
    const std::vector<std::string> decoded = Lines(std::ifstream(kept / "heard-text.txt"));
    if (argc > 1) {
        std::filesystem::copy(kept, argv[1], std::filesystem::copy_options::recursive);
        std::printf("the recording and decode's files kept in %s\n", argv[1]);
    }
    std::filesystem::remove_all(kept);

    const std::vector<std::string> printed = Lines(std::istringstream(out.str()));
    std::vector<int64_t> printedMs, decodedMs;
    for (const std::string& line : printed) printedMs.push_back(LineMs(line));
    for (const std::string& line : decoded)
        decodedMs.push_back((kStartUtc + air->AirMs(LineMs(line))) % 86400000);
    std::vector<bool> used(printed.size(), false), decodeUsed(decoded.size(), false);
    int read = 0, within2 = 0, decodeRead = 0, missed = 0;
    for (const Beacon& b : beacons) {
        const BeaconLine live = LineOf(b, printed, printedMs, used);
        const BeaconLine again = LineOf(b, decoded, decodedMs, decodeUsed);
        const bool good = live.call && std::abs(live.snrDb - b.snrDb) <= 2;
        read += live.call;
        within2 += good;
        decodeRead += again.call;
        missed += again.call && !good;
        std::printf("%s  %+4.0f dB %+5.0f Hz  %-52s  decode: %s\n",
                    UtcTime(kStartUtc + b.startMs).c_str(), b.snrDb, b.offsetHz, live.line.c_str(),
                    again.line.c_str() + std::min<size_t>(10, again.line.size()));
    }
    std::printf("beacons: %zu sent, %d read with the call, %d of them with a head within 2 dB\n",
                beacons.size(), read, within2);
    std::printf(
        "decode of the same audio: %d read with the call, %d of them not printed live "
        "with a head within 2 dB\n",
        decodeRead, missed);
    const int noise = OnNoise("live", printed, used);
    const int decodeNoise = OnNoise("decode", decoded, decodeUsed);
    std::printf("lines on noise alone: %d live, %d decode\n", noise, decodeNoise);

    const std::filesystem::path received = disk / "received";
    const std::vector<std::string> text = Lines(std::ifstream(received / "2025-01-01.txt"));
    const std::vector<std::string> rows = Lines(std::ifstream(received / "2025-01-01.csv"));
    int lost = 0, ok = 0, other = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        PathReading r;
        if (!ParsePathRow(rows[i], r)) continue;
        (r.input == InputState::Lost ? lost : r.input == InputState::Ok ? ok : other)++;
    }
    const bool textWhole = text == printed;
    const bool rowsWhole = rows.size() == 1 + static_cast<size_t>(kHours * 60);
    std::printf("text file: %zu lines, %s\n", text.size(),
                textWhole ? "every line printed" : "NOT the lines printed");
    std::printf("path record: %zu rows for %lld minutes (%d ok, %d lost, %d else)\n",
                rows.size() - 1, static_cast<long long>(kHours * 60), ok, lost, other);
    std::printf("notes:\n%s", notes.str().c_str());
    std::printf("wall time: %.1f s\n", seconds);
    return textWhole && rowsWhole && missed == 0 && noise == 0 ? 0 : 1;
}
