// The reading chain's figures of the path beyond the matched receiver's own:
// whether the elements of the last half minute carry a keyed signal, and
// the sender's clock averaged over the last ten minutes it was heard.
//
// Keyed: over the last kKeyedElements elements measured over signal (not
// silence), each tone's energy stands kKeyedZ spreads of noise above noise
// alone (an element's energy in noise units is 1 give or take 1 in noise).
// A keyed pair puts energy into both tones, a steady carrier into one; the
// passband search may take minutes to be sure of a weak pair (or never
// be), while its elements already carry it.
//
// Clock: the timing tracker's own estimate of it swings by a hundred ppm and
// more from minute to minute at -22 dB, and after its timing starts afresh
// (another transmission) it is far off for minutes. Where the elements
// begin (the boundary phase) is followed closely all the while, and walks
// by the clock's error: 25 ppm moves it 0.05 samples an element, 120 in ten
// minutes. The figure is the slope of the boundary phase over the blocks in
// which a signal was present, fitted over each stretch of presence (each
// with a start of its own: the timing may start afresh between them, and
// its first kClockSettleBlocks are left out) and pooled over those that
// ended in the last kClockBlocks; it is known once they span enough to
// tell it within a few ppm (kClockLeastSpread).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "rx/matched/matched_element.h"

namespace tarnwic {

class PathFigures {
  public:
    // The live elements a block completed.
    void NoteElements(std::span<const MatchedElement> elements);
    // After each block: whether a signal was present, and where elements
    // begin (samples after the block's start, 0..2048).
    void NoteBlock(bool present, double boundaryPhase);

    bool Keyed() const;
    bool ClockKnown() const;
    // Positive when the sender's clock runs fast (its elements shorter).
    double ClockPpm() const;

    static constexpr uint32_t kKeyedElements = 128;  // 33 s
    static constexpr float kKeyedZ = 4.0f;
    static constexpr int64_t kClockBlocks = 7032;  // 30 minutes
    static constexpr uint32_t kClockSettleBlocks = 469;  // 2 minutes
    // The spread of the blocks' times fitted (sum of squares about their
    // mean, blocks squared): one stretch of 3 minutes.
    static constexpr double kClockLeastSpread = 1.3e8;

  private:
    struct Tones {
        float mark = 0, space = 0;
    };
    std::array<Tones, kKeyedElements> tones_{};
    uint64_t elements_ = 0;  // noted, all told
    double markSum_ = 0, spaceSum_ = 0;

    // A straight line fitted to the boundary phase over blocks.
    struct Fit {
        double n = 0, t = 0, p = 0, tt = 0, tp = 0;  // sums
        int64_t end = 0;                             // the block after the last
        double Spread() const { return n > 1 ? tt - t * t / n : 0.0; }
        double Covariance() const { return n > 1 ? tp - t * p / n : 0.0; }
    };
    // The pooled fit of the stretch now and those that ended in the window.
    Fit Pooled() const;
    void EndStretch();

    static constexpr uint32_t kStretches = 32;
    std::array<Fit, kStretches> stretches_{};
    uint32_t stretchCount_ = 0;  // ended, all told
    Fit now_;
    int64_t blocks_ = 0;
    uint32_t presentRun_ = 0;  // blocks present in a row
    double lastPhase_ = 0, unwrap_ = 0;
};

}  // namespace tarnwic
