#include "rx/matched/matched_receiver.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

namespace tarnwic {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kRate = kSampleRate;
constexpr double kElement = kBlockSamples;
constexpr uint32_t kHalfElement = kBlockSamples / 2;

// Following a pair back through the kept input, the loop is the forward one,
// its gains too (a faster rate makes it wander through fades).
// The offset now and its rate are first fitted to this many of the newest
// blocks (a rate 30 Hz a minute off then leaves a tone 3 Hz from where it is
// looked for, within the 3.9 Hz a half-element phase tells), ...
constexpr int64_t kSettleBlocks = 24;
// The smoothed turn of a block's halves stands at about a quarter of the
// tones' energy while a signal is heard, and at a tenth of the noise's
// when only noise is: the loop learns only above this share of the noise.
constexpr double kBackCoherent = 0.3;
constexpr double kSettleHz = 3.9;  // the fit moves the offset now at most this
constexpr double kHalfSeconds = kHalfElement / kRate;
// Blocks mixed further than this from the pair's line were measured
// elsewhere (the receiver roaming, or on a carrier), not merely trailing
// the pair through a fade.
constexpr float kStrayHz = 6.0f;

// A silence this long (1 s) is a gap after which the timing is found afresh.
constexpr uint32_t kGapBlocks = 4;
// A carrier found this near a tone where the receiver hears it is what it heard.
constexpr double kCarrierReachHz = 8.0;

double Wrap(double x) {
    return x - kElement * std::floor(x / kElement + 0.5);
}

}  // namespace

MatchedReceiver::MatchedReceiver() = default;

void MatchedReceiver::Restart() {
    RestartTiming();
    readCount_ = readHanded_ = 0;
}

void MatchedReceiver::RestartLiveTiming() {
    acquisition_.RestartTiming();
    timing_.Clear();
    started_ = false;
    liveFrom_ = samples_;
    meter_.RestartSnr();
}

void MatchedReceiver::RestartTiming() {
    RestartLiveTiming();
    readStarted_ = false;
    validFrom_ = samples_;
}

void MatchedReceiver::SetRewinding(bool on) {
    if (!on) {
        std::vector<int16_t>().swap(kept_);
    } else if (kept_.empty()) {
        kept_.assign(static_cast<size_t>(kRewindBlocks) * kBlockSamples, 0);
    }
}

void MatchedReceiver::Rewind(bool newTiming) {
    // The oldest block the reader may still take an element from, kept and
    // after the last restart (a gap: what came before may be another sender).
    const int64_t next = readStarted_ ? static_cast<int64_t>(std::floor(readNext_)) : validFrom_;
    const int64_t kept = samples_ - static_cast<int64_t>(kRewindBlocks) * kBlockSamples;
    const int64_t from =
        std::max({(next / kBlockSamples - 1) * kBlockSamples, kept, validFrom_, int64_t{0}});
    MixAgain(from);
    // Moved from another pair, the timing is learnt afresh from what is
    // mixed again; near where it was, the receiver heard this pair and its
    // timing holds.
    if (shared_ == nullptr && newTiming) {
        timing_.Clear();
        for (int64_t q = from / kSubBlockSamples; q < samples_ / kSubBlockSamples; ++q) {
            const uint32_t silent = meter_.Silence(q / kSubBlocksPerElement);
            timing_.AddSubBlock(markSums_[q & kSumsMask], spaceSums_[q & kSumsMask],
                                silent != ~uint32_t{0});
            if ((q + 1) % kSubBlocksPerElement == 0) timing_.Update();
        }
    }
    // The reader's elements go on from where they were; the live ones start
    // with the next block, the history of products being at the old pair.
    validFrom_ = std::max(validFrom_, from);
    liveFrom_ = samples_;
    started_ = false;
    meter_.RestartSnr();
}

