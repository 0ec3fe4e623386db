#include "rx/matched/spread_meter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rx/classic/analysis.h"

namespace tarnwic {
namespace {

constexpr int kN = SpreadMeter::kBins;
constexpr int kHalfBins = kN / 2 + 1;  // bins 0..16, k and -k together
constexpr int kSub = static_cast<int>(kSubBlockSamples);
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The spreads fitted: 0, then kFirstHz up by kStep each.
constexpr int kGrid = 80;
constexpr double kFirstHz = 0.25;
constexpr double kStep = 1.08;
// The most the fit may set the noise floor off the unit given, both tones
// together (the noise unit off by 5 %): a wider spread leaves the few bins
// outside it little to tell the floor by, and a free floor would trade with
// the spread.
constexpr double kMostPedestal = 0.1;
// A tone whose centroid lies further off than this (or 0.3 of its width)
// is measured off its centre.
constexpr double kMostOffHz = 4.0;
// Refitted every this many elements learnt.
constexpr uint32_t kFitEvery = 8;

double GridHz(double index) {
    if (index <= 1.0) return kFirstHz * std::max(0.0, index);
    return kFirstHz * std::pow(kStep, index - 1.0);
}

// For each spread of the grid, the expected spectrum (bins 0..16) of a
// unit-power Gaussian process of that rms width at baseband, and of the
// same 250 Hz away (the other tone), as the sums see them.
struct Model {
    std::array<std::array<double, kHalfBins>, kGrid> own{}, other{};

    Model() {
        std::array<double, kN * kSub> rho{};
        for (int g = 0; g < kGrid; ++g) {
            const double b = GridHz(g);
            for (int n = 0; n < kN * kSub; ++n) {
                const double t = n / static_cast<double>(kSampleRate);
                rho[n] = std::exp(-2.0 * std::numbers::pi * std::numbers::pi * b * b * t * t);
            }
            // The correlation of two sub-block sums m apart (each over 64
            // samples, of unit gain), for the process and for it 250 Hz off.
            std::array<double, kN> ownLag{}, otherLag{};
            for (int m = 0; m < kN; ++m) {
                for (int d = -(kSub - 1); d < kSub; ++d) {
                    const int n = std::abs(m * kSub + d);
                    if (n >= kN * kSub) continue;
                    const double w = (kSub - std::abs(d)) / double(kSub * kSub);
                    ownLag[m] += w * rho[n];
                    const double apart =
                        kTwoPi * (kMarkHz - kSpaceHz) * (m * kSub + d) / kSampleRate;
                    otherLag[m] += w * rho[n] * std::cos(apart);
                }
            }
            // The energy in bin k of the 32-point transform, over that of a
            // steady tone in bin 0.
            for (int k = 0; k < kHalfBins; ++k) {
                double ownBin = ownLag[0] * kN, otherBin = otherLag[0] * kN;
                for (int m = 1; m < kN; ++m) {
                    const double c = 2.0 * (kN - m) * std::cos(kTwoPi * k * m / kN);
                    ownBin += c * ownLag[m];
                    otherBin += c * otherLag[m];
                }
                own[g][k] = ownBin / (kN * kN);
                other[g][k] = otherBin / (kN * kN);
            }
        }
    }
};

const Model& TheModel() {
    static const Model model;
    return model;
}

// The least-squares fit of one tone's spectrum to each spread of the grid.
struct GridFit {
    std::array<double, kGrid> residual{}, amplitude{}, pedestal{};
    int best = -1;  // the least residual with a positive amplitude; -1: none
};

GridFit FitGrid(const Model& model, const std::array<double, kSubBlocksPerElement>& mean) {
    // One tone's signal spectrum, k and -k together, less both tones' noise.
    std::array<double, kHalfBins> s{}, w{};
    for (int k = 0; k < kHalfBins; ++k) {
        const bool single = k == 0 || k == kN / 2;
        s[k] = (single ? mean[k] : 0.5 * (mean[k] + mean[kN - k])) - 2.0;
        w[k] = single ? 1.0 : 2.0;
    }
    // s = A Q + c by least squares for each spread; the fit.best fit's residual.
    GridFit fit;
    for (int g = 0; g < kGrid; ++g) {
        double qq = 0, q1 = 0, n = 0, qs = 0, s1 = 0, ss = 0;
        for (int k = 0; k < kHalfBins; ++k) {
            const double q = model.own[g][k] + model.other[g][k];
            qq += w[k] * q * q;
            q1 += w[k] * q;
            n += w[k];
            qs += w[k] * q * s[k];
            s1 += w[k] * s[k];
            ss += w[k] * s[k] * s[k];
        }
        const double det = qq * n - q1 * q1;
        double a = (qs * n - q1 * s1) / det;
        double c = (qq * s1 - q1 * qs) / det;
        // The noise unit is measured to a few per cent: a fit that wants it
        // far off is a spread that does not fit, and it is held to that.
        if (std::abs(c) > kMostPedestal) {
            c = std::clamp(c, -kMostPedestal, kMostPedestal);
            a = (qs - c * q1) / qq;
        }
        fit.amplitude[g] = a;
        fit.pedestal[g] = c;
        // sum w (s - a q - c)^2
        fit.residual[g] =
            ss + a * a * qq + c * c * n - 2.0 * a * qs - 2.0 * c * s1 + 2.0 * a * c * q1;
        if (a > 0 && (fit.best < 0 || fit.residual[g] < fit.residual[fit.best])) fit.best = g;
    }
    return fit;
}

}  // namespace

void SpreadMeter::SpectrumOf(Sums sums, float noise, Spectrum& out) {
    // The transform's exponent is positive: of the conjugates, its bin k
    // holds the energy at +k bins.
    std::array<float, 2 * kN> x;
    for (int i = 0; i < kN; ++i) {
        x[2 * i] = sums[i].real();
        x[2 * i + 1] = -sums[i].imag();
    }
    ForwardFft(x.data(), kN);
    const float unit = noise > 0.0f ? 1.0f / noise : 0.0f;
    for (int k = 0; k < kN; ++k)
        out[k] = (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]) * unit;
}

