#include "rx/repeat/period_finder.h"

#include <algorithm>
#include <cmath>

#include "rx/classic/analysis.h"

namespace tarnwic {

namespace {

// Whether lag a lies within a few elements of a whole multiple or
// submultiple of lag b.
bool Related(uint32_t a, uint32_t b) {
    const uint32_t big = std::max(a, b), small = std::min(a, b);
    const uint32_t k = (big + small / 2) / small;
    const int64_t off = static_cast<int64_t>(big) - static_cast<int64_t>(k) * small;
    return std::abs(off) <= 3 * static_cast<int64_t>(k);
}

}  // namespace

uint32_t PeriodFinder::Find(std::span<const float> values, double keyedShare, double* score) {
    if (score != nullptr) *score = 0;
    const auto n = static_cast<uint32_t>(values.size());
    const uint32_t longest = std::min(kLongestLag, n / 2);
    if (longest < kShortestLag) return 0;
    double mean = 0;
    for (const float v : values) mean += v;
    mean /= n;
    uint32_t size = 1;
    while (size < 2 * n) size *= 2;  // no wrap-around
    fft_.assign(2 * static_cast<size_t>(size), 0.0f);
    double power = 0;
    for (uint32_t i = 0; i < n; ++i) {
        fft_[2 * i] = static_cast<float>(values[i] - mean);
        power += static_cast<double>(fft_[2 * i]) * fft_[2 * i];
    }
    if (power <= 0) return 0;
    const double variance = power / n;
    ForwardFft(fft_.data(), size);
    for (uint32_t k = 0; k < size; ++k) {
        const float re = fft_[2 * k], im = fft_[2 * k + 1];
        fft_[2 * k] = re * re + im * im;
        fft_[2 * k + 1] = 0;
    }
    ForwardFft(fft_.data(), size);  // the power spectrum is even: either direction serves
    // Each lag with its multiples: every pair of repeats adds its evidence,
    // not only neighbours.
    score_.assign(longest + 1, 0.0);
    match_.assign(longest + 1, 0.0);
    uint32_t best = 0;
    for (uint32_t lag = kShortestLag; lag <= longest; ++lag) {
        double sum = 0, pairs = 0;
        for (uint32_t at = lag; at + lag / 2 <= n; at += lag) {
            sum += fft_[2 * at] / size;
            pairs += n - at;
        }
        score_[lag] = sum / (variance * std::sqrt(pairs));
        match_[lag] = sum / (variance * pairs);
        if (best == 0 || score_[lag] > score_[best]) best = lag;
    }
    // A word sent twice within the text (a callsign given twice) matches at
    // its own lag too, with many more pairs but a fraction of the text: of
    // the lags that stand out, the period is the one whose values match
    // best, the whole text.
    const double standing = kLeastScore;
    for (uint32_t lag = kShortestLag; lag <= longest; ++lag)
        if (score_[lag] >= standing && match_[lag] > match_[best]) best = lag;
    if (score != nullptr) *score = score_[best];
    if (score_[best] < kLeastScore) return 0;
    // Too little of the text matches: a word sent twice within it, found
    // before the history holds two periods.
    if (match_[best] < kWholeMatch * keyedShare) return 0;
    double rival = 0;
    for (uint32_t lag = kShortestLag; lag <= longest; ++lag)
        if (!Related(lag, best) && match_[lag] > 0.5 * match_[best])
            rival = std::max(rival, score_[lag]);
    if (score_[best] < kMargin * rival) return 0;
    // The text repeating within the period: take the shorter.
    for (uint32_t part = 4; part >= 2; --part) {
        const uint32_t lag = (best + part / 2) / part;
        if (lag < kShortestLag) continue;
        uint32_t peak = lag;
        for (uint32_t l = lag - std::min(lag, 3u); l <= std::min(lag + 3, longest); ++l)
            if (l >= kShortestLag && score_[l] > score_[peak]) peak = l;
        if (score_[peak] > 0.8 * score_[best]) {
            best = peak;
            break;
        }
    }
    if (score != nullptr) *score = score_[best];
    return best;
}

}  // namespace tarnwic