std::complex<double> MatchedReceiver::MixKept(int64_t block, double offsetHz, double phase,
                                              bool keep) {
    const std::complex<double> turn = std::polar(1.0, -kTwoPi * offsetHz / kRate);
    std::complex<double> shift = std::polar(1.0, -phase);
    const int16_t* x = kept_.data() + (block % kRewindBlocks) * kBlockSamples;
    std::array<std::complex<double>, 2> halfMark{}, halfSpace{};
    for (uint32_t j = 0; j < kSubBlocksPerElement; ++j) {
        std::complex<double> mark = 0.0, space = 0.0;
        for (uint32_t i = 0; i < kSubBlockSamples; ++i) {
            const double v = x[j * kSubBlockSamples + i];
            mark += v * markTone_[i] * shift;
            space += v * spaceTone_[i] * shift;
            shift *= turn;
        }
        if (keep) {
            const auto q = static_cast<uint64_t>(block * kSubBlocksPerElement + j);
            markSums_[q & kSumsMask] = std::complex<float>(mark);
            spaceSums_[q & kSumsMask] = std::complex<float>(space);
        }
        halfMark[2 * j / kSubBlocksPerElement] += mark;
        halfSpace[2 * j / kSubBlocksPerElement] += space;
    }
    if (meter_.SilentBlock(block)) return 0.0;  // teaches nothing
    return std::conj(halfMark[0]) * halfMark[1] + std::conj(halfSpace[0]) * halfSpace[1];
}

void MatchedReceiver::MixAgain(int64_t from) {
    // The pair is followed back from where the receiver hears it now, with
    // a frequency loop like the forward one run over the kept input from the
    // newest block to the oldest, each block mixed at the offset the loop
    // puts it at, the loop corrected by the phase each tone advanced from
    // the block's first half to its second (no timing is needed: halves
    // that straddle a change of tone only add noise). An oscillator that
    // drifted, evenly or not, is so met where it was, whatever the search
    // guessed of its rate.
    const int64_t first = from / kBlockSamples;
    const int64_t end = samples_ / kBlockSamples;
    if (end <= first) return;
    // First the offset now and its rate, from the newest blocks: a line
    // through the frequency error each shows, mixed along the first guess.
    // The loop would otherwise take an error in either for a drift while it
    // pulled it in.
    double w = 0, wx = 0, wy = 0, wxx = 0, wxy = 0;
    for (int64_t age = 0; age < std::min(end - first, kSettleBlocks); ++age) {
        const double x = -0.5 - static_cast<double>(age);  // blocks from now to the middle
        const std::complex<double> advance =
            MixKept(end - 1 - age, offsetLoop_.OffsetHz() + offsetLoop_.RateHz() * x, 0.0, false);
        const double weight = std::abs(advance);  // noise counts for little
        const double y = std::arg(advance) / (kTwoPi * kHalfSeconds);
        w += weight, wx += weight * x, wy += weight * y;
        wxx += weight * x * x, wxy += weight * x * y;
    }
    double now = offsetLoop_.OffsetHz(), rate = offsetLoop_.RateHz();
    const double det = w * wxx - wx * wx;
    if (w > 0.0 && det > 1e-9 * w * w) {
        const double slope = (w * wxy - wx * wy) / det;
        rate = std::clamp(rate + slope, -double{OffsetLoop::kMaxRateHz},
                          double{OffsetLoop::kMaxRateHz});
        now += std::clamp((wy - slope * wx) / w, -kSettleHz, kSettleHz);
    }
    // Then back from now to the oldest block, each mixed and kept. The
    // offset is at the end of the block mixed next; the rate is Hz a block,
    // forwards in time.
    double offset = now;
    std::complex<double> smoothed = 0.0;
    double phase = 0;  // of the offset's oscillator at the end of the block
    for (int64_t b = end - 1; b >= first; --b) {
        const double mid = offset - 0.5 * rate;
        const double start = phase - kTwoPi * mid * kBlockSamples / kRate;
        smoothed += double{OffsetLoop::kLoopSmoothing} * (MixKept(b, mid, start, true) - smoothed);
        phase = std::remainder(start, kTwoPi);
        offset = mid - 0.5 * rate;
        // Through a fade (or before the signal) the turns are noise and
        // their mean is small: the loop coasts on its rate.
        if (std::abs(smoothed) <= kBackCoherent * meter_.NoiseEnergy()) continue;
        const double residual = std::arg(smoothed) / (kTwoPi * kHalfSeconds);
        // Met higher than foreseen going back: the pair rose more slowly.
        rate = std::clamp(rate - double{OffsetLoop::kRateGain} * residual,
                          -double{OffsetLoop::kMaxRateHz}, double{OffsetLoop::kMaxRateHz});
        offset +=
            std::clamp(double{OffsetLoop::kLoopGain} * residual,
                       -double{OffsetLoop::kMaxLoopStepHz}, double{OffsetLoop::kMaxLoopStepHz});
    }
}

