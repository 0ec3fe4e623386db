#include "rx/clean/carrier_canceller.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwic {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kRate = kSampleRate;
constexpr int kReach = 14;                 // bins either side of a tone looked at (+-54.7 Hz)
constexpr uint32_t kSurveyBlocks = 32;     // the survey's means, and its warm-up
constexpr float kSteadyOver = 3.5f;        // a steady line's mean over the floor
constexpr uint32_t kPairBlocks = 64;       // the signal's space and mark compared over this
constexpr float kPairOver = 1.3f;          // each tone's mean over the floor ...
constexpr float kPairCorrelation = -0.2f;  // ... and their powers going against each other
// A carrier is followed while its power over a block stands this far over
// the measurement's noise: as weak as the weakest signal read (-26 dB in
// 2500 Hz), where it can still draw the receiver to itself. Its amplitude is
// a mean over 16 blocks, so what is left after subtraction is a thirtieth of
// the noise.
constexpr float kFollowOver = 1.5f;
constexpr float kDropShare = 0.1f;   // a carrier's power never falls under this share ...
constexpr float kMostDrops = 0.08f;  // ... in more than this share of the blocks
constexpr double kProtectHz = 5.0;   // around a protected space tone
constexpr double kApartHz = 3.0;     // a line this near a carrier followed is that one
constexpr float kAmplitudeGain = 1.0f / 16.0f;
constexpr float kTurnSmoothing = 1.0f / 8.0f;
constexpr double kFrequencyGain = 1.0 / 4.0;
constexpr float kPowerSmoothing = 1.0f / 16.0f;  // as the amplitude's
constexpr uint32_t kJudgeBlocks = 32;            // blocks before a carrier may be let go

// How much more a bin's power varies than a steady line's of the same mean
// would in noise: its mean square over squared mean less 1, against
// (2 rho + 1) / (rho + 1)^2 for a line rho times the noise.
float Excess(float mean, float square) {
    return mean > 0.0f ? square / (mean * mean) - 1.0f : 1.0f;
}
float SteadyExcess(float mean, float floor) {
    const float rho = std::max(mean / floor - 1.0f, 0.0f);
    return (2.0f * rho + 1.0f) / ((rho + 1.0f) * (rho + 1.0f));
}

}  // namespace

CarrierCanceller::CarrierCanceller() {
    for (uint32_t b = 0; b < kBins; ++b) {
        const int bin = static_cast<int>(b) - static_cast<int>(kBins / 2);
        for (uint32_t q = 0; q < kBins; ++q) {
            const double hann = 0.5 - 0.5 * std::cos(kTwoPi * (q + 0.5) / kBins);
            dft_[b * kBins + q] = std::complex<float>(std::polar(hann, -kTwoPi * bin * q / kBins));
        }
    }
}

void CarrierCanceller::Clear() {
    carriers_ = {};
    space_ = {};
    mark_ = {};
    surveys_ = 0;
    signalSeen_ = false;
    signalBin_ = 0;
    centreBin_ = 0;
}

void CarrierCanceller::Move(int d) {
    // Bin b about the new centre is bin b + d about the old; those that come
    // in at an edge take the edge's value.
    const auto shift = [d](std::array<float, kBins>& a) {
        const std::array<float, kBins> old = a;
        for (int b = 0; b < static_cast<int>(kBins); ++b)
            a[static_cast<size_t>(b)] =
                old[static_cast<size_t>(std::clamp(b + d, 0, static_cast<int>(kBins) - 1))];
    };
    for (View* view : {&space_, &mark_}) {
        shift(view->mean);
        shift(view->square);
        shift(view->slow);
        shift(view->slowSquare);
    }
    shift(cross_);
    signalBin_ -= d;
    if (std::abs(signalBin_) > kReach) signalSeen_ = false, signalBin_ = 0;
    centreBin_ += d;
}

uint32_t CarrierCanceller::Count() const {
    return static_cast<uint32_t>(
        std::count_if(carriers_.begin(), carriers_.end(), [](const Carrier& c) { return c.on; }));
}

double CarrierCanceller::FrequencyHz(uint32_t i) const {
    for (const Carrier& c : carriers_)
        if (c.on && i-- == 0) return c.hertz;
    return 0;
}

float CarrierCanceller::Amplitude(uint32_t i) const {
    for (const Carrier& c : carriers_)
        if (c.on && i-- == 0) return std::abs(c.amplitude);
    return 0;
}

void CarrierCanceller::Cancel(std::span<float, kBlockSamples> block, float level, uint32_t silent) {
    for (Carrier& c : carriers_)
        if (c.on) Follow(c, block, level, silent);
}

