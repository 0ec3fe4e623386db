// Where a spread path's elements are lost: the elements a reader of the
// text takes from the matched receiver, against the elements sent
// (make_path --truth-elements), beside the same elements measured with the
// timing known (at the receiver's offset and weights) and with timing and
// offset known (each tone mixed at its true frequency, its band summed, and
// weighed by the true spread). Element errors of each, the receiver's
// timing error, and its spread and SNR estimates at the end.
//
//   tarnwic_spread_probe RECORDING.wav TRUTH.txt   (8000 Hz, mono)
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "media/wav_file.h"
#include "rx/classic/analysis.h"
#include "rx/matched/matched_receiver.h"

using namespace tarnwic;

namespace {

// The starts and marks vectors are parallel: entry i of each describes element i. An empty starts
// vector is how main recognises a truth file that could not be opened or held no elements.
struct Truth {
    double offsetHz = 0, spreadHz = 0, snrDb = 0;
    std::vector<double> starts;  // samples
    std::vector<bool> marks;
};

Truth ReadTruth(const char* path) {
    Truth t;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string key;
        f >> key;
        if (key == "offset_hz") f >> t.offsetHz;
        if (key == "spread_hz") f >> t.spreadHz;
        if (key == "snr_db") f >> t.snrDb;
        if (key == "element") {
            double s = 0;
            int m = 0;
            f >> s >> m;
            t.starts.push_back(s * kSampleRate);
            t.marks.push_back(m != 0);
        }
    }
    return t;
}

// A tone's spectrum over 2048 samples from start, mixed at hz: 32 bins of
// 64-sample sums, energies over unit.
std::array<float, 32> SpectrumAt(const std::vector<int16_t>& x, int64_t start, double hz,
                                 double unit) {
    std::array<float, 64> data{};
    for (int i = 0; i < 32; ++i) {
        std::complex<double> sum = 0;
        for (int j = 0; j < 64; ++j) {
            const int64_t n = start + 64 * i + j;
            // Positions outside the recording add nothing to the sum, so an element cut off at
            // either end still gets a spectrum, with less energy.
            if (n < 0 || n >= static_cast<int64_t>(x.size())) continue;
            // The mixing phase runs on the absolute sample number, so it continues unbroken across
            // the 32 sums. Restarting it for each sum would add phase steps that the transform
            // would show as a frequency shift.
            sum += static_cast<double>(x[n]) *
                   std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(n) / 8000.0);
        }
        data[2 * i] = static_cast<float>(sum.real());
        // The negated imaginary part conjugates the sums, which mirrors the bins: energy that
        // would fall in bin 1 lands in bin 31. Bin 0 stays put, and main's weights depend only on
        // the squared distance from it, so neither use is affected.
        data[2 * i + 1] = static_cast<float>(-sum.imag());
    }
    ForwardFft(data.data(), 32);
    std::array<float, 32> out{};
    for (int k = 0; k < 32; ++k)
        out[k] = static_cast<float>(
            (data[2 * k] * data[2 * k] + data[2 * k + 1] * data[2 * k + 1]) / unit);
    return out;
}

