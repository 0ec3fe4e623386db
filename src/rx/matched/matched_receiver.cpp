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
constexpr double kProbeShiftHz = -125.0;  // 875 Hz, from the mark products
constexpr double kElement = kBlockSamples;
constexpr uint32_t kHalfElement = kBlockSamples / 2;
// |X| / 2^17: the matched filter sums 2048 samples where the classic analysis
// windows 1024 with a Hann window scaled by 2^-15.
constexpr float kPeakScale = 1.0f / 131072.0f;

// Offset loop.
constexpr float kLoopSmoothing = 1.0f / 16.0f;  // of conj(X_first) X_second, per element
constexpr float kLoopGain = 1.0f / 16.0f;       // share of the residual taken in per element
constexpr float kRateGain = 1.0f / 2048.0f;     // share of the residual added to the rate
// On a spread path the loop takes SpreadMeter::OffsetErrorHz, an element's
// far noisier, lightly smoothed and taken in slowly (a loop of about 64
// elements, damped).
constexpr float kSpreadLoopSmoothing = 1.0f / 4.0f;
constexpr float kSpreadLoopGain = 1.0f / 64.0f;
constexpr float kWideBandHz = 50.0f;
constexpr float kSpreadRateGain = 1.0f / 16384.0f;
constexpr float kMaxRateHz = 0.15f;  // per element: 35 Hz a minute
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
// At most this per element, so a run of noisy elements cannot throw the
// offset far.
constexpr float kMaxLoopStepHz = 0.25f;
constexpr double kHalfSeconds = kHalfElement / kRate;
constexpr float kSteadyHz = 1.5f;     // the coarse estimate holding within this ...
constexpr uint32_t kLockBlocks = 16;  // ... this many blocks hands over to the loop
constexpr float kMoveHz = 3.0f;       // a steady coarse estimate this far from the loop ...
constexpr uint32_t kMoveBlocks = 32;  // ... this long restarts the loop there
// Once acquired, only where the search's keying within this of the new place
// is at least that within this of the offset.
constexpr float kMoveKeyingHz = 2.0f;
constexpr float kRoamHz = 55.0f;  // until acquired, the offset stays this close to home
constexpr float kMaxOffsetHz = 420.0f;

// Acquisition.
constexpr float kAlreadyThereHz = 4.0f;  // a pair found this close needs no move
constexpr int kAcquiredReachBins = 3;    // the coarse estimate's reach once acquired ...
constexpr int kPlacedReachBins = 1;      // ... and until it has settled on the pair found
constexpr float kNearHz = 12.0f;         // the keying looked at about the offset ...
constexpr float kWeakKeying = 2.5f;      // ... is weak below this ...
constexpr uint32_t kLostBlocks = 117;    // ... and lost after this long (30 s)
constexpr float kTakeOverKeying = 4.0f;  // a sure pair this many times as keyed takes over
// Blocks mixed further than this from the pair's line were measured
// elsewhere (the receiver roaming, or on a carrier), not merely trailing
// the pair through a fade.
constexpr float kStrayHz = 6.0f;

// Signal-to-noise ratio.
constexpr uint32_t kSnrElements = 64;
constexpr uint32_t kSnrNoiseElements = 256;

constexpr uint32_t kNoiseElements = 32;  // the noise energy's leaky mean
// A silence this long (1 s) is a gap after which the timing is found afresh.
constexpr uint32_t kGapBlocks = 4;
// A carrier found this near a tone where the receiver hears it is what it heard.
constexpr double kCarrierReachHz = 8.0;

double Wrap(double x) {
    return x - kElement * std::floor(x / kElement + 0.5);
}

// Sum of count consecutive ring entries from slot first, as two plain runs.
float RingSum(const float* ring, uint32_t mask, uint32_t first, uint32_t count) {
    const uint32_t size = mask + 1;
    const uint32_t firstRun = std::min(count, size - first);
    float a = 0, b = 0, c = 0, d = 0;  // four partial sums keep the adds independent
    auto run = [&](const float* p, uint32_t n) {
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            a += p[i];
            b += p[i + 1];
            c += p[i + 2];
            d += p[i + 3];
        }
        for (; i < n; ++i) a += p[i];
    };
    run(ring + first, firstRun);
    run(ring, count - firstRun);
    return (a + b) + (c + d);
}

}  // namespace