void CarrierCanceller::Follow(Carrier& c, std::span<float, kBlockSamples> block, float level,
                              uint32_t silent) {
    if (const std::optional<std::complex<float>> residual = Subtract(c, block, silent))
        Update(c, *residual, level);
}

std::optional<std::complex<float>> CarrierCanceller::Subtract(Carrier& c,
                                                              std::span<float, kBlockSamples> block,
                                                              uint32_t silent) {
    const double omega = kTwoPi * c.hertz / kRate;
    // The oscillator within a sub-block, and its step from one sub-block to the next.
    std::complex<double> z = 1.0;
    const std::complex<double> step = std::polar(1.0, omega);
    for (uint32_t i = 0; i < 64; ++i) {
        stepRe_[i] = static_cast<float>(z.real());
        stepIm_[i] = static_cast<float>(z.imag());
        z *= step;
    }
    resRe_.fill(0.0f);
    resIm_.fill(0.0f);
    const std::complex<double> hop = std::polar(1.0, omega * 64.0);
    std::complex<double> start = std::polar(1.0, c.phase);
    const float ar = c.amplitude.real(), ai = c.amplitude.imag();
    uint32_t heard = 0;
    for (uint32_t j = 0; j < kBlockSamples / 64; ++j) {
        if (silent & (1u << j)) {
            start *= hop;
            continue;
        }
        ++heard;
        const auto br = static_cast<float>(start.real()), bi = static_cast<float>(start.imag());
        float* x = block.data() + j * 64;
        for (uint32_t i = 0; i < 64; ++i) {
            const float zr = br * stepRe_[i] - bi * stepIm_[i];
            const float zi = br * stepIm_[i] + bi * stepRe_[i];
            const float v = x[i] - (ar * zr - ai * zi);
            x[i] = v;
            resRe_[i] += v * zr;
            resIm_[i] -= v * zi;
        }
        start *= hop;
    }
    c.phase = std::remainder(c.phase + omega * kBlockSamples, kTwoPi);
    if (heard == 0) return std::nullopt;
    float rr = 0, ri = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        rr += resRe_[i];
        ri += resIm_[i];
    }
    return std::complex<float>(rr, ri) * (2.0f / static_cast<float>(64 * heard));
}

void CarrierCanceller::Update(Carrier& c, std::complex<float> residual, float level) {
    const std::complex<float> measured = c.amplitude + residual;

    // The frequency from the measured amplitude's turn from block to block.
    if (c.blocks > 0 && std::norm(c.last) > 0.0f && std::norm(measured) > 0.0f) {
        const float turn = std::arg(measured * std::conj(c.last));
        c.turn += kTurnSmoothing * (turn - c.turn);
        c.hertz += kFrequencyGain * c.turn / (kTwoPi * kBlockSamples / kRate);
    }
    c.last = measured;
    // A running mean at first, so that a carrier found is cancelled at once.
    const float weight = std::max(kAmplitudeGain, 1.0f / static_cast<float>(c.blocks + 1));
    c.amplitude += weight * residual;

    const float power = std::norm(measured);
    if (c.blocks > 0)
        c.drops += kPowerSmoothing * ((power < kDropShare * c.power ? 1.0f : 0.0f) - c.drops);
    c.power += weight * (power - c.power);
    ++c.blocks;
    if (c.blocks < kJudgeBlocks) return;
    // The measurement's own noise: 4 level / 2048 in |measured|^2. A keyed
    // tone falls to it whenever it is off; a carrier, even with a keyed tone
    // on top, never does.
    const float noise = 4.0f * level / kBlockSamples;
    if (c.power < kFollowOver * noise || c.drops > kMostDrops) c = {};
}

void CarrierCanceller::Learn(std::span<const std::complex<float>, 32> sums, View& view,
                             std::array<float, kBins>& power) {
    const float weight = std::max(1.0f / kSurveyBlocks, 1.0f / static_cast<float>(surveys_ + 1));
    const float slow = std::max(1.0f / kPairBlocks, 1.0f / static_cast<float>(surveys_ + 1));
    for (uint32_t b = 0; b < kBins; ++b) {
        std::complex<float> x{};
        const std::complex<float>* row = dft_.data() + b * kBins;
        for (uint32_t q = 0; q < kBins; ++q) x += row[q] * sums[q];
        const float p = std::norm(x);
        power[b] = p;
        view.mean[b] += weight * (p - view.mean[b]);
        view.square[b] += weight * (p * p - view.square[b]);
        view.slow[b] += slow * (p - view.slow[b]);
        view.slowSquare[b] += slow * (p * p - view.slowSquare[b]);
    }
}

