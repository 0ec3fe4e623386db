#include "rx/matched/matched_receiver.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace tarnwic {

namespace {

constexpr uint32_t kHalfElement = kBlockSamples / 2;

// A silence this long (1 s) is a gap after which the timing is found afresh.
constexpr uint32_t kGapBlocks = 4;
// A carrier found this near a tone where the receiver hears it is what it heard.
constexpr double kCarrierReachHz = 8.0;
// A pair found over bands this wide is spread far beyond what a drift smears
// over the search's means.
constexpr float kWideBandHz = 50.0f;

}  // namespace

MatchedReceiver::MatchedReceiver() = default;

void MatchedReceiver::Restart() {
    RestartTiming();
    reader_.Clear();
}

void MatchedReceiver::RestartLiveTiming() {
    acquisition_.RestartTiming();
    timing_.Clear();
    timedByLags_ = false;
    started_ = false;
    liveFrom_ = samples_;
    meter_.RestartSnr();
}

void MatchedReceiver::RestartTiming() {
    RestartLiveTiming();
    reader_.Restart();
    validFrom_ = samples_;
}

void MatchedReceiver::SetRewinding(bool on) {
    kept_.SetOn(on);
}

int64_t MatchedReceiver::UntakenFrom() const {
    // The oldest block the reader may still take an element from, kept and
    // after the last restart (a gap: what came before may be another sender).
    const int64_t next = reader_.Next(validFrom_);
    const int64_t kept = samples_ - static_cast<int64_t>(kRewindBlocks) * kBlockSamples;
    return std::max({(next / kBlockSamples - 1) * kBlockSamples, kept, validFrom_, int64_t{0}});
}

void MatchedReceiver::Rewind(bool newTiming) {
    const int64_t from = UntakenFrom();
    kept_.MixAgain(from, samples_, offsetLoop_, meter_, sums_);
    // Moved from another pair, the timing is learnt afresh from what is
    // mixed again; near where it was, the receiver heard this pair and its
    // timing holds.
    if (newTiming) RelearnTiming(from);
    // The reader's elements go on from where they were; the live ones start
    // with the next block, the history of products being at the old pair.
    validFrom_ = std::max(validFrom_, from);
    liveFrom_ = samples_;
    started_ = false;
    meter_.RestartSnr();
}

void MatchedReceiver::RelearnTiming(int64_t from) {
    if (shared_ != nullptr) return;
    timing_.Clear();
    FollowSpread();
    for (int64_t q = from / kSubBlockSamples; q < samples_ / kSubBlockSamples; ++q) {
        const bool heard = !meter_.SilentBlock(q / kSubBlocksPerElement);
        timing_.AddSubBlock(sums_.Mark(q), sums_.Space(q), heard);
        if ((q + 1) % kSubBlocksPerElement == 0) timing_.Update();
    }
    timedByLags_ = !spread_.LagWeights().empty();
}