MatchedReceiver::MatchedReceiver() {
    for (uint32_t i = 0; i < kSubBlockSamples; ++i) {
        markTone_[i] = std::polar(1.0, -kTwoPi * kMarkHz * i / kRate);
        spaceTone_[i] = std::polar(1.0, -kTwoPi * kSpaceHz * i / kRate);
        const double angle = kTwoPi * -kProbeShiftHz * i / kRate;
        probeRe_[i] = static_cast<float>(std::cos(angle));
        probeIm_[i] = static_cast<float>(std::sin(angle));
    }
}

void MatchedReceiver::Restart() {
    RestartTiming();
    readCount_ = readHanded_ = 0;
}

void MatchedReceiver::RestartLiveTiming() {
    foundSinceRestart_ = false;
    timing_.Clear();
    started_ = false;
    liveFrom_ = samples_;
    snrCount_ = 0;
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
            const uint32_t silent = silence_[(q / kSubBlocksPerElement) % silence_.size()];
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
    snrCount_ = 0;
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
    if (silence_[block % silence_.size()] == ~uint32_t{0}) return 0.0;  // teaches nothing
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
    // A spread pair keeps no phase from one half of a block to the next:
    // it is mixed back along the line it was found on.
    const bool coherent = !Spreads();
    double w = 0, wx = 0, wy = 0, wxx = 0, wxy = 0;
    for (int64_t age = 0; coherent && age < std::min(end - first, kSettleBlocks); ++age) {
        const double x = -0.5 - static_cast<double>(age);  // blocks from now to the middle
        const std::complex<double> advance =
            MixKept(end - 1 - age, offsetHz_ + rateHz_ * x, 0.0, false);
        const double weight = std::abs(advance);  // noise counts for little
        const double y = std::arg(advance) / (kTwoPi * kHalfSeconds);
        w += weight, wx += weight * x, wy += weight * y;
        wxx += weight * x * x, wxy += weight * x * y;
    }
    double now = offsetHz_, rate = rateHz_;
    const double det = w * wxx - wx * wx;
    if (w > 0.0 && det > 1e-9 * w * w) {
        const double slope = (w * wxy - wx * wy) / det;
        rate = std::clamp(rate + slope, -double{kMaxRateHz}, double{kMaxRateHz});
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
        smoothed += double{kLoopSmoothing} * (MixKept(b, mid, start, true) - smoothed);
        phase = std::remainder(start, kTwoPi);
        offset = mid - 0.5 * rate;
        // Through a fade (or before the signal) the turns are noise and
        // their mean is small: the loop coasts on its rate.
        if (!coherent || std::abs(smoothed) <= kBackCoherent * noise_) continue;
        const double residual = std::arg(smoothed) / (kTwoPi * kHalfSeconds);
        // Met higher than foreseen going back: the pair rose more slowly.
        rate = std::clamp(rate - double{kRateGain} * residual, -double{kMaxRateHz},
                          double{kMaxRateHz});
        offset += std::clamp(double{kLoopGain} * residual, -double{kMaxLoopStepHz},
                             double{kMaxLoopStepHz});
    }
}

bool MatchedReceiver::Spreads() const {
    // Found over a band of 50 Hz or more, the pair is spread far beyond
    // what a drift smears over the search's means.
    return spread_.Spread() ||
           (acquired_ && search_.SureOverBands() && search_.SureBandHz() >= kWideBandHz);
}

uint32_t MatchedReceiver::CoherentSubBlocks() const {
    if (spread_.Spread()) return spread_.CoherentSubBlocks();
    // Found over bands, the spread not yet measured: the band holds about
    // four times it.
    if (Spreads()) return SpreadMeter::CoherentSubBlocksFor(search_.SureBandHz() / 4.0f);
    return kSubBlocksPerElement;
}

float MatchedReceiver::SnrDb() const {
    if (snrCount_ == 0) return -40.0f;
    // A signal with no noise at all (straight from a file, or a loopback):
    // as strong as a figure goes.
    if (snrNoise_ <= 0.0f) return snrSignal_ > 0.0f ? 60.0f : -40.0f;
    // On a spread path bin 0 holds only part of the signal: its whole
    // spectrum tells it.
    const float snr = spread_.Spread() ? spread_.SignalEnergy() / kEbN0PerSnr
                                       : (snrSignal_ / snrNoise_ - 2.0f) / kEbN0PerSnr;
    return std::clamp(10.0f * std::log10(std::max(snr, 1e-6f)), -40.0f, 60.0f);
}

