#include "rx/matched/kept_input.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwic {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kRate = kSampleRate;
constexpr double kHalfSeconds = (kBlockSamples / 2) / kRate;
// Following a pair back through the kept input, the loop is the forward one,
// its gains too (a faster rate makes it wander through fades).
// The offset now and its rate are first fitted to this many of the newest
// blocks (a rate 30 Hz a minute off then leaves a tone 3 Hz from where it is
// looked for, within the 3.9 Hz a half-element phase tells), ...
constexpr int64_t kSettleBlocks = 24;
constexpr double kSettleHz = 3.9;  // ... the fit moving the offset now at most this.
// The smoothed turn of a block's halves stands at about a quarter of the
// tones' energy while a signal is heard, and at a tenth of the noise's
// when only noise is: the loop learns only above this share of the noise.
constexpr double kBackCoherent = 0.3;
// Blocks mixed further than this from the pair's line were measured
// elsewhere (the receiver roaming, or on a carrier), not merely trailing
// the pair through a fade.
constexpr float kStrayHz = 6.0f;

}  // namespace

void KeptInput::SetOn(bool on) {
    if (!on) {
        std::vector<int16_t>().swap(kept_);
    } else if (kept_.empty()) {
        kept_.assign(static_cast<size_t>(kBlocks) * kBlockSamples, 0);
    }
}

void KeptInput::Mixed(int64_t block, float offsetHz, std::span<const float, kBlockSamples> clean) {
    mixedHz_[block % mixedHz_.size()] = offsetHz;
    if (kept_.empty()) return;
    // The cleaner's output is the input less its carriers, so it stays
    // within 16 bits but for a carrier's transient; rounding adds a noise
    // 70 dB under the quietest input's own.
    int16_t* to = kept_.data() + (block % kBlocks) * kBlockSamples;
    for (uint32_t i = 0; i < kBlockSamples; ++i) {
        const float v = std::clamp(clean[i], -32768.0f, 32767.0f);
        to[i] = static_cast<int16_t>(v + (v >= 0.0f ? 0.5f : -0.5f));
    }
}

bool KeptInput::Strayed(int64_t firstBlock, int64_t newestBlock, float offsetHz,
                        float rateHz) const {
    const int64_t oldest = std::max(firstBlock, newestBlock - static_cast<int64_t>(kBlocks) + 1);
    for (int64_t b = oldest; b <= newestBlock; ++b) {
        // Where the receiver is now, moved back along its drift.
        const float line = offsetHz - rateHz * static_cast<float>(newestBlock - b);
        if (std::abs(mixedHz_[b % mixedHz_.size()] - line) > kStrayHz) return true;
    }
    return false;
}

std::complex<double> KeptInput::MixKept(int64_t block, double offsetHz, double phase,
                                        const ElementMeter& meter, SubBlockSums* sums) const {
    const std::complex<double> turn = std::polar(1.0, -kTwoPi * offsetHz / kRate);
    std::complex<double> shift = std::polar(1.0, -phase);
    const int16_t* x = kept_.data() + (block % kBlocks) * kBlockSamples;
    std::array<std::complex<double>, 2> halfMark{}, halfSpace{};
    for (uint32_t j = 0; j < kSubBlocksPerElement; ++j) {
        std::complex<double> mark = 0.0, space = 0.0;
        for (uint32_t i = 0; i < kSubBlockSamples; ++i) {
            const double v = x[j * kSubBlockSamples + i];
            mark += v * markTone_[i] * shift;
            space += v * spaceTone_[i] * shift;
            shift *= turn;
        }
        if (sums != nullptr) {
            sums->Set(block * kSubBlocksPerElement + j, std::complex<float>(mark),
                      std::complex<float>(space));
        }
        halfMark[2 * j / kSubBlocksPerElement] += mark;
        halfSpace[2 * j / kSubBlocksPerElement] += space;
    }
    if (meter.SilentBlock(block)) return 0.0;  // teaches nothing
    return std::conj(halfMark[0]) * halfMark[1] + std::conj(halfSpace[0]) * halfSpace[1];
}

