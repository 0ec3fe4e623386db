// The repeat period of a beacon, from the signal itself: the lag, between 20 s
// and 30 minutes, at which the soft element values correlate best with
// themselves.
//
// The values (one element timing, in received order, mean removed) are
// correlated with themselves at every lag by FFT; a lag's score is its
// correlation and that of its multiples (every pair of repeats, not only
// neighbours, adds evidence) against their noise, which grows as the square
// root of the pairs of values summed. The Hell font itself correlates at every multiple of a column
// (six elements): the always-white element and the rows that are mostly
// white. A period must stand well above that: its score must reach
// kLeastScore and beat by kMargin every lag that matches half as well but
// for its own neighbours and multiples. Of the lags that stand out, the one
// whose values match best is the period (a word sent twice within the text
// matches at its lag with many pairs, but only over that word). Where half
// the period scores nearly as well, the text itself repeats within the
// period: half is taken.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarnwic {

class PeriodFinder {
  public:
    static constexpr uint32_t kShortestLag = 78;   // elements: 20 s
    static constexpr uint32_t kLongestLag = 7031;  // 30 minutes
    static constexpr double kLeastScore = 7.0;
    static constexpr double kMargin = 1.6;

    // The period in elements found in values (at least two periods of
    // them), or 0 when none stands out. keyedShare is the share of the
    // values' variance that is the signal's keying (not noise): what a
    // whole text's match reaches at its period, less its pauses; a lag
    // that matches less than kWholeMatch of it matches a part of the text.
    // score, when given, gets the best lag's score.
    uint32_t Find(std::span<const float> values, double keyedShare, double* score = nullptr);
    static constexpr double kWholeMatch = 0.7;

  private:
    std::vector<float> fft_;
    std::vector<double> score_;
    std::vector<double> match_;  // correlation per pair over the variance
};

}  // namespace tarnwic