// A tally of decisions; 3 wrong of 40 gives a rate of 7.5 percent, and an empty tally gives 0
// instead of dividing by zero.
struct Count {
    int wrong = 0, all = 0;
    void Add(bool right) { wrong += right ? 0 : 1, ++all; }
    double Rate() const { return all ? 100.0 * wrong / all : 0.0; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tarnwic_spread_probe RECORDING.wav TRUTH.txt\n");
        return 2;
    }
    std::string error;
    auto wav = media::WavReader::Open(argv[1], error);
    if (!wav) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const Truth truth = ReadTruth(argv[2]);
    std::vector<int16_t> samples;
    std::array<int16_t, kBlockSamples> block{};
    // The recording is kept whole because SpectrumAt later reads it by absolute position. A final
    // read shorter than a block ends the loop and is dropped.
    while (wav->Read(block) == block.size())
        samples.insert(samples.end(), block.begin(), block.end());
    if (truth.starts.empty()) {
        std::fprintf(stderr, "no elements in the truth (make_path --truth-elements)\n");
        return 1;
    }
    // The noise unit from the lead, before the first element.
    double power = 0;
    // Stops 8000 samples, one second, short of the first element: a first start at 40000 averages
    // 32000 samples. The recording needs more than that second of noise up front to give a usable
    // unit.
    const auto lead = static_cast<int64_t>(truth.starts.front()) - 8000;
    for (int64_t n = 0; n < lead; ++n) power += double(samples[n]) * samples[n];
    // White noise summed over 2048 samples has an expected energy of 2048 times its mean power, so
    // dividing by this brings a noise-only bin to about 1.
    const double unit = 2048.0 * power / static_cast<double>(std::max<int64_t>(lead, 1));
    // The true spread's weights: a Gaussian of the true width over the bins,
    // scaled to the true Eb/N0.
    const double ebN0 = std::pow(10.0, truth.snrDb / 10.0) * kEbN0PerSnr;
    std::array<double, 32> weight{};
    {
        // The 0.5 Hz floor keeps b above zero; a true spread of 0 would otherwise give 0/0 in bin
        // 0.
        const double b = std::max(truth.spreadHz, 0.5) / kBinHz;
        double total = 0;
        std::array<double, 32> p{};
        for (int k = 0; k < 32; ++k) {
            // Bins 16 to 31 stand for negative frequencies, so bin 31 is one bin below the centre.
            const int h = k < 16 ? k : k - 32;
            p[k] = std::exp(-0.5 * h * h / (b * b));
            total += p[k];
        }
        for (int k = 0; k < 32; ++k) {
            const double s = ebN0 * p[k] / total;
            // With noise at 1 per bin, a bin expecting signal energy 9 weighs 0.9 and one
            // expecting 1 weighs 0.5, so bins that hold mostly noise count for little.
            weight[k] = s / (s + 1.0);
        }
    }

