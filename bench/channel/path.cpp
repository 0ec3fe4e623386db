/*
 * Turns texts into the samples a receiver would hear, along with a record of what was sent and
 * when. MakePath first lays every transmission out on a time line, then picks one scale for all
 * levels, then adds up tones, carriers, crashes and noise sample by sample, and last blanks the
 * silences. Positions are kept as fractional samples of our clock, and the sender's clock enters
 * only through one ratio. MakePath takes its texts as they are, so typed text has to pass through
 * SendableText first.
 */
#include "channel/path.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "core/hell_font.h"
#include "support/gaussian_noise.h"

namespace tarnwic::channel {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The transmitter's 512 ms of silence before the first element, and its element.
constexpr double kSilenceSamples = 4096.0;
// 256 ms at 8000 Hz. Both tones fit a whole number of cycles into it, 256 at 1000 Hz and 192 at
// 750 Hz, and the tone generator in MakePath relies on that.
constexpr double kElementSamples = 2048.0;

// Each random part of the path draws from its own stream, so that adding a
// fault leaves the others (the noise above all) sample for sample the same.
enum Stream : uint32_t {
    // The position in this list goes into the seed, so a new stream belongs at the end; inserting
    // or reordering would change the sound of existing seeds.
    kNoise,
    kNoiseRight,
    kCrashTimes,
    kCrashSound,
    kPhases,
    kFading,
    kSpread,
};

std::mt19937 StreamOf(uint32_t seed, Stream stream) {
    std::seed_seq sequence{seed, static_cast<uint32_t>(stream), 0x7a11u};
    return std::mt19937(sequence);
}

// Uniform in (0, 1), drawn the same way with every standard library.
double Uniform(std::mt19937& rng) {
    // The half keeps the result off 0, where the logarithm in CrashTimes would be infinite, and
    // the divisor 2^32 keeps it below 1.
    return (static_cast<double>(rng()) + 0.5) / 4294967296.0;
}

struct Transmission {
    double startSample = 0;  // ours, where its silence begins
    std::vector<uint8_t> elements;
};

struct Crash {
    double startSample = 0;
    double decaySamples = 0;
};

// Rayleigh fading as a sum of sinusoids: arrivals from evenly spread
// directions, each with its own Doppler shift and phase; the mean power is 1.
class Fading {
  public:
    // The arrivals stand 22.5 degrees apart, turned together by a random angle, so the shifts lie
    // between -dopplerHz and +dopplerHz.
    Fading(double dopplerHz, std::mt19937 rng) {
        constexpr int kPaths = 16;
        const double turn = Uniform(rng);
        for (int m = 0; m < kPaths; ++m) {
            const double angle = kTwoPi * (m + turn) / kPaths;
            shiftHz_.push_back(dopplerHz * std::cos(angle));
            phase_.push_back(kTwoPi * Uniform(rng));
        }
    }
    // Depends only on the sample number, so it can be asked for at any spacing. Sixteen unit
    // vectors with random phases have a mean power of 16; dividing by 4 brings it to 1, though a
    // moment when they line up can reach a gain of 4.
    std::complex<double> Gain(double sample) const {
        std::complex<double> sum;
        for (size_t m = 0; m < shiftHz_.size(); ++m)
            sum += std::polar(1.0, kTwoPi * shiftHz_[m] * sample / kRate + phase_[m]);
        return sum / std::sqrt(static_cast<double>(shiftHz_.size()));
    }

  private:
    std::vector<double> shiftHz_;
    std::vector<double> phase_;
};

// Draws exponential gaps between crashes, which makes them independent of each other: at 2 a
// second the mean gap is 4000 samples. The result is in order of time, which MakePath needs to
// walk through it once.
std::vector<Crash> CrashTimes(const StaticCrashes& crashes, double samples, std::mt19937 rng) {
    std::vector<Crash> out;
    // A rate of zero would divide by zero below.
    if (crashes.perSecond <= 0) return out;
    double t = 0;
    while (true) {
        t += -std::log(Uniform(rng)) / crashes.perSecond * kRate;
        if (t >= samples) return out;
        // Decaying over 1 to 4 ms.
        out.push_back({t, (1.0 + 3.0 * Uniform(rng)) * 1e-3 * kRate});
    }
}

}  // namespace

