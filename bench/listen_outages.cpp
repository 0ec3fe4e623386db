// Six hours of an unattended listener, compressed: on the headless sound and
// the virtual clock, noise throughout, a beacon every ten minutes at levels
// from -10 to -24 dB in 2500 Hz and offsets to +-300 Hz, the sound server
// lost twice for 40 s, and the disk full for 20 minutes. Prints, for every
// beacon, the line printed for it (or none) and its head's SNR against the
// level sent; the lines printed on noise alone; the path record's rows
// against the minutes, the lost ones; whether the text file holds every
// line printed; the wall time.
// Usage: tarnwic_listen_outages   (exit status 1 when a line or row is lost)
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/headless/clock.h"
#include "adapters/headless/sound.h"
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
    size_t Next(std::span<int16_t> out) {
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
        return out.size();
    }
    // The air goes on while nobody listens: a block's worth passes unheard.
    void Pass() {
        std::array<int16_t, 2048> unheard{};
        Next(unheard);
    }

  private:
    std::vector<Beacon> beacons_;
    GaussianNoise noise_;
    std::unique_ptr<HellChannel> channel_;
    size_t next_ = 0;
    int64_t sample_ = 0;
};

std::vector<std::string> Lines(std::istream&& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void Fill(const std::filesystem::path& file) {
    std::ofstream filler(file, std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
}

}  // namespace

int main() {
    const double levels[] = {-10, -14, -18, -20, -22, -24};
    const double offsets[] = {0, 150, -300, 300, -150, 50, -50};
    std::vector<Beacon> beacons;
    for (int64_t i = 0; i < kHours * 6; ++i)
        beacons.push_back({(i * 10 + 2) * kMinute, levels[i % 6], offsets[i % 7]});
    auto air = std::make_shared<Air>(beacons);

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

    const std::vector<std::string> printed = Lines(std::istringstream(out.str()));
    std::vector<bool> used(printed.size(), false);
    int read = 0, within2 = 0;
    for (const Beacon& b : beacons) {
        const int64_t utcMs = kStartUtc + b.startMs;
        std::string line = "(none)";
        for (size_t i = 0; i < printed.size(); ++i) {
            // A beacon's line begins within its first two minutes.
            const std::string time = printed[i].substr(0, 8);
            int h = 0, m = 0, s = 0;
            if (std::sscanf(time.c_str(), "%d:%d:%d", &h, &m, &s) != 3) continue;
            const int64_t at = (h * 3600 + m * 60 + s) * int64_t{1000};
            const int64_t sent = utcMs % 86400000;
            if (at < sent - 5000 || at > sent + 2 * kMinute) continue;
            used[i] = true;
            line = printed[i];
            double snr = 0;
            if (printed[i].find("Q1ABC") != std::string::npos &&
                std::sscanf(printed[i].c_str() + 10, "%lf", &snr) == 1) {
                ++read;
                if (std::abs(snr - b.snrDb) <= 2) ++within2;
            }
        }
        std::printf("%s  %+4.0f dB %+5.0f Hz  %s\n", UtcTime(utcMs).c_str(), b.snrDb, b.offsetHz,
                    line.c_str());
    }
    std::printf("beacons: %zu sent, %d read with the call, %d of them with a head within 2 dB\n",
                beacons.size(), read, within2);
    int noise = 0;
    for (size_t i = 0; i < printed.size(); ++i)
        if (!used[i]) {
            ++noise;
            std::printf("on noise: %s\n", printed[i].c_str());
        }
    std::printf("lines on noise alone: %d\n", noise);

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
    return textWhole && rowsWhole ? 0 : 1;
}