void SpreadMeter::SpectraAt(const SubBlockSums& sums, double from, int64_t samples, float noise,
                            Spectrum& mark, Spectrum& space) {
    constexpr auto kSub = static_cast<int64_t>(kSubBlockSamples);
    const int64_t q = std::min<int64_t>(std::llround(from / kSubBlockSamples),
                                        samples / kSub - kSubBlocksPerElement);
    std::array<std::complex<float>, kSubBlocksPerElement> markSums, spaceSums;
    for (int64_t i = 0; i < kSubBlocksPerElement; ++i) {
        markSums[i] = sums.Mark(q + i);
        spaceSums[i] = sums.Space(q + i);
    }
    SpectrumOf(markSums, noise, mark);
    SpectrumOf(spaceSums, noise, space);
}

void SpreadMeter::ReadBands(const SubBlockSums& sums, double from, int64_t samples, float noise,
                            MatchedElement& e) const {
    if (!spread_ || !e.present || noise <= 0.0f) return;
    Spectrum mark, space;
    SpectraAt(sums, from, samples, NoiseUnit(noise), mark, space);
    e.bandLlr = Llr(mark, space);
    e.bandEnergy = PresenceEnergy(mark, space);
    e.bandMark = ToneEnergy(mark);
    e.banded = true;
}

void SpreadMeter::Clear() {
    *this = SpreadMeter();
}

void SpreadMeter::LearnNoise(float noise) {
    if (noise <= 0.0f) return;
    if (noiseCount_ < kAveraging) ++noiseCount_;
    noiseMean_ += (noise - noiseMean_) / noiseCount_;
}

void SpreadMeter::Learn(const Spectrum& mark, const Spectrum& space) {
    if (passed_ < kSettleElements) {
        ++passed_;
        return;
    }
    if (count_ < kAveraging) ++count_;
    const double w = 1.0 / count_;
    for (int k = 0; k < kN; ++k) mean_[k] += w * (mark[k] + space[k] - mean_[k]);
    if (count_ >= kFirstElements && count_ % kFitEvery == 0) Fit();
}

void SpreadMeter::Recentre(int bins) {
    if (bins == 0) return;
    std::array<double, kSubBlocksPerElement> moved;
    for (int k = 0; k < kN; ++k) moved[k] = mean_[((k + bins) % kN + kN) % kN];
    mean_ = moved;
    Fit();
}