void MatchedReceiver::LetGoOfCarrier() {
    const CarrierCanceller& carriers = cleaner_.Carriers();
    if (carriers.Started() == carriersStarted_) return;
    carriersStarted_ = carriers.Started();
    const double f = carriers.NewestHz() - offsetHz_;
    const bool onTone =
        std::abs(f - kSpaceHz) < kCarrierReachHz || std::abs(f - kMarkHz) < kCarrierReachHz;
    // A pair the search found keyed is no carrier, whatever the cleaner
    // makes of one of its tones (an idle space tone is steady too).
    if (!onTone || acquired_ || carriers.SignalAt(offsetHz_)) return;
    offset_.Clear();
    offsetLocked_ = false;
    referenceHz_ = offsetHz_;
    steadyBlocks_ = 0;
    loop_ = {};
    spreadLoop_ = 0;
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
    settledFrom_ = samples_ + static_cast<int64_t>(kLockBlocks) * kBlockSamples;
    MatchedElement gap;
    gap.start = samples_;
    gap.present = false;
    if (readCount_ < read_.size()) read_[readCount_++] = gap;
}

bool MatchedReceiver::Heard(int64_t start) const {
    const int64_t first = start / kSubBlockSamples;
    const int64_t last = (start + kBlockSamples - 1) / kSubBlockSamples;
    int64_t silent = 0;
    for (int64_t q = first; q <= last; ++q) {
        const uint32_t word = silence_[(q / kSubBlocksPerElement) % silence_.size()];
        silent += (word >> (q % kSubBlocksPerElement)) & 1u;
    }
    return 2 * silent < last - first + 1;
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
    silence_[(samples_ / kBlockSamples) % silence_.size()] = cleaner_.SilentSubBlocks();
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

    mixedHz_[(samples_ / kBlockSamples) % mixedHz_.size()] = offsetHz_;
    timing_.SetCoherentSubBlocks(CoherentSubBlocks());
    timing_.SetLagWeights(spread_.LagWeights());
    Mix(clean);
    Move moved = Move::kNone;
    if (!hold_) {
        cleaner_.Survey(surveySpace_, surveyMark_, surveyBin_);
        LetGoOfCarrier();
        offset_.Add(referredSpace_, referredMark_);
        search_.Add(clean);
        FollowOffset();  // for the next block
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
    const int64_t oldest = std::max(samples_ - static_cast<int64_t>(kHistory), liveFrom_);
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
            MatchedElement e = Element(std::llround(from), mark, space);
            ReadBands(from, e);
            read_[readCount_++] = e;
        }
        readNext_ += kElement;
    }
}

void MatchedReceiver::SpectraAt(double from, SpreadMeter::Spectrum& mark,
                                SpreadMeter::Spectrum& space) const {
    // The 32 sub-blocks nearest the element's window: sharing the ends out
    // between sub-blocks would filter the noise, dimming the outer bins.
    constexpr auto kSub = static_cast<int64_t>(kSubBlockSamples);
    const int64_t q = std::min<int64_t>(std::llround(from / kSubBlockSamples),
                                        samples_ / kSub - kSubBlocksPerElement);
    std::array<std::complex<float>, kSubBlocksPerElement> markSums, spaceSums;
    for (int64_t i = 0; i < kSubBlocksPerElement; ++i) {
        markSums[i] = markSums_[(q + i) & kSumsMask];
        spaceSums[i] = spaceSums_[(q + i) & kSumsMask];
    }
    SpreadMeter::SpectrumOf(markSums, noise_, mark);
    SpreadMeter::SpectrumOf(spaceSums, noise_, space);
}

void MatchedReceiver::ReadBands(double from, MatchedElement& e) const {
    if (!spread_.Spread() || !e.present || noise_ <= 0.0f) return;
    SpreadMeter::Spectrum mark, space;
    SpectraAt(from, mark, space);
    e.bandLlr = spread_.Llr(mark, space);
    e.banded = true;
}