void MatchedReceiver::LetGoOfCarrier() {
    const CarrierCanceller& carriers = cleaner_.Carriers();
    if (carriers.Started() == carriersStarted_) return;
    carriersStarted_ = carriers.Started();
    const double f = carriers.NewestHz() - offsetLoop_.OffsetHz();
    const bool onTone =
        std::abs(f - kSpaceHz) < kCarrierReachHz || std::abs(f - kMarkHz) < kCarrierReachHz;
    // A pair the search found keyed is no carrier, whatever the cleaner
    // makes of one of its tones (an idle space tone is steady too).
    if (!onTone || acquisition_.Acquired() || carriers.SignalAt(offsetLoop_.OffsetHz())) return;
    offsetLoop_.LetGo();
    if (!kept_.empty()) {
        // The reader's elements held back are kept: the input they came from
        // is kept too, and once the pair is acquired they are measured again
        // along it (the receiver having strayed onto the carrier). Only the
        // live timing starts afresh.
        RestartLiveTiming();
        return;
    }
    RestartTiming();
    // Until the offset has settled again, what is measured is no reading.
    meter_.AbsentBefore(samples_ + static_cast<int64_t>(OffsetLoop::kLockBlocks) * kBlockSamples);
    MatchedElement gap;
    gap.start = samples_;
    gap.present = false;
    if (readCount_ < read_.size()) read_[readCount_++] = gap;
}

std::span<const MatchedElement> MatchedReceiver::Feed(
    std::span<const int16_t, kBlockSamples> block) {
    Begin(block);
    return Complete();
}

void MatchedReceiver::ShareTiming(const TimingTracker* shared) {
    shared_ = shared;
}

void MatchedReceiver::Begin(std::span<const int16_t, kBlockSamples> block) {
    readCount_ = readHanded_ = 0;
    const auto clean = cleaner_.Clean(block);
    const bool silent = cleaner_.BlockSilent();
    const bool gapBegins = silent && silentBlocks_ == 0;
    const int64_t blockStart = samples_;
    if (silent) {
        ++silentBlocks_;
        hold_ = true;  // silence teaches nothing: offset, search, noise and timing hold
    } else {
        if (silentBlocks_ >= kGapBlocks) RestartTiming();
        silentBlocks_ = 0;
    }
    meter_.SetSilence(samples_ / kBlockSamples, cleaner_.SilentSubBlocks());
    if (!kept_.empty()) {
        // The cleaner's output is the input less its carriers, so it stays
        // within 16 bits but for a carrier's transient; rounding adds a
        // noise 70 dB under the quietest input's own.
        int16_t* to = kept_.data() + (samples_ / kBlockSamples % kRewindBlocks) * kBlockSamples;
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            const float v = std::clamp(clean[i], -32768.0f, 32767.0f);
            to[i] = static_cast<int16_t>(v + (v >= 0.0f ? 0.5f : -0.5f));
        }
    }

    mixedHz_[(samples_ / kBlockSamples) % mixedHz_.size()] = offsetLoop_.OffsetHz();
    Mix(clean);
    Move moved = Move::kNone;
    if (!hold_) {
        cleaner_.Survey(mixer_.SurveySpace(), mixer_.SurveyMark(), mixer_.SurveyBin());
        LetGoOfCarrier();
        offsetLoop_.AddCoarse(mixer_.ReferredSpace(), mixer_.ReferredMark());
        search_.Add(clean);
        offsetLoop_.FollowCoarse(acquisition_.Acquired(), search_);  // for the next block
        moved = FollowSearch();
    }
    samples_ += kBlockSamples;
    held_ = hold_;
    pending_ = {gapBegins, moved, blockStart};
}