float CarrierCanceller::Correlation(int bin) const {
    const auto b = static_cast<uint32_t>(bin + static_cast<int>(kBins / 2));
    // In double: the product of the two variances passes the range of a float.
    const double s = space_.slow[b], m = mark_.slow[b];
    const double vs = space_.slowSquare[b] - s * s, vm = mark_.slowSquare[b] - m * m;
    if (vs <= 0.0 || vm <= 0.0) return 0.0f;
    return static_cast<float>((cross_[b] - s * m) / std::sqrt(vs * vm));
}

bool CarrierCanceller::Steady(const View& view, int bin, float floor) {
    const auto b = static_cast<uint32_t>(bin + static_cast<int>(kBins / 2));
    const float mean = view.mean[b];
    if (mean < kSteadyOver * floor) return false;
    if (mean < view.mean[b - 1] || mean < view.mean[b + 1]) return false;
    return Excess(mean, view.square[b]) < 1.2f * SteadyExcess(mean, floor) + 0.05f;
}

bool CarrierCanceller::SignalAt(double offsetHz) const {
    return signalSeen_ && std::abs(offsetHz - (centreBin_ + signalBin_) * kBinHz) <= 1.5 * kBinHz;
}

bool CarrierCanceller::Followed(double hertz) const {
    return std::any_of(carriers_.begin(), carriers_.end(), [&](const Carrier& c) {
        return c.on && std::abs(c.hertz - hertz) < kApartHz;
    });
}

void CarrierCanceller::Start(double hertz) {
    for (Carrier& c : carriers_) {
        if (c.on) continue;
        c = {};
        c.on = true;
        c.hertz = hertz;
        ++started_;
        newestHz_ = hertz;
        return;
    }
}

void CarrierCanceller::Survey(std::span<const std::complex<float>, 32> space,
                              std::span<const std::complex<float>, 32> mark, int centreBin) {
    if (centreBin != centreBin_) Move(centreBin - centreBin_);
    std::array<float, kBins> spacePower{}, markPower{};
    Learn(space, space_, spacePower);
    Learn(mark, mark_, markPower);
    const float slow = std::max(1.0f / kPairBlocks, 1.0f / static_cast<float>(surveys_ + 1));
    for (uint32_t b = 0; b < kBins; ++b)
        cross_[b] += slow * (spacePower[b] * markPower[b] - cross_[b]);
    ++surveys_;
    if (surveys_ < kSurveyBlocks) return;

    // The noise floor: the lower quartile of both tones' bins.
    std::array<float, 2 * kBins> all{};
    std::copy(space_.mean.begin(), space_.mean.end(), all.begin());
    std::copy(mark_.mean.begin(), mark_.mean.end(), all.begin() + kBins);
    std::nth_element(all.begin(), all.begin() + kBins / 2, all.end());
    const float floor = std::max(all[kBins / 2], 1e-12f);

    // The signal: space and mark tones at the same offset whose powers go
    // against each other as the keying moves the energy between them.
    {
        float most = kPairCorrelation;
        for (int b = -kReach; b <= kReach; ++b) {
            const auto i = static_cast<uint32_t>(b + kBins / 2);
            if (space_.slow[i] < kPairOver * floor || mark_.slow[i] < kPairOver * floor) continue;
            const float r = Correlation(b);
            if (r < most) most = r, signalBin_ = b, signalSeen_ = true;
        }
    }
    // Until it is seen, any steady line near the space tone may be its idle
    // tone: only those near the mark tone are followed.
    const double protectedHz = kSpaceHz + (centreBin_ + signalBin_) * kBinHz;
    for (Carrier& c : carriers_)
        if (c.on && signalSeen_ && std::abs(c.hertz - protectedHz) < kProtectHz) c = {};

    for (int tone = signalSeen_ ? 0 : 1; tone < 2; ++tone) {
        const View& view = tone == 0 ? space_ : mark_;
        const double centre = double{tone == 0 ? kSpaceHz : kMarkHz} + centreBin_ * kBinHz;
        for (int b = -kReach; b <= kReach; ++b) {
            if (tone == 0 && std::abs(b - signalBin_) <= 1) continue;
            if (!Steady(view, b, floor)) continue;
            // A bin whose power goes against the other tone's is keyed.
            if (Correlation(b) < kPairCorrelation / 2.0f) continue;
            // Between bins by a parabola through the means.
            const auto i = static_cast<uint32_t>(b + kBins / 2);
            const float l = view.mean[i - 1], m = view.mean[i], r = view.mean[i + 1];
            const float curve = l - 2.0f * m + r;
            const float shift =
                curve < 0.0f ? std::clamp(0.5f * (l - r) / curve, -0.5f, 0.5f) : 0.0f;
            const double hertz = centre + (b + shift) * kBinHz;
            if (!Followed(hertz)) Start(hertz);
        }
    }
}

}  // namespace tarnwic