KeptInput::Line KeptInput::Fit(int64_t first, int64_t end, const OffsetLoop& loop,
                               const ElementMeter& meter) const {
    // A line through the frequency error each of the newest blocks shows,
    // mixed along the first guess. The loop would otherwise take an error in
    // either for a drift while it pulled it in.
    double w = 0, wx = 0, wy = 0, wxx = 0, wxy = 0;
    for (int64_t age = 0; age < std::min(end - first, kSettleBlocks); ++age) {
        const double x = -0.5 - static_cast<double>(age);  // blocks from now to the middle
        const std::complex<double> advance =
            MixKept(end - 1 - age, loop.OffsetHz() + loop.RateHz() * x, 0.0, meter, nullptr);
        const double weight = std::abs(advance);  // noise counts for little
        const double y = std::arg(advance) / (kTwoPi * kHalfSeconds);
        w += weight, wx += weight * x, wy += weight * y;
        wxx += weight * x * x, wxy += weight * x * y;
    }
    Line line{loop.OffsetHz(), loop.RateHz()};
    const double det = w * wxx - wx * wx;
    if (w > 0.0 && det > 1e-9 * w * w) {
        const double slope = (w * wxy - wx * wy) / det;
        line.rate = std::clamp(line.rate + slope, -double{OffsetLoop::kMaxRateHz},
                               double{OffsetLoop::kMaxRateHz});
        line.now += std::clamp((wy - slope * wx) / w, -kSettleHz, kSettleHz);
    }
    return line;
}

void KeptInput::MixAgain(int64_t from, int64_t end, const OffsetLoop& loop,
                         const ElementMeter& meter, SubBlockSums& sums) const {
    const int64_t first = from / kBlockSamples;
    const int64_t last = end / kBlockSamples;
    if (last <= first) return;
    const Line held{loop.OffsetHz(), loop.RateHz()};
    // A spread pair keeps no phase from one half of a block to the next:
    // it is mixed back along the line it is followed on.
    if (loop.Spread()) {
        FollowBack(first, last, held, false, meter, &sums);
        return;
    }
    // The pair is followed back from where the receiver hears it now: as
    // the loop has it, as the newest blocks' line puts it, or where the
    // newest block was mixed when that is near (not a carrier the receiver
    // sat on). The search may have put the loop a few hertz off a pair the
    // receiver was already following, drifting as it guessed, and at a low
    // SNR the line's slope is often far off; a track that starts off the
    // pair drifts away through the weak stretches, never to be pulled in.
    // The start whose track holds the pair the most coherently is taken.
    const float mixed = mixedHz_[static_cast<size_t>(last - 1) % kMixLog];
    const std::array<Line, 3> starts{held, Fit(first, last, loop, meter),
                                     Line{mixed, loop.RateHz()}};
    const size_t tried = std::abs(mixed - loop.OffsetHz()) <= kStrayHz ? 3 : 2;
    size_t best = 0;
    double bestCoherence = -1.0;
    for (size_t i = 0; i < tried; ++i) {
        const double coherence = FollowBack(first, last, starts[i], true, meter, nullptr);
        if (coherence > bestCoherence) best = i, bestCoherence = coherence;
    }
    FollowBack(first, last, starts[best], true, meter, &sums);
}

double KeptInput::FollowBack(int64_t first, int64_t last, Line line, bool coherent,
                             const ElementMeter& meter, SubBlockSums* sums) const {
    // A frequency loop like the forward one run over the kept input from
    // the newest block to the oldest, each block mixed at the offset the
    // loop puts it at, the loop corrected by the phase each tone advanced
    // from the block's first half to its second (no timing is needed: halves
    // that straddle a change of tone only add noise); not corrected when the
    // pair is not coherent. An oscillator that drifted, evenly or not, is so
    // met where it was, whatever the search guessed of its rate. The offset
    // is at the end of the block mixed next; the rate is Hz a block,
    // forwards in time.
    double offset = line.now, rate = line.rate;
    std::complex<double> smoothed = 0.0;
    double phase = 0;  // of the offset's oscillator at the end of the block
    double coherence = 0;
    for (int64_t b = last - 1; b >= first; --b) {
        const double mid = offset - 0.5 * rate;
        const double start = phase - kTwoPi * mid * kBlockSamples / kRate;
        smoothed +=
            double{OffsetLoop::kLoopSmoothing} * (MixKept(b, mid, start, meter, sums) - smoothed);
        coherence += std::abs(smoothed);
        phase = std::remainder(start, kTwoPi);
        offset = mid - 0.5 * rate;
        // Through a fade (or before the signal) the turns are noise and
        // their mean is small: the loop coasts on its rate.
        if (!coherent || std::abs(smoothed) <= kBackCoherent * meter.NoiseEnergy()) continue;
        const double residual = std::arg(smoothed) / (kTwoPi * kHalfSeconds);
        // Met higher than foreseen going back: the pair rose more slowly.
        rate = std::clamp(rate - double{OffsetLoop::kRateGain} * residual,
                          -double{OffsetLoop::kMaxRateHz}, double{OffsetLoop::kMaxRateHz});
        offset +=
            std::clamp(double{OffsetLoop::kLoopGain} * residual,
                       -double{OffsetLoop::kMaxLoopStepHz}, double{OffsetLoop::kMaxLoopStepHz});
    }
    return coherence;
}

}  // namespace tarnwic