std::span<const MatchedElement> MatchedReceiver::Complete() {
    const auto [gapBegins, moved, blockStart] = pending_;
    if (shared_ == nullptr) timing_.Update();
    if (gapBegins) {
        // The reader's elements heard before the gap are measured now, at
        // the timing they were sent with, and an absent one follows them.
        Reread(blockStart + kHalfElement);
        MatchedElement gap;
        gap.start = blockStart;
        gap.present = false;
        if (readCount_ < read_.size()) read_[readCount_++] = gap;
    }

    count_ = 0;
    const double phase = Timing().BoundaryPhase();
    if (!started_) {
        nextStart_ = static_cast<double>(liveFrom_) + phase;
        started_ = true;
    }
    const int64_t oldest =
        std::max(samples_ - static_cast<int64_t>(ToneMixer::kHistory), liveFrom_);
    while (count_ < kMaxElementsPerBlock) {
        // The next element starts 2048 samples after the last, moved to the
        // nearest sample where the tracker puts a boundary.
        nextStart_ += Wrap(phase - nextStart_);
        const int64_t start = std::llround(nextStart_);
        if (start + static_cast<int64_t>(kBlockSamples) > samples_) break;
        if (start >= oldest) Measure(start);  // else it went by while the timing settled
        nextStart_ += kElement;
    }
    hold_ = false;
    // Moved to another pair: what came before was measured elsewhere.
    if (moved != Move::kNone) {
        if (kept_.empty()) {
            RestartTiming();
        } else {
            Rewind(moved == Move::kNewTiming);
        }
    }
    return Elements();
}

std::span<const MatchedElement> MatchedReceiver::ReadElementsBehind(uint32_t delayElements) {
    Reread(samples_ - static_cast<int64_t>(delayElements) * kBlockSamples);
    const uint32_t from = std::exchange(readHanded_, readCount_);
    return {read_.data() + from, readCount_ - from};
}

std::span<const MatchedElement> MatchedReceiver::FlushRead() {
    Reread(samples_);
    const uint32_t from = std::exchange(readHanded_, readCount_);
    return {read_.data() + from, readCount_ - from};
}

void MatchedReceiver::Reread(int64_t limit) {
    if (limit - static_cast<int64_t>(kBlockSamples) < validFrom_) return;
    const double phase = Timing().BoundaryPhase();
    const double drift = Timing().Drift();
    if (!readStarted_) {
        readNext_ = static_cast<double>(validFrom_);
        readStarted_ = true;
    }
    const int64_t oldest = std::max(
        samples_ - static_cast<int64_t>(kSums - 2) * static_cast<int64_t>(kSubBlockSamples),
        validFrom_);
    constexpr double kSub = kSubBlockSamples;
    while (readCount_ < read_.size()) {
        // The boundary where it was when this element arrived: the present
        // phase moved back by the drift since.
        const double age = static_cast<double>(samples_) / kElement - readNext_ / kElement;
        readNext_ += Wrap(phase - drift * age - readNext_);
        if (readNext_ + kElement > static_cast<double>(limit)) break;
        // An element beginning a fraction of a sub-block before the stream
        // is measured from its start.
        const double from = std::max(readNext_, static_cast<double>(oldest));
        if (from - readNext_ < kSub) {
            const double at = from / kSub;
            const auto q = static_cast<int64_t>(std::floor(at));
            const auto share = static_cast<float>(at - static_cast<double>(q));
            std::complex<float> mark = (1.0f - share) * markSums_[q & kSumsMask];
            std::complex<float> space = (1.0f - share) * spaceSums_[q & kSumsMask];
            for (int64_t i = 1; i < kSubBlocksPerElement; ++i) {
                mark += markSums_[(q + i) & kSumsMask];
                space += spaceSums_[(q + i) & kSumsMask];
            }
            if (share > 0.0f) {
                mark += share * markSums_[(q + kSubBlocksPerElement) & kSumsMask];
                space += share * spaceSums_[(q + kSubBlocksPerElement) & kSumsMask];
            }
            read_[readCount_++] = Element(std::llround(from), mark, space);
        }
        readNext_ += kElement;
    }
}