void SpreadMeter::Fit() {
    judged_ = true;
    const Model& model = TheModel();
    const GridFit fit = FitGrid(model, mean_);
    const int best = fit.best;
    const auto& residual = fit.residual;
    const auto& amplitude = fit.amplitude;
    const auto& pedestal = fit.pedestal;
    if (best < 0) {
        measured_ = spread_ = false;
        return;
    }
    double index = best;
    if (best > 0 && best + 1 < kGrid) {
        const double l = residual[best - 1], m = residual[best], r = residual[best + 1];
        const double curve = l - 2.0 * m + r;
        if (curve > 0) index += std::clamp(0.5 * (l - r) / curve, -0.5, 0.5);
    }
    const double a = amplitude[best];
    const double noise = std::max(0.5, 1.0 + 0.5 * pedestal[best]);
    // A tone measured off its centre (a loop trailing a drift) looks spread
    // once k and -k are taken together: its centroid tells how far off,
    // and that is taken from the width.
    const double width = GridHz(index);
    const int reach = std::min(kN / 2 - 1, static_cast<int>(std::ceil(2.0 * width / kBinHz)) + 1);
    double moment = 0, total = 0;
    for (int k = -reach; k <= reach; ++k) {
        const double e = mean_[(k + kN) % kN] - 2.0 - pedestal[best];
        moment += k * e;
        total += e;
    }
    const double offHz = total > 0 ? moment / total * kBinHz : 0.0;
    spreadHz_ = static_cast<float>(std::sqrt(std::max(0.0, width * width - offHz * offHz)));
    widthHz_ = static_cast<float>(width);
    // Where the whole spectrum's centre lies, as the angle of its first
    // harmonic: a wide tone far off wraps round the band, which pulls the
    // centroid in.
    std::complex<double> turn = 0;
    for (int k = 0; k < kN; ++k)
        turn += (mean_[k] - 2.0 - pedestal[best]) * std::polar(1.0, kTwoPi * k / kN);
    centreHz_ = static_cast<float>(std::arg(turn) / kTwoPi * kN * kBinHz);
    signal_ = static_cast<float>(a / noise);
    noiseScale_ = static_cast<float>(noise);
    measured_ = signal_ >= kLeastSignal;
    // Far off its centre the tone is not where the receiver measures it (a
    // loop that lost a drift): no spread is found from it.
    const bool centred = std::abs(offHz) <= std::max(kMostOffHz, 0.3 * width);
    spread_ =
        measured_ && (spread_ || centred) && spreadHz_ >= (spread_ ? kSpreadOffHz : kSpreadOnHz);

    bandBins_ = reach;
    double inBand = 0;
    // The weights at the spread found, between its grid points.
    const int low = std::clamp(static_cast<int>(std::floor(index)), 0, kGrid - 2);
    const double frac = std::clamp(index - low, 0.0, 1.0);
    for (int k = 0; k < kN; ++k) {
        const int h = std::min(k, kN - k);
        const double p = (1.0 - frac) * model.own[low][h] + frac * model.own[low + 1][h];
        const double signal = a * std::max(0.0, p);
        weight_[k] = static_cast<float>(signal / (signal + noise) / noise);
        if (h <= bandBins_) inBand += signal;
    }
    // Presence: the weights over their norm, over the noise floor.
    double norm = 0;
    for (float w : weight_) norm += static_cast<double>(w) * w;
    norm = std::sqrt(norm) * noise;
    for (int k = 0; k < kN; ++k)
        presence_[k] = norm > 0 ? static_cast<float>(weight_[k] / norm) : (k == 0 ? 1.0f : 0.0f);
    WeightLags();
    // A spectrum S shifted by d bins moves sum k S_k over the band by about
    // d times the band's sum of S (S falling to little at its edges).
    bandSignal_ = static_cast<float>(inBand);
}

// The weights as lags: r(m) = sum_k w_k cos(2 pi k m / 32) / 32, twice that
// for m > 0 (the lag and its mirror).
void SpreadMeter::WeightLags() {
    lags_ = 0;
    if (spread_ || (measured_ && widthHz_ >= kWideLagsHz)) {
        std::array<double, kN / 2 + 1> r{};
        for (int m = 0; m <= kN / 2; ++m) {
            for (int k = 0; k < kN; ++k) r[m] += weight_[k] * std::cos(kTwoPi * k * m / kN);
            r[m] /= kN;
        }
        constexpr uint32_t kMostLags = 16;
        while (lags_ < kMostLags && std::abs(r[lags_]) >= 0.05 * r[0]) {
            lagWeights_[lags_] = static_cast<float>(lags_ == 0 ? r[0] : 2.0 * r[lags_]);
            ++lags_;
        }
    }
}

uint32_t SpreadMeter::CoherentSubBlocksFor(float spreadHz) {
    if (spreadHz <= 0.0f) return kSubBlocksPerElement;
    const double holds = 0.187 / spreadHz * kSampleRate / kSubBlockSamples;
    uint32_t n = 1;
    while (n * 2 <= kSubBlocksPerElement && n * 2 <= holds) n *= 2;
    return n;
}

float SpreadMeter::OffsetErrorHz(const Spectrum& mark, const Spectrum& space) const {
    if (!measured_ || bandSignal_ <= 0.0f) return 0.0f;
    float moment = 0;
    for (int k = 1; k <= bandBins_; ++k)
        moment += static_cast<float>(k) * (mark[k] + space[k] - mark[kN - k] - space[kN - k]);
    return moment * kBinHz / bandSignal_;
}

float SpreadMeter::PresenceEnergy(const Spectrum& mark, const Spectrum& space) const {
    if (!measured_) return mark[0] + space[0];
    return ToneEnergy(mark) + ToneEnergy(space);
}

float SpreadMeter::ToneEnergy(const Spectrum& tone) const {
    if (!measured_) return tone[0];
    float sum = 0;
    for (int k = 0; k < kN; ++k) sum += presence_[k] * (tone[k] - noiseScale_);
    return sum + 1.0f;
}

float SpreadMeter::Llr(const Spectrum& mark, const Spectrum& space) const {
    if (!measured_) return 0.0f;
    float llr = 0;
    for (int k = 0; k < kN; ++k) llr += weight_[k] * (mark[k] - space[k]);
    return llr;
}

}  // namespace tarnwic
