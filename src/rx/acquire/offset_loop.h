// The matched receiver's frequency offset: the coarse estimate followed
// block by block until it holds, then a frequency loop on each element.
//
// Until the coarse estimate has held within 1.5 Hz for 16 blocks the offset
// follows it block by block (its sums referred to a fixed reference, moved
// along a drift the search found). From then on the loop refines it: the
// phase advance between the two halves of each element, arg(conj(X_first)
// X_second) summed over both tones and smoothed over about 16 elements, is
// 2 pi x (residual offset) x 0.128 s; a sixteenth of the residual is taken in
// per element, and the rate at which the offset moves (a drifting
// oscillator) is learnt from it as well, a 2048th of the residual per
// element, up to 0.15 Hz an element (35 Hz a minute). Steps stay within
// 0.25 Hz per element. While the loop runs, the coarse estimate measures the
// spectrum about the offset itself; should it hold more than 3 Hz away for 32
// blocks, where the search hears keying at least as clearly, the loop starts
// again from there.
//
// Until a pair is acquired the offset stays within 55 Hz of where it started
// (home, moved along a drift the loop follows); once acquired, within 420 Hz.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "rx/acquire/offset_estimator.h"
#include "rx/acquire/passband_search.h"

namespace tarnwic {

class OffsetLoop {
  public:
    // The loop's gains, per element.
    static constexpr float kLoopSmoothing = 1.0f / 16.0f;  // of conj(X_first) X_second
    static constexpr float kLoopGain = 1.0f / 16.0f;       // share of the residual taken in
    static constexpr float kRateGain = 1.0f / 2048.0f;  // share of the residual added to the rate
    static constexpr float kMaxRateHz = 0.15f;          // 35 Hz a minute
    // At most this per element, so a run of noisy elements cannot throw the
    // offset far.
    static constexpr float kMaxLoopStepHz = 0.25f;
    // The coarse estimate holding this many blocks hands over to the loop.
    static constexpr uint32_t kLockBlocks = 16;

    // The offset the next block is mixed at (Hz above 750 / 1000 Hz), and
    // how fast it moves, Hz an element.
    float OffsetHz() const { return offsetHz_; }
    float RateHz() const { return rateHz_; }
    // The loop runs (the coarse estimate has held).
    bool Locked() const { return locked_; }
    // How far from the offset the coarse estimate's sums are referred: the
    // mixer turns them back by this.
    double RelativeHz() const { return locked_ ? 0.0 : offsetHz_ - referenceHz_; }

    // One block's sub-block sums, referred as RelativeHz says, for the
    // coarse estimate.
    void AddCoarse(std::span<const std::complex<float>, kOffsetSubBlocks> space,
                   std::span<const std::complex<float>, kOffsetSubBlocks> mark) {
        coarse_.Add(space, mark);
    }
    // After each block that taught something: the offset for the next.
    void FollowCoarse(bool acquired, const PassbandSearch& search);
    // After each element measured (not held): conj(X_first) X_second summed
    // over both tones, and the frequency error the element's spectrum shows
    // (SpreadMeter::OffsetErrorHz; 0 when not measured).
    void TakeTurn(std::complex<float> turn, float spreadErrorHz, bool acquired);
    // Whether the tone keeps no phase from one half of an element to the
    // other (a spread path, or a tone measured far off its centre): the loop
    // then follows the spectrum's error instead, far noisier, lightly
    // smoothed and taken in slowly (a loop of about 64 elements, damped),
    // and the coarse estimate, which a spread tone's broad peak throws about,
    // no longer moves it.
    void SetSpread(bool spread) { spread_ = spread; }
    bool Spread() const { return spread_; }
    static constexpr float kSpreadLoopSmoothing = 1.0f / 4.0f;
    static constexpr float kSpreadLoopGain = 1.0f / 64.0f;
    static constexpr float kSpreadRateGain = 1.0f / 16384.0f;

    // Moves to offsetHz, the loop to start again from there.
    void Retune(float offsetHz);
    // Moves the offset by hz, the loop locked and its rate kept (a spread
    // pair's spectrum found that far off its centre).
    void Shift(float hz);
    // A pair acquired at foundHz, drifting at driftHzPerMinute: the offset
    // moves there unless the loop already runs on it.
    void Acquire(float foundHz, float driftHzPerMinute);
    // The pair lost: the offset stays where it is, free to roam from there.
    void Lose();
    // The receiver was following a carrier: the coarse estimate starts
    // afresh from where it is.
    void LetGo();

    // How far back along its drift the search's means hold a drifting pair.
    float SearchLagHz() const;

  private:
    // Whether the search hears keying about offsetHz at least as clearly as
    // about the offset now (always, until acquired).
    bool KeyedAtLeastAsClearly(float offsetHz, bool acquired, const PassbandSearch& search) const;
    // Keeps the offset within the range it may have.
    void Clamp(bool acquired);

    OffsetEstimator coarse_;
    float offsetHz_ = 0;
    bool locked_ = false;
    // What the coarse estimate's sums are referred to: fixed until the loop
    // runs, then the offset itself.
    float referenceHz_ = 0;
    float anchorHz_ = 0;           // where the coarse estimate has held ...
    uint32_t steadyBlocks_ = 0;    // ... for this many blocks
    std::array<float, 2> loop_{};  // smoothed conj(X_first) X_second, real and imaginary
    bool spread_ = false;
    float spreadLoop_ = 0;  // the smoothed spectrum's error, Hz
    float rateHz_ = 0;      // the loop's drift, Hz per element
    float homeHz_ = 0;      // until acquired, the offset stays within 55 Hz of this
};

}  // namespace tarnwic