void MatchedReceiver::FollowOffset() {
    // A signal holds the coarse estimate steady; noise throws it about.
    const float coarse = offset_.OffsetHz();
    if (std::abs(coarse - anchorHz_) <= kSteadyHz) {
        ++steadyBlocks_;
    } else {
        anchorHz_ = coarse;
        steadyBlocks_ = 0;
    }
    if (!offsetLocked_) {
        // A pair found drifting: the reference moves along with it, so the
        // coarse estimate sees it hold still.
        if (acquired_) referenceHz_ += rateHz_;
        offsetHz_ = referenceHz_ + coarse;
        loop_ = {};
        spreadLoop_ = 0;
        if (steadyBlocks_ >= kLockBlocks) {
            // The loop follows from here, and the coarse estimate looks at
            // the spectrum about the offset it sets.
            offsetLocked_ = true;
            offset_.Clear();
            if (acquired_) offset_.SetReach(kAcquiredReachBins);
            anchorHz_ = 0;
            steadyBlocks_ = 0;
        }
    } else if (!Spreads() && steadyBlocks_ >= kMoveBlocks && std::abs(anchorHz_) > kMoveHz &&
               KeyedAtLeastAsClearly(offsetHz_ + coarse)) {
        // The spectrum has settled elsewhere for a while: start again there.
        offsetHz_ += coarse;
        loop_ = {};
        spreadLoop_ = 0;
        rateHz_ = 0;
        offset_.Clear();
        anchorHz_ = 0;
        steadyBlocks_ = 0;
    }
    ClampOffset();
}

float MatchedReceiver::SearchLagHz() const {
    // The search's means trail a drifting signal by about their length, so
    // they hold it about half that far back along its drift.
    return 0.5f * rateHz_ * static_cast<float>(PassbandSearch::kAverageBlocks);
}

bool MatchedReceiver::KeyedAtLeastAsClearly(float offsetHz) const {
    // Before acquisition the still frame smears a drifting pair too widely
    // to tell.
    if (!acquired_) return true;
    const float lag = SearchLagHz();
    const float reach = kMoveKeyingHz + std::abs(lag);
    return search_.KeyingNear(offsetHz - lag, reach) >= search_.KeyingNear(offsetHz_ - lag, reach);
}

void MatchedReceiver::ClampOffset() {
    if (acquired_) {
        offsetHz_ = std::clamp(offsetHz_, -kMaxOffsetHz, kMaxOffsetHz);
    } else {
        offsetHz_ = std::clamp(offsetHz_, homeHz_ - kRoamHz, homeHz_ + kRoamHz);
    }
}

MatchedReceiver::Move MatchedReceiver::FollowSearch() {
    if (!acquired_) {
        if (!search_.Sure()) return Move::kNone;
        acquired_ = true;
        weakBlocks_ = 0;
        const float found = search_.BestOffsetHz();
        const float rate = search_.BestDriftHzPerMinute();
        search_.SetSearching(false);
        const float move = std::abs(found - offsetHz_);
        // What the reader has not yet taken may have been measured elsewhere
        // while the receiver roamed (before the pair came within its reach,
        // or on a carrier): with the input kept, it is then measured again
        // along the pair. A pair found again where it was lost (after a
        // fade) was followed all along: what was measured stands.
        const bool rewind = !kept_.empty() && !foundSinceRestart_ && Strayed();
        foundSinceRestart_ = true;
        // Within the keying's reach of where it was, the receiver was hearing
        // this pair already, and its timing holds.
        const Move moved = move > kNearHz ? Move::kNewTiming
                           : rewind       ? Move::kMeasureAgain
                                          : Move::kNone;
        offset_.SetReach(kAcquiredReachBins);
        if (offsetLocked_ && move <= kAlreadyThereHz) return moved;
        Retune(found);
        // The loop starts from the drift the pair was found drifting at.
        rateHz_ = rate / (60.0f * kSampleRate / kBlockSamples);
        return moved;
    }
    // Looked for back along the drift, where the search's means have the pair.
    const float lag = SearchLagHz();
    const float keying = search_.KeyingNear(offsetHz_ - lag, kNearHz + std::abs(lag),
                                            spread_.Spread() || search_.SureOverBands());
    // A pair keyed far more clearly elsewhere takes over: the receiver was
    // caught by something that only looked keyed for a while (say, the mix
    // products of an overdriven input as the signal began).
    const float best = search_.BestOffsetHz();
    if (search_.Sure() && std::abs(best - offsetHz_) > kNearHz + 2.0f * std::abs(lag) &&
        search_.BestKeying() > kTakeOverKeying * std::max(keying, kWeakKeying)) {
        weakBlocks_ = 0;
        Retune(best);
        return Move::kNewTiming;
    }
    const bool weak = keying < kWeakKeying;
    weakBlocks_ = weak ? weakBlocks_ + 1 : 0;
    if (weakBlocks_ >= kLostBlocks) {
        // Lost: the receiver stays where it is, as at the start, until the
        // search is sure of a pair again.
        acquired_ = false;
        weakBlocks_ = 0;
        search_.SetSearching(true);
        homeHz_ = offsetHz_;
        offset_.SetReach(kOffsetSearchBins);
    }
    return Move::kNone;
}