std::string SendableText(const std::string& raw) {
    std::string out;
    for (char c : raw) {
        // Done by hand for a to z only, so the result does not depend on the locale.
        const char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (HellCharacterElements(static_cast<uint8_t>(up)).count > 0) out += up;
    }
    return out;
}

std::string RandomText(size_t n, uint32_t seed) {
    static constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 rng(seed);
    std::string out;
    size_t wordLeft = 0;
    while (out.size() < n) {
        if (wordLeft == 0) {
            if (!out.empty()) {
                // A space needs a symbol after it. With n = 5 and 4 characters written, 4 + 2 is
                // over 5, so the loop stops and the one below adds a last symbol in place of a
                // space.
                if (out.size() + 2 > n) break;  // no space last
                out += ' ';
            }
            wordLeft = 1 + rng() % 7;
        }
        out += kSymbols[rng() % 36];
        --wordLeft;
    }
    while (out.size() < n) out += kSymbols[rng() % 36];
    return out;
}

Path MakePath(const PathOptions& options) {
    Path path;
    path.channels = options.stereo ? 2 : 1;
    // At +120 ppm this is 1.00012. Multiplying turns our samples into the sender's, dividing turns
    // the sender's into ours.
    const double scale = 1.0 + options.clockPpm * 1e-6;  // sender's samples per ours

    // Where each transmission and each character goes.
    std::vector<Transmission> transmissions;
    // A copy, because muted pauses are added to those the caller asked for.
    std::vector<Stretch> silences = options.silences;
    double at = options.leadS * kRate;
    for (const std::string& text : options.texts) {
        Transmission tx{at, {}};
        for (char c : text) {
            const HellElements e = HellCharacterElements(static_cast<uint8_t>(c));
            // Measured before the character's elements are appended, and the end after, so
            // characters join without a gap. A character starting at the third element begins 4096
            // + 2 * 2048 = 8192 samples in, 1.024 s after its transmission's start when the clocks
            // agree.
            const double first = kSilenceSamples + kElementSamples * tx.elements.size();
            tx.elements.insert(tx.elements.end(), e.element.begin(), e.element.begin() + e.count);
            const double end = kSilenceSamples + kElementSamples * tx.elements.size();
            path.sent.push_back({c, (at + first / scale) / kRate, (at + end / scale) / kRate});
        }
        for (size_t k = 0; k < tx.elements.size(); ++k)
            path.elements.push_back({(at + (kSilenceSamples + kElementSamples * k) / scale) / kRate,
                                     tx.elements[k] != 0});
        const double end = at + (kSilenceSamples + kElementSamples * tx.elements.size()) / scale;
        path.transmissions.push_back(
            {(at + kSilenceSamples / scale) / kRate, (end - at - kSilenceSamples / scale) / kRate});
        transmissions.push_back(std::move(tx));
        // The pause runs on our clock, and the next transmission's own 512 ms of silence comes on
        // top: a pause of 10 s puts about 10.5 s between the tones.
        at = end + options.pauseS * kRate;
        // The current transmission is already counted, so nothing is muted after the last one.
        if (options.mutePauses && transmissions.size() < options.texts.size())
            silences.push_back({end / kRate, options.pauseS});
    }
    // The loop adds a pause after the last transmission too, and it is taken off again here.
    const double lastEnd =
        transmissions.empty() ? at : at - options.pauseS * kRate;  // after the last element
    const auto total = static_cast<size_t>(std::ceil(lastEnd + options.tailS * kRate));
    for (SentCharacter& c : path.sent)
        for (const Stretch& s : silences)
            if (c.startS < s.startS + s.lengthS && s.startS < c.endS) c.muted = true;

    // Levels in units of the noise's deviation (of the signal's amplitude
    // without noise), then one scale that keeps the loudest moments inside
    // 16 bits: the noise at 1000 unless that would clip.
    // The tones' power A^2 / 2 over the noise's in 2500 of the 4000 Hz the
    // samples hold.
    const double unitAmplitude =
        options.noise ? std::sqrt(2.0 * std::pow(10.0, options.snrDb / 10.0) * 2500.0 / (kRate / 2))
                      : 1.0;
    // An estimate of the loudest moment, not a bound: 3 allows for a strong fading gain, 4.5 for
    // the noise's deviations. Rarer peaks can still pass full scale, so the sample loop clamps and
    // counts them.
    double peak = unitAmplitude * (options.fadingHz > 0 || options.spreadHz > 0 ? 3.0 : 1.0);
    for (const Carrier& c : options.carriers)
        peak += unitAmplitude * std::pow(10.0, c.dbOverSignal / 20.0);
    if (options.noise) peak += 4.5;
    if (options.crashes.perSecond > 0)
        peak += 3.5 * std::pow(10.0, options.crashes.dbOverNoise / 20.0);
    // At 30 dB the amplitude is 35.4, the peak 39.9, and 30000 / 39.9 gives a unit of about 753.
    // At 0 dB the peak is only 5.6, so the noise keeps its 1000.
    const double unit = std::min(options.noise ? 1000.0 : 16000.0, 30000.0 / peak);
    path.amplitude = unitAmplitude * unit;
    path.noiseRms = options.noise ? unit : 0.0;

    std::mt19937 phases = StreamOf(options.seed, kPhases);
    std::vector<double> carrierPhase, carrierAmplitude, transmissionPhase;
    for (const Carrier& c : options.carriers) {
        carrierPhase.push_back(kTwoPi * Uniform(phases));
        carrierAmplitude.push_back(path.amplitude * std::pow(10.0, c.dbOverSignal / 20.0));
    }
    for (size_t i = 0; i < transmissions.size(); ++i)
        transmissionPhase.push_back(kTwoPi * Uniform(phases));

    std::mt19937 fadingRng = StreamOf(options.seed, kFading);
    std::vector<Fading> fading;
    if (options.fadingHz > 0)
        for (int ch = 0; ch < path.channels; ++ch) fading.emplace_back(options.fadingHz, fadingRng);
    std::vector<SpreadGain> spread;
    if (options.spreadHz > 0) {
        std::mt19937 spreadRng = StreamOf(options.seed, kSpread);
        // Each channel takes the next draw as its own seed, so the two gains differ.
        for (int ch = 0; ch < path.channels; ++ch)
            spread.emplace_back(options.spreadHz, spreadRng());
    }
    // Stays at 1 when there is neither fading nor spread, which leaves the tone as a plain sine.
    std::vector<std::complex<double>> gain(path.channels, 1.0);

    const std::vector<Crash> crashes = CrashTimes(options.crashes, static_cast<double>(total),
                                                  StreamOf(options.seed, kCrashTimes));
    size_t nextCrash = 0;
    testing::GaussianNoise crashSound(StreamOf(options.seed, kCrashSound)(),
                                      unit * std::pow(10.0, options.crashes.dbOverNoise / 20.0));
    testing::GaussianNoise noise[2] = {
        testing::GaussianNoise(StreamOf(options.seed, kNoise)(), unit),
        testing::GaussianNoise(StreamOf(options.seed, kNoiseRight)(), unit)};

    const double driftPerSample = options.driftHzPerMinute / 60.0 / kRate;
    path.samples.resize(total * static_cast<size_t>(path.channels));
    size_t tx = 0;
    for (size_t i = 0; i < total; ++i) {
        const double n = static_cast<double>(i);
        while (tx + 1 < transmissions.size() && n >= transmissions[tx + 1].startSample) ++tx;

        // The Hell tone, as the sender's clock makes it, then shifted.
        bool keyed = false;
        double psi = 0;
        if (!transmissions.empty() && n >= transmissions[tx].startSample) {
            const Transmission& t = transmissions[tx];
            // The position in the sender's samples, negative during its silence. With equal
            // clocks, 10000 samples after the start give 5904: element 2, 1808 samples into it.
            const double sender = (n - t.startSample) * scale - kSilenceSamples;
            if (sender >= 0) {
                const auto k = static_cast<size_t>(sender / kElementSamples);
                if (k < t.elements.size()) {
                    keyed = true;
                    const double tone = t.elements[k] ? 1000.0 : 750.0;
                    // The tone's phase restarts with each element without a click, because the one
                    // before ended on a whole cycle. Counting in the sender's samples also scales
                    // the tone: at +300 ppm the mark is 1000.3 Hz.
                    const double local = sender - kElementSamples * static_cast<double>(k);
                    // The shift's phase is its frequency summed over time, hence the square and
                    // the half: 10 Hz a minute from zero makes 300 cycles in the first minute. It
                    // runs on our clock across elements, and dropping whole cycles keeps the
                    // sine's argument small in long files.
                    const double cycles = std::fmod(
                        options.offsetHz * n / kRate + driftPerSample * n * n / 2.0 / kRate, 1.0);
                    psi = kTwoPi * (tone * local / kRate + cycles) + transmissionPhase[tx];
                }
            }
        }
        // Fading is slow next to 16 samples, or 2 ms, so its costly sum is held in between.
        if (!fading.empty() && i % 16 == 0)
            for (int ch = 0; ch < path.channels; ++ch) gain[ch] = fading[ch].Gain(n);
        // Each call moves the gain on by one sample, so it is made during pauses as well.
        for (size_t ch = 0; ch < spread.size(); ++ch) gain[ch] = spread[ch].Gain();

        double common = 0;  // what both branches hear alike
        for (size_t c = 0; c < options.carriers.size(); ++c)
            common +=
                path.amplitude * std::pow(10.0, options.carriers[c].dbOverSignal / 20.0) *
                std::sin(kTwoPi * options.carriers[c].frequencyHz * n / kRate + carrierPhase[c]);
        // After 8 decay times a crash is down to e^-8, about 0.0003 of its start, and is dropped.
        // One crash sounds at a time: a crash that starts within this tail is heard only from the
        // tail's end on.
        while (nextCrash < crashes.size() &&
               n > crashes[nextCrash].startSample + 8.0 * crashes[nextCrash].decaySamples)
            ++nextCrash;
        if (nextCrash < crashes.size() && n >= crashes[nextCrash].startSample) {
            const Crash& c = crashes[nextCrash];
            common += crashSound() * std::exp(-(n - c.startSample) / c.decaySamples);
        }

        for (int ch = 0; ch < path.channels; ++ch) {
            double v = common;
            // The imaginary part of the gain times e^(i psi), so the gain's size scales the tone
            // and its angle shifts the phase.
            if (keyed)
                v += path.amplitude *
                     (gain[ch].real() * std::sin(psi) + gain[ch].imag() * std::cos(psi));
            if (options.noise) v += noise[ch]();
            const long r = std::lround(v);
            // The limits are symmetric, so -32768 is never written. Samples that a silence blanks
            // later are counted too.
            if (r > 32767 || r < -32767) ++path.clipped;
            path.samples[i * path.channels + ch] =
                static_cast<int16_t>(std::clamp(r, -32767L, 32767L));
        }
    }

    // Blanking comes last, so that it covers the noise as well and leaves the samples outside it
    // just as they would be without the silence.
    for (const Stretch& s : silences) {
        // Both ends are held within the file, so a stretch running past the end is cut short.
        // Start 12 s and length 3 s blank frames 96000 to 119999.
        const auto from = static_cast<size_t>(
            std::clamp(std::lround(s.startS * kRate), 0L, static_cast<long>(total)));
        const auto to = static_cast<size_t>(
            std::clamp(std::lround((s.startS + s.lengthS) * kRate), 0L, static_cast<long>(total)));
        std::fill(path.samples.begin() + from * path.channels,
                  path.samples.begin() + to * path.channels, 0);
    }
    return path;
}

}  // namespace tarnwic::channel
