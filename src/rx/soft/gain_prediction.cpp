#include "rx/soft/gain_prediction.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwic {
namespace {

constexpr double kLeastSignal = 0.25;
constexpr double kLeastShare = 0.02;  // of the elements holding a tone
// The phase loop's gains: for the phase and for its turn per element.
constexpr double kPhaseGain = 0.2;
constexpr double kTurnGain = 0.005;
// The loop holds the phase between the tones when the products it turned
// back keep this share of their size on average (a phase that does not hold
// leaves about 0.05 over 512 elements; at 0.2 Hz and -22 dB it holds 0.4).
constexpr double kLeastLock = 0.12;

std::complex<double> Wide(std::complex<float> v) {
    return {v.real(), v.imag()};
}

// E[x(n + k) x(n)*] from the means kept for k >= 0.
template <size_t N>
std::complex<double> AtLag(const std::array<std::complex<double>, N>& lag, int k) {
    return k >= 0 ? lag[k] : std::conj(lag[-k]);
}

double Score(std::complex<double> y, std::complex<double> mean, double variance) {
    return std::norm(y) - std::log1p(variance) - std::norm(y - mean) / (1.0 + variance);
}

}  // namespace

std::optional<double> GainPrediction::Next(std::span<const Phasors* const, kSpan> window,
                                           bool weigh) {
    constexpr int kHalf = kHalfWindow;
    const double signal = std::max(kLeastSignal, energy_ - 2.0);
    // The loop takes the element before the window.
    FollowPhase(window[0], window[1], signal);

    Around w{}, mark{}, space{};
    Present heard{};
    for (int j = -kHalf; j <= kHalf; ++j) {
        const Phasors* p = window[kCentre + j];
        if (p == nullptr) continue;
        const int i = kHalf + j;
        heard[i] = true;
        mark[i] = Wide(p->mark) * std::polar(1.0, -(psi_ + psiTurn_ * (j + kHalf + 1)));
        space[i] = Wide(p->space);
        w[i] = space[i] + mark[i];
    }
    Learn(window, w, heard);
    if (!weigh || !Ready() || !heard[kHalf]) return std::nullopt;

    // Both tones as one gain.
    std::array<std::complex<double>, 2 * kHalfWindow + 1> target{};
    for (int j = -kHalf; j <= kHalf; ++j) target[kHalf + j] = AtLag(gainLag_, -j);
    const Estimate both =
        Predict(w, heard, gainLag_, target, std::max(kLeastSignal, gainLag_[0].real() - 2.0));

    // Each tone apart (a sender may keep one tone's phase and not the other's).
    Around rawMark{};
    for (int j = -kHalf; j <= kHalf; ++j)
        if (heard[kHalf + j]) rawMark[kHalf + j] = Wide(window[kCentre + j]->mark);
    const Estimate markAlone = ToneAlone(rawMark, heard, markLag_, markPowerLag_, signal);
    const Estimate spaceAlone = ToneAlone(space, heard, spaceLag_, spacePowerLag_, signal);

    const std::complex<double> ym = mark[kHalf], ys = space[kHalf];
    if (Lock() >= kLeastLock && both.variance <= 0.5 * (markAlone.variance + spaceAlone.variance))
        return Score(ym, both.mean, both.variance) - Score(ys, both.mean, both.variance);
    return Score(rawMark[kHalf], markAlone.mean, markAlone.variance) -
           Score(ys, spaceAlone.mean, spaceAlone.variance);
}

void GainPrediction::FollowPhase(const Phasors* older, const Phasors* last, double signal) {
    double error = 0;
    if (older != nullptr && last != nullptr) {
        const std::complex<double> product = Wide(last->mark) * std::conj(Wide(older->space)) +
                                             Wide(older->mark) * std::conj(Wide(last->space));
        const std::complex<double> turned = product * std::polar(1.0, -psi_);
        error = std::clamp(turned.imag() / (signal + 2.0), -1.0, 1.0);
        const double weight = 1.0 / std::min(++lockCount_, kAveraging);
        lock_ += weight * (turned - lock_);
        lockSize_ += weight * (std::abs(turned) - lockSize_);
    }
    psi_ = std::remainder(psi_ + psiTurn_ + kPhaseGain * error, 2.0 * std::numbers::pi);
    psiTurn_ += kTurnGain * error;
}