bool MatchedReceiver::Strayed() const {
    const int64_t next = readStarted_ ? static_cast<int64_t>(std::floor(readNext_)) : validFrom_;
    const int64_t newest = samples_ / kBlockSamples - 1;
    const int64_t oldest = std::max({next / kBlockSamples, validFrom_ / kBlockSamples,
                                     newest - static_cast<int64_t>(kRewindBlocks) + 1});
    for (int64_t b = oldest; b <= newest; ++b) {
        // Where the receiver is now, moved back along its drift.
        const float line = offsetHz_ - rateHz_ * static_cast<float>(newest - b);
        if (std::abs(mixedHz_[b % mixedHz_.size()] - line) > kStrayHz) return true;
    }
    return false;
}

void MatchedReceiver::Retune(float offsetHz) {
    spread_.Clear();
    offsetHz_ = referenceHz_ = homeHz_ = offsetHz;
    offsetLocked_ = false;
    offset_.Clear();
    // The search places the pair within a bin: the coarse estimate settles
    // it there, not on a steady line by a tone further off.
    offset_.SetReach(kPlacedReachBins);
    anchorHz_ = 0;
    steadyBlocks_ = 0;
    loop_ = {};
    spreadLoop_ = 0;
    rateHz_ = 0;
}

void MatchedReceiver::Mix(std::span<const float, kBlockSamples> block) {
    // The tones' mixers within a sub-block, at this block's offset. Each
    // sub-block starts at a multiple of 64 samples, where both tones are back
    // at phase 0; the offset's phase is carried by the oscillator.
    const double step = kTwoPi * offsetHz_ / kRate;
    const std::complex<double> turn = std::polar(1.0, -step);
    std::complex<double> shift = 1.0;
    for (uint32_t i = 0; i < kSubBlockSamples; ++i) {
        const std::complex<double> mark = markTone_[i] * shift;
        const std::complex<double> space = spaceTone_[i] * shift;
        markMixRe_[i] = static_cast<float>(mark.real());
        markMixIm_[i] = static_cast<float>(mark.imag());
        spaceMixRe_[i] = static_cast<float>(space.real());
        spaceMixIm_[i] = static_cast<float>(space.imag());
        shift *= turn;
    }

    // The sums referred to the coarse estimate's reference: turned back by
    // the offset from it at each sub-block's middle (a phase common to the
    // block does not change its spectrum). While the loop runs they are
    // taken as they are, about the offset itself.
    const double relative = offsetLocked_ ? 0.0 : offsetHz_ - referenceHz_;
    const double backStep = kTwoPi * relative * kSubBlockSamples / kRate;
    const std::complex<float> backTurn{std::polar(1.0, backStep)};
    std::complex<float> back{std::polar(1.0, backStep / 2)};
    // The survey's centre follows the offset a bin at a time, with a quarter
    // bin's hysteresis so that it does not flit between two.
    constexpr double kBinHz = CarrierCanceller::kBinHz;
    if (std::abs(offsetHz_ - surveyBin_ * kBinHz) > 0.75 * kBinHz)
        surveyBin_ = static_cast<int>(std::lround(offsetHz_ / kBinHz));
    const double surveyStep = kTwoPi * (offsetHz_ - surveyBin_ * kBinHz) * kSubBlockSamples / kRate;
    const std::complex<float> surveyTurn{std::polar(1.0, surveyStep)};
    std::complex<float> survey{std::polar(1.0, surveyStep / 2)};
    for (uint32_t j = 0; j < kSubBlocksPerElement; ++j) {
        const float cr = static_cast<float>(std::cos(oscillator_));
        const float ci = static_cast<float>(-std::sin(oscillator_));
        oscillator_ = std::remainder(oscillator_ + step * kSubBlockSamples, kTwoPi);

        const uint32_t base = static_cast<uint32_t>(samples_ + j * kSubBlockSamples) & kHistoryMask;
        const float* x = block.data() + j * kSubBlockSamples;
        float* mr = markRe_.data() + base;
        float* mi = markIm_.data() + base;
        float* sr = spaceRe_.data() + base;
        float* si = spaceIm_.data() + base;
        for (uint32_t i = 0; i < kSubBlockSamples; ++i) {
            const float v = x[i];
            mr[i] = v * (cr * markMixRe_[i] - ci * markMixIm_[i]);
            mi[i] = v * (cr * markMixIm_[i] + ci * markMixRe_[i]);
            sr[i] = v * (cr * spaceMixRe_[i] - ci * spaceMixIm_[i]);
            si[i] = v * (cr * spaceMixIm_[i] + ci * spaceMixRe_[i]);
        }
        const std::complex<float> mark{RingSum(mr, kSubBlockSamples - 1, 0, kSubBlockSamples),
                                       RingSum(mi, kSubBlockSamples - 1, 0, kSubBlockSamples)};
        const std::complex<float> space{RingSum(sr, kSubBlockSamples - 1, 0, kSubBlockSamples),
                                        RingSum(si, kSubBlockSamples - 1, 0, kSubBlockSamples)};
        std::array<float, kSubBlockSamples> turnedRe, turnedIm;
        for (uint32_t i = 0; i < kSubBlockSamples; ++i) {
            turnedRe[i] = mr[i] * probeRe_[i] - mi[i] * probeIm_[i];
            turnedIm[i] = mr[i] * probeIm_[i] + mi[i] * probeRe_[i];
        }
        const std::complex<float> probe{
            RingSum(turnedRe.data(), kSubBlockSamples - 1, 0, kSubBlockSamples),
            RingSum(turnedIm.data(), kSubBlockSamples - 1, 0, kSubBlockSamples)};
        if (shared_ == nullptr) timing_.AddSubBlock(mark, space, !hold_);
        const auto q = static_cast<uint64_t>(samples_ / kSubBlockSamples) + j;
        markSums_[q & kSumsMask] = mark;
        spaceSums_[q & kSumsMask] = space;
        probeSums_[q % kRecentSubBlocks] = probe;
        referredMark_[j] = mark * back;
        referredSpace_[j] = space * back;
        back *= backTurn;
        surveyMark_[j] = mark * survey;
        surveySpace_[j] = space * survey;
        survey *= surveyTurn;
    }
}

