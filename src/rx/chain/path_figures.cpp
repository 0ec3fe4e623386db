/*
 * Keeps two running records of the signal: a ring of recent tone energies, which Keyed judges, and
 * straight-line fits of the boundary phase, which give the clock. NoteBlock has to be called for
 * silent blocks too, since an absent block ends a stretch and blocks_ is what ages the finished
 * ones.
 */
#include "rx/chain/path_figures.h"

#include <cmath>

#include "core/mode.h"

namespace tarnwic {

void PathFigures::NoteElements(std::span<const MatchedElement> elements) {
    for (const MatchedElement& e : elements) {
        if (!e.present) continue;
        Tones& slot = tones_[elements_ % kKeyedElements];
        // Once the ring is full, the slot holds the element 128 back, which must leave the sums
        // before it is overwritten.
        if (elements_ >= kKeyedElements) {
            markSum_ -= slot.mark;
            spaceSum_ -= slot.space;
        }
        slot = {e.mark - 1.0f, e.space - 1.0f};
        markSum_ += slot.mark;
        spaceSum_ += slot.space;
        ++elements_;
    }
}

bool PathFigures::Keyed() const {
    if (elements_ < kKeyedElements) return false;
    // 4 * sqrt(128) is about 45.3, so each tone must average some 0.35 above noise an element.
    const double least = kKeyedZ * std::sqrt(static_cast<double>(kKeyedElements));
    return markSum_ >= least && spaceSum_ >= least;
}

void PathFigures::NoteBlock(bool present, double boundaryPhase) {
    ++blocks_;
    if (!present) {
        if (presentRun_ > 0) EndStretch();
        presentRun_ = 0;
        return;
    }
    if (presentRun_++ == 0) unwrap_ = 0, lastPhase_ = boundaryPhase;
    // A slip moves the phase by a whole element: the walk goes on.
    constexpr double kElement = kBlockSamples;
    const double step = boundaryPhase - lastPhase_;
    // A phase going from 2040 to 5 steps by -2035, so unwrap_ gains 2048 and the fit sees 2053,
    // not a fall.
    if (step > kElement / 2) unwrap_ -= kElement;
    if (step < -kElement / 2) unwrap_ += kElement;
    lastPhase_ = boundaryPhase;
    if (presentRun_ <= kClockSettleBlocks) return;
    const double t = static_cast<double>(presentRun_), p = boundaryPhase + unwrap_;
    now_.n += 1, now_.t += t, now_.p += p, now_.tt += t * t, now_.tp += t * p;
    now_.end = blocks_;
}

void PathFigures::EndStretch() {
    if (now_.n > 1) stretches_[stretchCount_++ % kStretches] = now_;
    now_ = Fit{};
}

// Spread and covariance are taken about each stretch's own mean before they are added, so a jump
// in phase between stretches does not tilt the slope.
PathFigures::Fit PathFigures::Pooled() const {
    Fit pooled;
    double spread = now_.Spread(), covariance = now_.Covariance();
    const uint32_t kept = stretchCount_ < kStretches ? stretchCount_ : kStretches;
    for (uint32_t i = 0; i < kept; ++i) {
        const Fit& f = stretches_[(stretchCount_ - 1 - i) % kStretches];
        if (blocks_ - f.end > kClockBlocks) continue;
        spread += f.Spread();
        covariance += f.Covariance();
    }
    // As one stretch of n = 2 with these sums about its mean.
    pooled.tt = spread, pooled.tp = covariance;
    return pooled;
}

bool PathFigures::ClockKnown() const {
    return Pooled().tt >= kClockLeastSpread;
}

// A slope of -0.0512 samples a block gives 0.0512 / 2048 * 1e6 = 25 ppm. A result of 0.0 may also
// mean too little spread, which ClockKnown tells apart.
double PathFigures::ClockPpm() const {
    const Fit f = Pooled();
    if (f.tt < kClockLeastSpread) return 0.0;
    // Samples the boundary walks a block, against a block's samples.
    return -(f.tp / f.tt) / static_cast<double>(kBlockSamples) * 1e6;
}

}  // namespace tarnwic
