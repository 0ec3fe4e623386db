#include "channel/self_check.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "channel/path.h"

namespace tarnwic::channel {

namespace {

// Mean power of samples [from, to) of one channel.
double Power(const Path& path, double fromS, double toS, int channel = 0) {
    const auto from = static_cast<size_t>(fromS * kRate), to = static_cast<size_t>(toS * kRate);
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        const double v = path.samples[i * path.channels + channel];
        sum += v * v;
    }
    return sum / static_cast<double>(to - from);
}

// Power at one frequency over [from, to): a single DFT bin.
double PowerAt(const Path& path, double hz, double fromS, double toS) {
    const auto from = static_cast<size_t>(fromS * kRate), to = static_cast<size_t>(toS * kRate);
    std::complex<double> sum;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(path.samples[i * path.channels]) *
               std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate);
    return std::norm(sum);
}

// The strongest frequency between low and high, to 0.1 Hz.
double Peak(const Path& path, double low, double high, double fromS, double toS) {
    double best = low, bestPower = -1;
    for (double f = low; f <= high; f += 0.1) {
        const double p = PowerAt(path, f, fromS, toS);
        if (p > bestPower) bestPower = p, best = f;
    }
    return best;
}

// The noise's power between 250 and 2750 Hz over [from, to), from its
// spectrum: 8192-point transforms, averaged.
double PowerIn2500Hz(const Path& path, double fromS, double toS) {
    constexpr size_t kN = 8192;
    const auto from = static_cast<size_t>(fromS * kRate), to = static_cast<size_t>(toS * kRate);
    double sum = 0;
    int pieces = 0;
    for (size_t at = from; at + kN <= to; at += kN, ++pieces) {
        std::vector<std::complex<double>> x(kN);
        for (size_t i = 0; i < kN; ++i) x[i] = path.samples[(at + i) * path.channels];
        // Radix-2, decimation in time.
        for (size_t i = 1, j = 0; i < kN; ++i) {
            size_t bit = kN >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) std::swap(x[i], x[j]);
        }
        for (size_t len = 2; len <= kN; len <<= 1) {
            const auto w = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
            for (size_t i = 0; i < kN; i += len) {
                std::complex<double> wk = 1.0;
                for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                    const auto u = x[i + k], v = x[i + k + len / 2] * wk;
                    x[i + k] = u + v;
                    x[i + k + len / 2] = u - v;
                }
            }
        }
        // One-sided: each bin in the band and its mirror.
        const auto low = static_cast<size_t>(std::lround(250.0 * kN / kRate));
        const auto high = static_cast<size_t>(std::lround(2750.0 * kN / kRate));
        for (size_t k = low; k < high; ++k) sum += 2.0 * std::norm(x[k]) / (double(kN) * kN);
    }
    return sum / pieces;
}

bool Check(bool ok, const std::string& what) {
    std::printf("%s  %s\n", ok ? "ok  " : "FAIL", what.c_str());
    return ok;
}

}  // namespace