MatchedElement MatchedReceiver::Element(int64_t start, std::complex<float> mark,
                                        std::complex<float> space) const {
    MatchedElement e;
    e.start = start;
    e.markPeak = std::abs(mark) * kPeakScale;
    e.spacePeak = std::abs(space) * kPeakScale;
    e.mark = noise_ > 0.0f ? std::norm(mark) / noise_ : 0.0f;
    e.space = noise_ > 0.0f ? std::norm(space) / noise_ : 0.0f;
    if (noise_ > 0.0f) {
        const float unit = 1.0f / std::sqrt(noise_);
        e.markPhasor = mark * unit;
        e.spacePhasor = space * unit;
    }
    e.offsetHz = offsetHz_;
    e.present = Heard(start) && start >= settledFrom_;
    return e;
}

MatchedReceiver::Sums MatchedReceiver::SumsOver(int64_t from, int64_t to) const {
    Sums sums{};
    // Sample by sample over [a, b), within one sub-block.
    const auto samples = [&](int64_t a, int64_t b) {
        for (int64_t n = a; n < b; ++n) {
            const uint32_t k = static_cast<uint32_t>(n) & kHistoryMask;
            const uint32_t t = k & (kSubBlockSamples - 1);
            sums.mark += std::complex<float>{markRe_[k], markIm_[k]};
            sums.space += std::complex<float>{spaceRe_[k], spaceIm_[k]};
            sums.probe += std::complex<float>{markRe_[k] * probeRe_[t] - markIm_[k] * probeIm_[t],
                                              markRe_[k] * probeIm_[t] + markIm_[k] * probeRe_[t]};
        }
    };
    constexpr auto kSub = static_cast<int64_t>(kSubBlockSamples);
    const int64_t firstWhole = (from + kSub - 1) / kSub;
    const int64_t endWhole = to / kSub;
    samples(from, std::min(firstWhole * kSub, to));
    for (int64_t q = firstWhole; q < endWhole; ++q) {
        sums.mark += markSums_[q & kSumsMask];
        sums.space += spaceSums_[q & kSumsMask];
        sums.probe += probeSums_[q % kRecentSubBlocks];
    }
    if (endWhole >= firstWhole) samples(endWhole * kSub, to);
    return sums;
}

