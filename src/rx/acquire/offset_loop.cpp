#include "rx/acquire/offset_loop.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/mode.h"

namespace tarnwic {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kHalfSeconds = kBlockSamples / 2 / static_cast<double>(kSampleRate);

// The coarse estimate holding within this for kLockBlocks hands over to the loop.
constexpr float kSteadyHz = 1.5f;
constexpr float kMoveHz = 3.0f;       // a steady coarse estimate this far from the loop ...
constexpr uint32_t kMoveBlocks = 32;  // ... this long restarts the loop there
// Once acquired, only where the search's keying within this of the new place
// is at least that within this of the offset.
constexpr float kMoveKeyingHz = 2.0f;
constexpr float kRoamHz = 55.0f;  // until acquired, the offset stays this close to home
constexpr float kMaxOffsetHz = 420.0f;

constexpr float kAlreadyThereHz = 2.0f;  // a pair found this close needs no move
constexpr int kAcquiredReachBins = 3;    // the coarse estimate's reach once acquired ...
constexpr int kPlacedReachBins = 1;      // ... and until it has settled on the pair found

}  // namespace

void OffsetLoop::FollowCoarse(bool acquired, const PassbandSearch& search) {
    // A signal holds the coarse estimate steady; noise throws it about.
    const float coarse = coarse_.OffsetHz();
    if (std::abs(coarse - anchorHz_) <= kSteadyHz) {
        ++steadyBlocks_;
    } else {
        anchorHz_ = coarse;
        steadyBlocks_ = 0;
    }
    if (!locked_) {
        // A pair found drifting: the reference moves along with it, so the
        // coarse estimate sees it hold still.
        if (acquired) referenceHz_ += rateHz_;
        offsetHz_ = referenceHz_ + coarse;
        loop_ = {};
        spreadLoop_ = 0;
        if (steadyBlocks_ >= kLockBlocks) {
            // The loop follows from here, and the coarse estimate looks at
            // the spectrum about the offset it sets.
            locked_ = true;
            coarse_.Clear();
            if (acquired) coarse_.SetReach(kAcquiredReachBins);
            anchorHz_ = 0;
            steadyBlocks_ = 0;
        }
    } else if (!spread_ && steadyBlocks_ >= kMoveBlocks && std::abs(anchorHz_) > kMoveHz &&
               KeyedAtLeastAsClearly(offsetHz_ + coarse, acquired, search)) {
        // The spectrum has settled elsewhere for a while: start again there.
        offsetHz_ += coarse;
        loop_ = {};
        spreadLoop_ = 0;
        rateHz_ = 0;
        coarse_.Clear();
        anchorHz_ = 0;
        steadyBlocks_ = 0;
    }
    Clamp(acquired);
}

void OffsetLoop::TakeTurn(std::complex<float> turn, float spreadErrorHz, bool acquired) {
    loop_[0] += kLoopSmoothing * (turn.real() - loop_[0]);
    loop_[1] += kLoopSmoothing * (turn.imag() - loop_[1]);
    spreadLoop_ += kSpreadLoopSmoothing * (spreadErrorHz - spreadLoop_);
    if (!locked_) return;
    const auto residual =
        spread_ ? spreadLoop_
                : static_cast<float>(std::atan2(loop_[1], loop_[0]) / (kTwoPi * kHalfSeconds));
    const float rateGain = spread_ ? kSpreadRateGain : kRateGain;
    const float loopGain = spread_ ? kSpreadLoopGain : kLoopGain;
    rateHz_ = std::clamp(rateHz_ + rateGain * residual, -kMaxRateHz, kMaxRateHz);
    const float step = std::clamp(loopGain * residual + rateHz_, -kMaxLoopStepHz, kMaxLoopStepHz);
    offsetHz_ += step;
    // A drift the loop follows takes the range it may roam in along.
    if (!acquired) homeHz_ += rateHz_;
    Clamp(acquired);
}

void OffsetLoop::Shift(float hz) {
    offsetHz_ += hz;
    referenceHz_ += hz;
    homeHz_ += hz;
    spreadLoop_ = 0;
}

void OffsetLoop::Retune(float offsetHz) {
    offsetHz_ = referenceHz_ = homeHz_ = offsetHz;
    locked_ = false;
    coarse_.Clear();
    // The search places the pair within a bin: the coarse estimate settles
    // it there, not on a steady line by a tone further off.
    coarse_.SetReach(kPlacedReachBins);
    anchorHz_ = 0;
    steadyBlocks_ = 0;
    loop_ = {};
    spreadLoop_ = 0;
    rateHz_ = 0;
}

void OffsetLoop::Acquire(float foundHz, float driftHzPerMinute) {
    coarse_.SetReach(kAcquiredReachBins);
    if (locked_ && std::abs(foundHz - offsetHz_) <= kAlreadyThereHz) return;
    Retune(foundHz);
    // The loop starts from the drift the pair was found drifting at.
    rateHz_ = driftHzPerMinute / (60.0f * kSampleRate / kBlockSamples);
}

void OffsetLoop::Lose() {
    homeHz_ = offsetHz_;
    coarse_.SetReach(kOffsetSearchBins);
}

void OffsetLoop::LetGo() {
    coarse_.Clear();
    locked_ = false;
    referenceHz_ = offsetHz_;
    steadyBlocks_ = 0;
    loop_ = {};
    spreadLoop_ = 0;
}

float OffsetLoop::SearchLagHz() const {
    // The search's means trail a drifting signal by about their length, so
    // they hold it about half that far back along its drift.
    return 0.5f * rateHz_ * static_cast<float>(PassbandSearch::kAverageBlocks);
}

bool OffsetLoop::KeyedAtLeastAsClearly(float offsetHz, bool acquired,
                                       const PassbandSearch& search) const {
    // Before acquisition the still frame smears a drifting pair too widely
    // to tell.
    if (!acquired) return true;
    const float lag = SearchLagHz();
    const float reach = kMoveKeyingHz + std::abs(lag);
    return search.KeyingNear(offsetHz - lag, reach) >= search.KeyingNear(offsetHz_ - lag, reach);
}

void OffsetLoop::Clamp(bool acquired) {
    if (acquired) {
        offsetHz_ = std::clamp(offsetHz_, -kMaxOffsetHz, kMaxOffsetHz);
    } else {
        offsetHz_ = std::clamp(offsetHz_, homeHz_ - kRoamHz, homeHz_ + kRoamHz);
    }
}

}  // namespace tarnwic