void MatchedReceiver::RetimeOnSpread() {
    const bool weighed = !spread_.LagWeights().empty();
    if (weighed == timedByLags_) return;
    timedByLags_ = weighed;
    if (!weighed) return;
    // The search's broad peak of a spread pair often puts it many hertz
    // off, and the loop, following the spectrum's centroid element by
    // element, would take a minute or more to get there: the offset moves
    // by the whole bins the mean spectrum shows it off at once, the mean
    // with it, and what the reader has not taken is mixed again there.
    const int bins = static_cast<int>(std::lround(spread_.CentreHz() / kBinHz));
    if (offsetLoop_.Spread() && bins != 0) {
        offsetLoop_.Shift(static_cast<float>(bins) * kBinHz);
        spread_.Recentre(bins);
        if (kept_.On()) kept_.MixAgain(UntakenFrom(), samples_, offsetLoop_, meter_, sums_);
    }
    const int64_t back = static_cast<int64_t>(kRetimeElements) * kBlockSamples;
    RelearnTiming(std::max({samples_ - back, validFrom_, int64_t{0}}));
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
    if (kept_.On()) {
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
    reader_.Gap(samples_);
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
    reader_.Clear();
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
    kept_.Mixed(samples_ / kBlockSamples, offsetLoop_.OffsetHz(), clean);
    FollowSpread();
    Mix(clean);
    Move moved = Move::kNone;
    if (!hold_) {
        cleaner_.Survey(mixer_.SurveySpace(), mixer_.SurveyMark(), mixer_.SurveyBin());
        LetGoOfCarrier();
        offsetLoop_.AddCoarse(mixer_.ReferredSpace(), mixer_.ReferredMark());
        search_.Add(clean);
        offsetLoop_.FollowCoarse(acquisition_.Acquired(), search_);  // for the next block
        moved = FollowSearch();
        // Another pair: its spread is its own.
        if (moved == Move::kNewTiming) spread_.Clear();
        FollowSpread();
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
        reader_.Gap(blockStart);
    }

    MeasureLive();
    RetimeOnSpread();
    hold_ = false;
    // Moved to another pair: what came before was measured elsewhere.
    if (moved != Move::kNone) {
        if (!kept_.On()) {
            RestartTiming();
        } else {
            Rewind(moved == Move::kNewTiming);
        }
    }
    return Elements();
}

std::span<const MatchedElement> MatchedReceiver::ReadElementsBehind(uint32_t delayElements) {
    Reread(samples_ - static_cast<int64_t>(delayElements) * kBlockSamples);
    return reader_.TakeNew();
}

std::span<const MatchedElement> MatchedReceiver::FlushRead() {
    Reread(samples_);
    return reader_.TakeNew();
}

void MatchedReceiver::Reread(int64_t limit) {
    const ElementRereader::Clock clock{samples_, validFrom_, Timing().BoundaryPhase(),
                                       Timing().Drift()};
    reader_.Reread(limit, clock, sums_, meter_, spread_, offsetLoop_.OffsetHz());
}

float MatchedReceiver::SpreadWindowValue(int64_t q) const {
    if (spread_.LagWeights().empty()) return 0.0f;
    return windowValues_[static_cast<uint64_t>(q) % kSubBlocksPerElement];
}

float MatchedReceiver::SnrDb() const {
    if (!spread_.Spread()) return meter_.SnrDb();
    const float snr = spread_.SignalEnergy() / kEbN0PerSnr;
    return std::clamp(10.0f * std::log10(std::max(snr, 1e-6f)), -40.0f, 60.0f);
}

bool MatchedReceiver::Spreads() const {
    return spread_.Spread() || (acquisition_.Acquired() && search_.SureOverBands() &&
                                search_.SureBandHz() >= kWideBandHz);
}

uint32_t MatchedReceiver::CoherentSubBlocks() const {
    if (spread_.Spread()) return spread_.CoherentSubBlocks();
    // Found over wide bands, the spread not yet measured: the band holds
    // about four times it.
    if (Spreads()) return SpreadMeter::CoherentSubBlocksFor(search_.SureBandHz() / 4.0f);
    return kSubBlocksPerElement;
}

void MatchedReceiver::FollowSpread() {
    timing_.SetCoherentSubBlocks(CoherentSubBlocks());
    timing_.SetLagWeights(spread_.LagWeights());
    // Until measured, a pair found over wide bands is held where it was
    // found: the loop's phase would only wander on it.
    offsetLoop_.SetSpread(spread_.KeepsNoPhase() || (!spread_.Measured() && Spreads()));
}

MatchedReceiver::Move MatchedReceiver::FollowSearch() {
    if (acquisition_.Acquired())
        return acquisition_.Follow(search_, offsetLoop_,
                                   spread_.Spread() || search_.SureOverBands());
    if (!search_.Sure()) return Move::kNone;
    // What the reader has not yet taken may have been measured elsewhere
    // while the receiver roamed (before the pair came within its reach, or
    // on a carrier): with the input kept, it is then measured again along
    // the pair.
    const bool strayed = kept_.On() && !acquisition_.FoundSinceRestart() && Strayed();
    return acquisition_.Acquire(search_, offsetLoop_, strayed);
}

bool MatchedReceiver::Strayed() const {
    const int64_t next = reader_.Next(validFrom_);
    return kept_.Strayed(std::max(next / kBlockSamples, validFrom_ / kBlockSamples),
                         samples_ / kBlockSamples - 1, offsetLoop_.OffsetHz(),
                         offsetLoop_.RateHz());
}

void MatchedReceiver::Mix(std::span<const float, kBlockSamples> block) {
    mixer_.Mix(block, samples_, offsetLoop_.OffsetHz(), offsetLoop_.RelativeHz());
    // Sharing the timing, its own tracker still measures the windows by the
    // spread meter's weights, for the combiner.
    const bool ownTiming = shared_ == nullptr || !spread_.LagWeights().empty();
    for (uint32_t j = 0; j < kSubBlocksPerElement; ++j) {
        const std::complex<float> mark = mixer_.Mark()[j], space = mixer_.Space()[j];
        if (ownTiming) {
            timing_.AddSubBlock(mark, space, !hold_);
            windowValues_[j] = timing_.LastWindowValue();
        }
        sums_.Set(samples_ / kSubBlockSamples + j, mark, space);
    }
}

void MatchedReceiver::MeasureLive() {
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
        nextStart_ += WrapElement(phase - nextStart_);
        const int64_t start = std::llround(nextStart_);
        if (start + static_cast<int64_t>(kBlockSamples) > samples_) break;
        if (start >= oldest) Measure(start);  // else it went by while the timing settled
        nextStart_ += kBlockSamples;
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

    elements_[count_++] = meter_.Element(start, mark, space, offsetLoop_.OffsetHz());
    if (hold_) return;

    // The spread is learnt from a pair followed, the offset settled: a tone
    // measured while the offset moves looks spread.
    float spreadError = 0;
    if (acquisition_.Acquired() && offsetLoop_.Locked() && meter_.Heard(start) &&
        meter_.NoiseEnergy() > 0.0f) {
        spread_.LearnNoise(meter_.NoiseEnergy());
        SpreadMeter::Spectrum markSpectrum, spaceSpectrum;
        SpreadMeter::SpectraAt(sums_, static_cast<double>(start), samples_, meter_.NoiseEnergy(),
                               markSpectrum, spaceSpectrum);
        spread_.Learn(markSpectrum, spaceSpectrum);
        spreadError = spread_.OffsetErrorHz(markSpectrum, spaceSpectrum);
    }
    // The phase each tone advances from the first half to the second.
    offsetLoop_.TakeTurn(std::conj(mark1) * mark2 + std::conj(space1) * space2, spreadError,
                         acquisition_.Acquired());
}

}  // namespace tarnwic