void MatchedReceiver::Measure(int64_t start) {
    const Sums first = SumsOver(start, start + kHalfElement);
    const Sums second = SumsOver(start + kHalfElement, start + kBlockSamples);
    const std::complex<float> mark1 = first.mark, mark2 = second.mark;
    const std::complex<float> space1 = first.space, space2 = second.space;
    const std::complex<float> mark = mark1 + mark2;
    const std::complex<float> space = space1 + space2;
    // The noise: the same products turned from 1000 Hz to 875 Hz.
    const float probe = std::norm(first.probe + second.probe);
    if (!hold_ && Heard(start)) {
        noiseCount_ = std::min(noiseCount_ + 1, kNoiseElements);
        noise_ += (probe - noise_) / static_cast<float>(noiseCount_);
        snrCount_ = std::min(snrCount_ + 1, kSnrElements);
        snrSignal_ +=
            (std::norm(mark) + std::norm(space) - snrSignal_) / static_cast<float>(snrCount_);
        snrNoiseCount_ = std::min(snrNoiseCount_ + 1, kSnrNoiseElements);
        snrNoise_ += (probe - snrNoise_) / static_cast<float>(snrNoiseCount_);
    }

    elements_[count_++] = Element(start, mark, space);
    if (hold_) return;
    float spreadResidual = 0;
    // The spread is learnt from a pair followed, the offset settled: a tone
    // measured while the offset moves looks spread.
    if (acquired_ && offsetLocked_ && Heard(start) && noise_ > 0.0f) {
        SpreadMeter::Spectrum markSpectrum, spaceSpectrum;
        SpectraAt(static_cast<double>(start), markSpectrum, spaceSpectrum);
        spread_.Learn(markSpectrum, spaceSpectrum);
        spreadResidual = spread_.OffsetErrorHz(markSpectrum, spaceSpectrum);
    }
    spreadLoop_ += kSpreadLoopSmoothing * (spreadResidual - spreadLoop_);

    // The phase each tone advances from the first half to the second.
    const std::complex<float> turn = std::conj(mark1) * mark2 + std::conj(space1) * space2;
    loop_[0] += kLoopSmoothing * (turn.real() - loop_[0]);
    loop_[1] += kLoopSmoothing * (turn.imag() - loop_[1]);
    if (offsetLocked_) {
        // A spread path keeps no phase across the element: its spectrum's
        // centroid tells the error instead, far noisier, taken in slowly.
        const bool spread = spread_.KeepsNoPhase() || (!spread_.Measured() && Spreads());
        const auto residual =
            spread ? spreadLoop_
                   : static_cast<float>(std::atan2(loop_[1], loop_[0]) / (kTwoPi * kHalfSeconds));
        const float rateGain = spread ? kSpreadRateGain : kRateGain;
        const float loopGain = spread ? kSpreadLoopGain : kLoopGain;
        rateHz_ = std::clamp(rateHz_ + rateGain * residual, -kMaxRateHz, kMaxRateHz);
        const float step =
            std::clamp(loopGain * residual + rateHz_, -kMaxLoopStepHz, kMaxLoopStepHz);
        offsetHz_ += step;
        // A drift the loop follows takes the range it may roam in along.
        if (!acquired_) homeHz_ += rateHz_;
        ClampOffset();
    }
}

}  // namespace tarnwic