    auto rx = std::make_unique<MatchedReceiver>();
    rx->SetRewinding(true);
    Count receiver, knownTiming, knownAll, bin0;
    double timingSq = 0;
    int timed = 0;
    size_t next = 0;  // truth elements are in order
    // Totals for 30 seconds of recording, filled only when PROBE_TRACE is set. The spreadHz,
    // signal, noise and scale fields are overwritten by each element, so they end up holding the
    // window's last values, not averages.
    struct Window {
        int wrong = 0, all = 0, banded = 0, oracleWrong = 0;
        double timing = 0, offset = 0, presence = 0, spreadHz = 0, signal = 0, noise = 0, scale = 0;
    };
    std::vector<Window> windows;
    auto take = [&](std::span<const MatchedElement> read) {
        for (const MatchedElement& e : read) {
            if (!e.present) continue;
            // Moves to the nearest true start and never goes back, so elements must arrive in time
            // order. With starts 0 and 2048, a read start of 1100 advances (948 against 1100)
            // while 1000 stays.
            while (next + 1 < truth.starts.size() && std::abs(truth.starts[next + 1] - e.start) <
                                                         std::abs(truth.starts[next] - e.start))
                ++next;
            const double off = static_cast<double>(e.start) - truth.starts[next];
            if (std::abs(off) > 1024) continue;  // between transmissions
            const bool mark = truth.marks[next];
            // Positive means mark in both forms, and exactly zero counts as a space.
            const float llr = e.banded ? e.bandLlr : e.mark - e.space;
            receiver.Add((llr > 0) == mark);
            if (std::getenv("PROBE_TRACE")) {
                // A start at sample 500000 falls in window 2, printed as 60 s.
                const int w = static_cast<int>(e.start / (30 * 8000));
                if (w >= static_cast<int>(windows.size())) windows.resize(w + 1);
                windows[w].wrong += (llr > 0) != mark;
                windows[w].all += 1;
                windows[w].timing += std::abs(off);
                windows[w].offset += std::abs(e.offsetHz - truth.offsetHz);
                windows[w].banded += e.banded;
                windows[w].presence += e.PresenceEnergy() - 2.0f;
                windows[w].spreadHz = rx->SpreadHz();
                windows[w].signal = rx->Spread().SignalEnergy();
                windows[w].noise = rx->NoiseEnergy();
                windows[w].scale = rx->Spread().NoiseScale();
            }
            timingSq += off * off;
            ++timed;
            // The same weights at the true start.
            const SpreadMeter& meter = rx->Spread();
            // Elements read before the meter has measured are left out here, so this tally can
            // cover fewer elements than the receiver's. The weights and noise energy are the
            // receiver's current ones, as they stand after the latest block.
            if (meter.Measured() && rx->NoiseEnergy() > 0) {
                // The true start is rounded to the receiver's sub-block grid, leaving an error of
                // up to half a sub-block.
                const auto q = std::llround(truth.starts[next] / kSubBlockSamples);
                std::array<std::complex<float>, 32> m, s;
                for (int i = 0; i < 32; ++i) m[i] = rx->MarkSum(q + i), s[i] = rx->SpaceSum(q + i);
                SpreadMeter::Spectrum ms, ss;
                SpreadMeter::SpectrumOf(m, rx->NoiseEnergy(), ms);
                SpreadMeter::SpectrumOf(s, rx->NoiseEnergy(), ss);
                // Without a detected spread the comparison rests on bin 0 alone.
                const float l = meter.Spread() ? meter.Llr(ms, ss) : ms[0] - ss[0];
                knownTiming.Add((l > 0) == mark);
            }
            const auto at = std::llround(truth.starts[next]);
            const auto markSpectrum = SpectrumAt(samples, at, kMarkHz + truth.offsetHz, unit);
            const auto spaceSpectrum = SpectrumAt(samples, at, kSpaceHz + truth.offsetHz, unit);
            double l = 0;
            for (int k = 0; k < 32; ++k) l += weight[k] * (markSpectrum[k] - spaceSpectrum[k]);
            knownAll.Add((l > 0) == mark);
            // The window exists already, since the same element sized the vector above under the
            // same condition.
            if (std::getenv("PROBE_TRACE"))
                windows[e.start / (30 * 8000)].oracleWrong += (l > 0) != mark;
            bin0.Add((markSpectrum[0] > spaceSpectrum[0]) == mark);
        }
    };
    for (size_t b = 0; b + kBlockSamples <= samples.size(); b += kBlockSamples) {
        rx->Feed(std::span<const int16_t, kBlockSamples>(samples.data() + b, kBlockSamples));
        take(rx->ReadElements());
    }
    // Collects the elements still held once the input ends; the final spread and SNR are read
    // after this.
    take(rx->FlushRead());
    for (size_t w = 0; w < windows.size(); ++w) {
        const Window& x = windows[w];
        if (x.all == 0) continue;
        std::printf(
            "%4zu s: wrong %5.1f %% (oracle %5.1f %%), |timing| %4.0f, |offset| %5.1f Hz, "
            "banded %3d of %3d, presence %.2f, spread %.1f, Eb/N0 %.2f, noise %.3g x %.3f\n",
            w * 30, 100.0 * x.wrong / x.all, 100.0 * x.oracleWrong / x.all, x.timing / x.all,
            x.offset / x.all, x.banded, x.all, x.presence / x.all, x.spreadHz, x.signal, x.noise,
            x.scale);
    }
    // The rms timing error cannot exceed 1024 samples, because elements further from a true start
    // were skipped.
    std::printf(
        "elements wrong: receiver %.2f %% (%d), timing known %.2f %% (%d), timing and "
        "offset known %.2f %% (%d; bin 0 alone %.2f %%); timing rms error %.0f samples; "
        "spread %.2f Hz (true %.2f), SNR %.1f dB (true %.1f)\n",
        receiver.Rate(), receiver.all, knownTiming.Rate(), knownTiming.all, knownAll.Rate(),
        knownAll.all, bin0.Rate(), timed ? std::sqrt(timingSq / timed) : 0.0, rx->SpreadHz(),
        truth.spreadHz, rx->SnrDb(), truth.snrDb);
    return 0;
}