// The gain's correlation from the tone's phasors and powers.
GainPrediction::Estimate GainPrediction::ToneAlone(
    const Around& values, const Present& heard,
    const std::array<std::complex<double>, kLags + 1>& lag,
    const std::array<double, kHalfWindow + 1>& powerLag, double signal) const {
    constexpr int kHalf = kHalfWindow;
    const double held = std::clamp((lag[0].real() - 1.0) / signal, kLeastShare, 1.0 - kLeastShare);
    std::array<std::complex<double>, kHalfWindow + 1> gain{};
    gain[0] = signal;
    for (int k = 1; k <= kHalf; ++k) {
        const double covariance = std::max(0.0, energyLag_[k] - energy_ * energy_);
        const double share = powerLag[k] / (signal * signal + covariance);
        if (share <= 0) continue;
        std::complex<double> g = lag[k] / share;
        if (std::abs(g) > signal) g *= signal / std::abs(g);
        gain[k] = g;
    }
    std::array<std::complex<double>, 2 * kHalfWindow + 1> t{};
    for (int j = -kHalf; j <= kHalf; ++j) t[kHalf + j] = held * AtLag(gain, -j);
    return Predict(values, heard, lag, t, signal);
}

void GainPrediction::Learn(std::span<const Phasors* const, kSpan> window, const Around& w,
                           const Present& heard) {
    ++count_;
    // From the newest element of the window, paired with each before it.
    constexpr int kNewest = 2 * kHalfWindow;
    const Phasors* newest = window[kSpan - 1];
    if (newest == nullptr) return;
    auto take = [this](int k, auto& mean, auto value) {
        const double weight = 1.0 / std::min(counts_[k] + 1, kAveraging);
        mean += weight * (value - mean);
    };
    const std::complex<double> mark = Wide(newest->mark), space = Wide(newest->space);
    const double energy = std::norm(mark) + std::norm(space);
    take(0, energy_, energy);
    for (int k = 0; k <= kLags; ++k) {
        if (!heard[kNewest - k]) continue;
        const Phasors* before = window[kSpan - 1 - k];
        const std::complex<double> m = Wide(before->mark), s = Wide(before->space);
        take(k, gainLag_[k], w[kNewest] * std::conj(w[kNewest - k]));
        take(k, markLag_[k], mark * std::conj(m));
        take(k, spaceLag_[k], space * std::conj(s));
        if (k <= kHalfWindow) {
            take(k, energyLag_[k], energy * (std::norm(m) + std::norm(s)));
            take(k, markPowerLag_[k], (std::norm(mark) - 1.0) * (std::norm(m) - 1.0));
            take(k, spacePowerLag_[k], (std::norm(space) - 1.0) * (std::norm(s) - 1.0));
        }
        ++counts_[k];
    }
}

GainPrediction::Estimate GainPrediction::Predict(
    const Around& values, const Present& heard,
    const std::array<std::complex<double>, kLags + 1>& lag,
    const std::array<std::complex<double>, 2 * kHalfWindow + 1>& target, double signal) {
    // The neighbours heard: their offsets.
    std::array<int, kLags> offset{};
    int n = 0;
    for (int j = -kHalfWindow; j <= kHalfWindow; ++j)
        if (j != 0 && heard[kHalfWindow + j]) offset[n++] = j;
    if (n == 0) return {0.0, signal};
    // The normal equations sum_j a_j E[x_j x_i*] = E[h x_i*], with the
    // right-hand side in the last column; the matrix is Hermitian positive
    // definite, so elimination needs no pivoting.
    std::array<std::array<std::complex<double>, kLags + 1>, kLags> m{};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) m[i][j] = AtLag(lag, offset[j] - offset[i]);
        m[i][i] = lag[0].real();
        m[i][n] = target[kHalfWindow + offset[i]];
    }
    for (int c = 0; c < n; ++c) {
        for (int r = c + 1; r < n; ++r) {
            const std::complex<double> f = m[r][c] / m[c][c];
            for (int k = c; k <= n; ++k) m[r][k] -= f * m[c][k];
        }
    }
    std::array<std::complex<double>, kLags> a{};
    std::complex<double> mean = 0.0;
    double explained = 0.0;
    for (int r = n - 1; r >= 0; --r) {
        std::complex<double> x = m[r][n];
        for (int k = r + 1; k < n; ++k) x -= m[r][k] * a[k];
        a[r] = x / m[r][r];
        mean += a[r] * values[kHalfWindow + offset[r]];
        explained += (a[r] * std::conj(target[kHalfWindow + offset[r]])).real();
    }
    return {mean, std::max(0.01 * signal, signal - explained)};
}

}  // namespace tarnwic
