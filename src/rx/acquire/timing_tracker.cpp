#include "rx/acquire/timing_tracker.h"

#include <algorithm>
#include <cmath>

namespace tarnwic {

namespace {

constexpr uint32_t kPositions = kSubBlocksPerElement;
constexpr float kMinWeight = 1.0f / 128.0f;  // the leaky mean's weight once filled

constexpr double kDriftWeight = 1.0 / 512.0;  // per block: the drift is learnt over minutes
// Steps the drift's mean takes in: far beyond any clock's drift (0.2 samples
// per block at 100 ppm) but short of the jumps while the timing settles.
constexpr double kMaxStep = 16.0;
constexpr double kElement = kBlockSamples;
constexpr uint64_t kAcquireElements = 16;  // the peak is taken anywhere until then
constexpr uint32_t kLocalReach = 2;        // positions either side searched once locked
constexpr float kFarMargin = 1.1f;         // a peak elsewhere must stand this much higher ...
constexpr uint32_t kFarBlocks = 32;        // ... for this many blocks in a row to be taken

// x reduced to [-half, half) of the element length.
double Wrap(double x) {
    return x - kElement * std::floor(x / kElement + 0.5);
}

}  // namespace

void TimingTracker::Clear() {
    metric_.fill(0.0f);
    mark_.fill({});
    space_.fill({});
    subBlocks_ = 0;
    from_ = 0;
    farBlocks_ = 0;
    coherent_ = kPositions;
    lags_ = 0;
    lagsCounted_ = 0;
    restartOnChange_ = true;
    rawPhase_ = 0;
    phase_ = 0;
    drift_ = 0;
}

float TimingTracker::Product(uint32_t a, uint32_t b) const {
    return (std::conj(mark_[a]) * mark_[b] - std::conj(space_[a]) * space_[b]).real();
}

void TimingTracker::CountLags(uint32_t newest) {
    // The window ends at slot newest; its position i is slot (newest + 1 + i) mod 32.
    for (uint32_t lag = 0; lag < lags_; ++lag) {
        float sum = 0;
        for (uint32_t i = 0; i + lag < kPositions; ++i)
            sum += Product((newest + 1 + i) % kPositions, (newest + 1 + i + lag) % kPositions);
        lagSums_[lag] = sum;
    }
    lagsCounted_ = lags_;
}

void TimingTracker::AddSubBlock(std::complex<float> mark, std::complex<float> space, bool learn) {
    const uint32_t slot = subBlocks_ % kPositions;
    // The lag sums slide with the window: the pairs of the sub-block that
    // leaves it out, those of the one that arrives in; counted afresh once
    // a block, so that rounding does not gather.
    const bool slide = lags_ > 0 && lagsCounted_ == lags_ && subBlocks_ >= kPositions;
    if (slide)
        for (uint32_t lag = 0; lag < lags_; ++lag)
            lagSums_[lag] -= Product(slot, (slot + lag) % kPositions);
    mark_[slot] = mark;
    space_[slot] = space;
    ++subBlocks_;
    lastWindow_ = 0;
    if (lags_ > 0) {
        if (slide && slot + 1 < kPositions) {
            for (uint32_t lag = 0; lag < lags_; ++lag)
                lagSums_[lag] += Product((slot + kPositions - lag) % kPositions, slot);
        } else {
            CountLags(slot);
        }
    }
    if (subBlocks_ < kPositions || !learn) return;

    // The window of the last 32 sub-blocks starts at position (slot + 1) mod 32.
    if (lags_ > 0) {
        float value = 0;
        for (uint32_t lag = 0; lag < lags_; ++lag) value += lagWeights_[lag] * lagSums_[lag];
        Fold(slot, std::abs(value));
        return;
    }
    if (coherent_ == kPositions) {
        std::complex<float> m{}, s{};
        for (uint32_t i = 0; i < kPositions; ++i) {
            m += mark_[i];
            s += space_[i];
        }
        Fold(slot, std::abs(std::norm(m) - std::norm(s)));
        return;
    }
    float markEnergy = 0, spaceEnergy = 0;
    for (uint32_t g = 0; g < kPositions; g += coherent_) {
        std::complex<float> m{}, s{};
        for (uint32_t i = g; i < g + coherent_; ++i) {
            const uint32_t at = (slot + 1 + i) % kPositions;
            m += mark_[at];
            s += space_[at];
        }
        markEnergy += std::norm(m);
        spaceEnergy += std::norm(s);
    }
    Fold(slot, std::abs(markEnergy - spaceEnergy));
}

void TimingTracker::SetLagWeights(std::span<const float> weights) {
    const auto lags = static_cast<uint32_t>(std::min<size_t>(weights.size(), kPositions));
    if (lags == 0 && lags_ == 0) return;
    lags_ = lags;
    std::copy(weights.begin(), weights.begin() + lags, lagWeights_.begin());
    // The means were of another measure, or of weights far apart; a small
    // change of the weights keeps them.
    if (restartOnChange_ || lags == 0) RestartMeans();
    restartOnChange_ = lags == 0;
}

void TimingTracker::RestartMeans() {
    metric_.fill(0.0f);
    from_ = subBlocks_;
    farBlocks_ = 0;
}

void TimingTracker::SetCoherentSubBlocks(uint32_t n) {
    uint32_t c = 1;
    while (c * 2 <= std::min(n, kPositions)) c *= 2;
    if (c == coherent_) return;
    coherent_ = c;
    // The means were of another measure: they are gathered again, the
    // peak taken anywhere at first.
    if (lags_ == 0) RestartMeans();
}

void TimingTracker::AddWindowValue(float value, bool learn) {
    const uint32_t slot = subBlocks_ % kPositions;
    ++subBlocks_;
    if (subBlocks_ < kPositions || !learn) return;
    Fold(slot, value);
}

void TimingTracker::Fold(uint32_t slot, float value) {
    lastWindow_ = value;
    // Windows measured since the means started.
    const uint64_t windows = subBlocks_ - std::max<uint64_t>(from_, kPositions - 1);
    const float weight =
        std::max(kMinWeight, 1.0f / static_cast<float>((windows + kPositions - 1) / kPositions));
    float& mean = metric_[(slot + 1) % kPositions];
    mean += weight * (value - mean);
}

double TimingTracker::PeakAt(uint32_t p) const {
    const float l = metric_[(p + kPositions - 1) % kPositions];
    const float c = metric_[p];
    const float r = metric_[(p + 1) % kPositions];
    // The peak of a triangle through three samples one position apart.
    const float fall = c - std::min(l, r);
    const double fraction = fall > 0.0f ? std::clamp((r - l) / (2.0f * fall), -0.5f, 0.5f) : 0.0f;
    return Wrap((static_cast<double>(p) + fraction) * kSubBlockSamples - kElement / 2) +
           kElement / 2;
}

void TimingTracker::Update() {
    if (subBlocks_ < kPositions) return;
    const uint32_t global =
        static_cast<uint32_t>(std::max_element(metric_.begin(), metric_.end()) - metric_.begin());
    uint32_t p = global;
    const uint64_t since = subBlocks_ - from_;
    const uint64_t acquire = kAcquireElements * kPositions;
    if (since >= acquire) {
        // Locked: the peak is looked for near where it was, so a noise peak
        // elsewhere cannot throw the timing; only a peak elsewhere that stays
        // clearly higher for a while moves it there.
        const uint32_t near = static_cast<uint32_t>(std::lround(rawPhase_ / kSubBlockSamples));
        p = near % kPositions;
        for (uint32_t d = 1; d <= kLocalReach; ++d) {
            for (const uint32_t q : {(near + d) % kPositions, (near + kPositions - d) % kPositions})
                if (metric_[q] > metric_[p]) p = q;
        }
        const uint32_t apart = (global + kPositions - p) % kPositions;
        const bool far = std::min(apart, kPositions - apart) > kLocalReach &&
                         metric_[global] > kFarMargin * metric_[p];
        farBlocks_ = far ? farBlocks_ + 1 : 0;
        if (farBlocks_ >= kFarBlocks) {
            p = global;
            farBlocks_ = 0;
            drift_ = 0;
        }
    }
    const double raw = PeakAt(p);

    if (p != global || since >= acquire) {
        // The drift: a long mean of the steps, learnt once the peak is tracked.
        const double step = std::clamp(Wrap(raw - rawPhase_), -kMaxStep, kMaxStep);
        drift_ += kDriftWeight * (step - drift_);
    }
    rawPhase_ = raw;
    // The means weigh recent elements most, on average those of the last
    // 1 / weight (half the elements seen while they fill); over that time a
    // drifting boundary has moved on.
    const double elements = static_cast<double>(subBlocks_) / kPositions;
    const double lag = std::min(elements / 2.0, 1.0 / kMinWeight);
    phase_ = Wrap(raw + drift_ * lag - kElement / 2) + kElement / 2;
}

int SamplingPhaseFor(double boundaryPhase, int currentPosition) {
    constexpr double kRange = 1024.0;  // positions; one element is 2 x 1024 samples
    constexpr double kMargin = 8.0;    // positions (16 samples) kept beyond the range's ends
    const double u = std::fmod(boundaryPhase, 2.0 * kRange) / 2.0;
    double best = u;
    for (double candidate : {u - kRange, u + kRange}) {
        if (std::abs(candidate - currentPosition) < std::abs(best - currentPosition))
            best = candidate;
    }
    if (best < -kMargin || best > kRange - 1.0 + kMargin) best = u;
    return std::clamp(static_cast<int>(std::lround(best)), 0, static_cast<int>(kRange) - 1);
}

}  // namespace tarnwic