bool SelfCheck() {
    bool ok = true;
    char line[200];

    // SNR: the signal's power over the text on a path without noise, the
    // noise's in 2500 Hz from its spectrum over the lead of the same path with it.
    for (double snr : {-20.0, 0.0, 10.0}) {
        PathOptions o;
        o.texts = {RandomText(12, 5)};
        o.leadS = 30;
        o.snrDb = snr;
        o.seed = 3;
        o.offsetHz = 37;
        o.clockPpm = 120;
        o.noise = true;
        const Path noisy = MakePath(o);
        o.noise = false;
        Path clean = MakePath(o);
        // The same scale as the noisy path's, so the powers compare.
        const double factor = noisy.amplitude / clean.amplitude;
        for (int16_t& s : clean.samples) s = static_cast<int16_t>(std::lround(s * factor));
        const auto& t = clean.transmissions[0];
        const double signal = Power(clean, t.startS, t.startS + t.lengthS);
        const double noise = PowerIn2500Hz(noisy, 0, 30);
        const double measured = 10 * std::log10(signal / noise);
        std::snprintf(line, sizeof line, "SNR %+.1f dB written, %+.2f dB measured on the samples",
                      snr, measured);
        ok &= Check(std::abs(measured - snr) < 0.1, line);
    }

    // A carrier at its frequency and level, beside a silence of exact zeros.
    {
        PathOptions o;
        o.texts = {"E"};
        o.leadS = 20;
        o.carriers = {{1234.5, -6.0}};
        o.silences = {{12.0, 3.0}};
        const Path p = MakePath(o);
        const double peak = Peak(p, 1200, 1270, 1, 11);
        const double level = 10 * std::log10(Power(p, 1, 11) / (p.amplitude * p.amplitude / 2));
        std::snprintf(line, sizeof line, "carrier 1234.5 Hz -6 dB: peak at %.1f Hz, %.2f dB", peak,
                      level);
        ok &= Check(std::abs(peak - 1234.5) < 0.15 && std::abs(level + 6) < 0.05, line);
        bool zeros = true;
        for (size_t i = 12 * 8000; i < 15 * 8000; ++i) zeros &= p.samples[i] == 0;
        ok &= Check(zeros && p.samples[12 * 8000 - 1] != 0 && p.samples[15 * 8000] != 0,
                    "silence 12 s to 15 s: exact zeros there and only there");
    }

    // The tones shifted by the offset, drifting, and scaled by the sender's clock.
    {
        PathOptions o;
        o.texts = {RandomText(40, 9)};
        o.offsetHz = -213;
        o.driftHzPerMinute = 10;
        o.clockPpm = 300;
        const Path p = MakePath(o);
        const auto& t = p.transmissions[0];
        for (double at : {t.startS + 20, t.startS + t.lengthS - 20}) {
            const double expected = 1000 * (1 + 300e-6) - 213 + 10 * at / 60;
            const double peak = Peak(p, expected - 5, expected + 5, at - 5, at + 5);
            std::snprintf(line, sizeof line,
                          "mark tone at %.0f s: expected %.1f Hz, peak at %.1f Hz", at, expected,
                          peak);
            ok &= Check(std::abs(peak - expected) < 1.0, line);
        }
    }

    // Two branches: the same signal, independent noise and fading.
    {
        PathOptions o;
        o.texts = {"E"};
        o.leadS = 10;
        o.noise = true;
        o.snrDb = 0;
        o.stereo = true;
        o.fadingHz = 0.2;
        const Path p = MakePath(o);
        double lr = 0;
        for (size_t i = 8000; i < 80000; ++i) lr += double(p.samples[2 * i]) * p.samples[2 * i + 1];
        const double correlation = lr / 72000 / std::sqrt(Power(p, 1, 10, 0) * Power(p, 1, 10, 1));
        std::snprintf(line, sizeof line, "stereo: noise correlation left to right %.4f",
                      correlation);
        ok &= Check(std::abs(correlation) < 0.02, line);
    }
    // The scatter gain: mean power 1, and the autocorrelation of a Gaussian
    // spectrum of rms width B, exp(-2 pi^2 B^2 t^2), half at t = 0.1874 / B.
    for (const double spread : {1.0, 10.0, 60.0}) {
        SpreadGain gain(spread, 5);
        const auto lag = static_cast<size_t>(std::lround(0.1874 / spread * kRate));
        std::vector<std::complex<double>> g(lag);  // the last lag gains
        double power = 0;
        std::complex<double> correlation;
        constexpr size_t kSamples = 16'000'000;
        for (size_t i = 0; i < kSamples; ++i) {
            const std::complex<double> now = gain.Gain();
            power += std::norm(now);
            if (i >= lag) correlation += now * std::conj(g[i % g.size()]);
            g[i % g.size()] = now;
        }
        power /= kSamples;
        const double tau = static_cast<double>(lag) / kRate;
        const double measured =
            std::sqrt(-std::log(std::abs(correlation) / (kSamples - lag) / power) /
                      (2.0 * std::numbers::pi * std::numbers::pi * tau * tau));
        std::snprintf(line, sizeof line, "spread %.0f Hz rms: mean power %.3f, rms width %.2f Hz",
                      spread, power, measured);
        ok &= Check(std::abs(power - 1.0) < 0.05 && std::abs(measured / spread - 1.0) < 0.05, line);
    }
    std::printf(ok ? "make_path: self-check passed\n" : "make_path: self-check FAILED\n");
    return ok;
}

}  // namespace tarnwic::channel