MatchedReceiver::Move MatchedReceiver::FollowSearch() {
    if (acquisition_.Acquired()) return acquisition_.Follow(search_, offsetLoop_);
    if (!search_.Sure()) return Move::kNone;
    // What the reader has not yet taken may have been measured elsewhere
    // while the receiver roamed (before the pair came within its reach, or
    // on a carrier): with the input kept, it is then measured again along
    // the pair.
    const bool strayed = !kept_.empty() && !acquisition_.FoundSinceRestart() && Strayed();
    return acquisition_.Acquire(search_, offsetLoop_, strayed);
}

bool MatchedReceiver::Strayed() const {
    const int64_t next = readStarted_ ? static_cast<int64_t>(std::floor(readNext_)) : validFrom_;
    const int64_t newest = samples_ / kBlockSamples - 1;
    const int64_t oldest = std::max({next / kBlockSamples, validFrom_ / kBlockSamples,
                                     newest - static_cast<int64_t>(kRewindBlocks) + 1});
    for (int64_t b = oldest; b <= newest; ++b) {
        // Where the receiver is now, moved back along its drift.
        const float line =
            offsetLoop_.OffsetHz() - offsetLoop_.RateHz() * static_cast<float>(newest - b);
        if (std::abs(mixedHz_[b % mixedHz_.size()] - line) > kStrayHz) return true;
    }
    return false;
}

void MatchedReceiver::Mix(std::span<const float, kBlockSamples> block) {
    mixer_.Mix(block, samples_, offsetLoop_.OffsetHz(), offsetLoop_.RelativeHz());
    for (uint32_t j = 0; j < kSubBlocksPerElement; ++j) {
        const std::complex<float> mark = mixer_.Mark()[j], space = mixer_.Space()[j];
        if (shared_ == nullptr) timing_.AddSubBlock(mark, space, !hold_);
        const auto q = static_cast<uint64_t>(samples_ / kSubBlockSamples) + j;
        markSums_[q & kSumsMask] = mark;
        spaceSums_[q & kSumsMask] = space;
    }
}

void MatchedReceiver::Measure(int64_t start) {
    const ToneMixer::Sums first = mixer_.SumsOver(start, start + kHalfElement);
    const ToneMixer::Sums second = mixer_.SumsOver(start + kHalfElement, start + kBlockSamples);
    const std::complex<float> mark1 = first.mark, mark2 = second.mark;
    const std::complex<float> space1 = first.space, space2 = second.space;
    const std::complex<float> mark = mark1 + mark2;
    const std::complex<float> space = space1 + space2;
    // The noise: the same products turned from 1000 Hz to 875 Hz.
    const float probe = std::norm(first.probe + second.probe);
    if (!hold_) meter_.Learn(start, mark, space, probe);

    elements_[count_++] = Element(start, mark, space);
    if (hold_) return;

    // The phase each tone advances from the first half to the second.
    offsetLoop_.TakeTurn(std::conj(mark1) * mark2 + std::conj(space1) * space2,
                         acquisition_.Acquired());
}

}  // namespace tarnwic
