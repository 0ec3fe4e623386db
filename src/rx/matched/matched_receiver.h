// The matched receiver: each element measured over its whole 2048 samples at
// full rate, at the element timing and frequency offset it estimates from the
// signal itself.
//
// Input: every captured block (2048 samples at 8000 Hz), in order, one call
// per block; block boundaries may fall anywhere within the sender's elements.
//
// Each block is
//  1. mixed down against both tones shifted by the current offset estimate
//     (750 Hz + f space, 1000 Hz + f mark; one oscillator for the offset runs
//     on in phase from block to block), the products kept for the last four
//     blocks, their sums per 64 samples handed to TimingTracker and, referred
//     to a reference frequency (see below), to OffsetEstimator (coarse offset
//     within +-50 Hz of it, applied from the next block); the block itself
//     goes to PassbandSearch;
//  2. used to measure every element whose 2048 samples have now all arrived:
//     X = sum over the element of the products, E = |X|^2 for each tone, the
//     start taken at the tracker's boundary phase, rounded to a sample.
//
// Elements follow one another 2048 samples apart, each start moved to the
// nearest sample at the tracked boundary phase. When the sender's clock runs
// slow or fast, the boundary walks through our blocks and now and then a block
// completes no element or two: a slip adds or drops a whole element and never
// splits one.
//
// Acquisition: PassbandSearch looks at every block over the whole passband
// (the mark anywhere from 600 to 1400 Hz) for a tone pair whose energy moves
// between its tones element by element, which steady carriers never do. Until
// it is sure, the receiver works as it always has around the offset it
// started from (0 Hz, +-50 Hz). Once sure, the receiver is acquired: if it is
// not already there (within 4 Hz) it moves to the pair found and starts its
// timing afresh (as Restart). The coarse estimate then settles the pair
// within a bin (3.9 Hz) of where the search found it, and from then on looks
// for the peak only within +-3 bins (+-11.7 Hz) of where the receiver is, so
// a carrier further off cannot pull it away; and it moves the loop to a peak
// that has held elsewhere only where the search finds the keying at least as
// clear (a steady carrier by a tone, as strong as the signal, would draw the
// coarse estimate as readily as the pair does). When the keying near the offset
// has stayed weak for 30 s (a signal gone, faded for long, or never there),
// the receiver is no longer acquired and the search may take it anywhere
// again. A pair the search is sure of elsewhere, keyed four times as clearly
// as what the receiver hears, takes the receiver over at once.
//
// The offset: until the coarse estimate has held within 1.5 Hz for 16 blocks
// the receiver follows it block by block. From then on a frequency loop
// refines it: the phase advance between the two halves of each element,
// arg(conj(X_first) X_second) summed over both tones and smoothed over about
// 16 elements, is 2 pi x (residual offset) x 0.128 s; a sixteenth of the
// residual is taken in per element, and the rate at which the offset moves
// (a drifting oscillator) is learnt from it as well, a 1024th of the residual
// per element, so a drift of up to 35 Hz a minute is followed with no
// lasting error (30 Hz a minute: 0.13 Hz per element). Steps stay within
// 0.25 Hz per element. While the loop runs, the coarse estimate measures the
// spectrum about the offset itself (so a drift does not smear it); should it
// hold more than 3 Hz away for 32 blocks, the loop starts again from there.
//
// The signal-to-noise ratio: the mean of E_mark + E_space over the last 64
// elements (raw, each the tone's energy plus the noise of both
// measurements) over the mean noise probe of the last 256, less 2, is Eb/N0;
// Eb/N0 = SNR x 2500 Hz x 0.256 s.
//
// Output per element (MatchedElement): its start, both tone magnitudes on the
// classic receiver's Spectrum scale (a steady tone of amplitude A gives A/128,
// so the Hell display's grey mapping and sensitivity read the same), and both
// energies in units of the noise energy one tone's measurement collects,
// measured at 875 Hz + offset, between the tones and orthogonal to both.
//
// Before all this each block goes through the ChannelCleaner (static crashes
// blanked, silent sub-blocks found). A muted input (exact silence) is a gap:
// the offset is held while it lasts, the noise energy is not measured from
// it, elements measured mostly over silence are marked absent, and once the
// input comes back after a second or more of silence the timing is found
// afresh (what follows may be another transmission), the offset kept. For a
// reader of the text, the elements before the gap are measured at the timing
// known then, as soon as the gap begins, and an absent element follows them.
//
// Causal and incremental: an element is reported in the call that brings its
// last sample. Fixed arrays only; nothing is allocated after construction.
// The object is about 700 KiB: hold it on the heap.
//
// For a reader of the text (ReadElements), every element is measured once
// more kReadDelay elements later, at the timing known then. The timing locks
// only once tone changes arrive: after idle white columns it takes a few
// hundred elements at the weakest signals, and the elements of the text's
// start, measured while it settles, read wrong far more often. Measured
// again later they read as well as the rest. The sub-block sums of the last
// 512 elements are kept for this; an element's window, starting anywhere
// within a sub-block, takes the 31 sub-blocks it covers whole and the share
// it covers of the two at its ends. The boundary phase used is the current
// one moved back by the drift over the element's age, and the energies are
// scaled by the noise energy measured by then.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "core/mode.h"
#include "rx/acquire/offset_estimator.h"
#include "rx/acquire/passband_search.h"
#include "rx/acquire/timing_tracker.h"
#include "rx/clean/channel_cleaner.h"
#include "rx/matched/spread_meter.h"

namespace tarnwic {

// One receiver's energies of an element, as MatchedElement's mark and space.
struct BranchEnergy {
    float mark = 0;
    float space = 0;
    bool present = false;  // the branch measured it over signal (not silence, not missing)
    std::complex<float> markPhasor{}, spacePhasor{};  // as MatchedElement's
    float bandLlr = 0;                                // as MatchedElement's
    bool banded = false;                              // as MatchedElement's
};

struct MatchedElement {
    int64_t start = 0;    // stream sample of the element's first sample (the first block's
                          // first sample is 0)
    float markPeak = 0;   // |X_mark| / 2^17: a steady tone of amplitude A gives A / 128
    float spacePeak = 0;  // |X_space| / 2^17
    float mark = 0;       // E_mark over the noise energy of one measurement
    float space = 0;      // E_space over the same
    // X_mark and X_space over the square root of that noise energy (so that
    // |markPhasor|^2 = mark), their phases against our own clock: a tone
    // holds its phase from one element to the next, as the path does, since
    // both tones have whole cycles in an element.
    std::complex<float> markPhasor{}, spacePhasor{};
    float offsetHz = 0;  // frequency offset the element was measured at
    // False when half the element or more was silence (a muted input): it
    // tells nothing about the signal, and a reader skips it.
    bool present = true;
    // From a diversity combiner (DiversityReceiver): each receiver's own
    // energies, in its own noise units, of which mark and space above are
    // the weighted combination; branchCount 0 from a single receiver.
    std::array<BranchEnergy, 2> branches{};
    uint8_t branchCount = 0;
    // Set for a reader of the text where the path spreads (SpreadMeter::
    // Spread): the element's log-likelihood ratio, mark against space, from
    // each tone's whole spread band; a reader weighs it instead of the
    // energies above.
    float bandLlr = 0;
    bool banded = false;
    // The soft value of the element for a decoder: positive for mark (black),
    // negative for space; about +-(Eb/N0) for a clean decision, 0 for none.
    float Soft() const { return mark - space; }
};

// At most this many elements complete in one block (one, or two at a slip).
inline constexpr uint32_t kMaxElementsPerBlock = 3;

class MatchedReceiver {
  public:
    MatchedReceiver();

    // Measures one captured block; returns the elements it completed, valid
    // until the next call.
    std::span<const MatchedElement> Feed(std::span<const int16_t, kBlockSamples> block);
    // Feed in two steps, for a diversity combiner that shares one timing
    // among several receivers: Begin mixes the block and follows the offset;
    // the shared timing is then brought up to date (from SubBlockSums), and
    // Complete measures the elements at it. Feed is Begin then Complete.
    void Begin(std::span<const int16_t, kBlockSamples> block);
    std::span<const MatchedElement> Complete();
    // Takes the element timing from shared (not owned; null: its own) from
    // the next block on; the receiver then neither feeds nor updates it.
    void ShareTiming(const TimingTracker* shared);
    // The sums of sub-block q (stream samples 64q .. 64q + 63) against the
    // mark and the space tone, for the last 512 elements.
    std::complex<float> MarkSum(int64_t q) const { return markSums_[q & kSumsMask]; }
    std::complex<float> SpaceSum(int64_t q) const { return spaceSums_[q & kSumsMask]; }
    // Whether the last block taught nothing (silence, Hold).
    bool Held() const { return held_; }
    // The noise energy one tone's measurement collects (0 until measured).
    float NoiseEnergy() const { return noise_; }
    // The elements completed by the last Feed.
    std::span<const MatchedElement> Elements() const { return {elements_.data(), count_}; }

    // The elements for a reader of the text that have come kReadDelay
    // elements behind the stream since the last call (after each Feed: none
    // or one, two at a slip), measured again at the present timing; when a
    // gap has begun, every element before it and then an absent one. Only a
    // caller that asks pays for the measuring.
    // While no pair is acquired the elements are held back longer,
    // kSearchReadDelay elements, so that a search that becomes sure of a
    // weak or distant pair only minutes after it began can still have the
    // text sent meanwhile measured again at that pair (see SetRewinding).
    std::span<const MatchedElement> ReadElements() { return ReadElementsBehind(ReadDelay()); }
    // The same with the delay given: a diversity combiner holds its
    // branches back alike.
    std::span<const MatchedElement> ReadElementsBehind(uint32_t delayElements);
    // Once acquired they are held as long until the spread meter has first
    // judged the pair (SpreadMeter::Judged, some 40 s), so that on a spread
    // path what was sent meanwhile is read over the tones' bands too.
    uint32_t ReadDelay() const {
        return acquired_ && spread_.Judged() ? kReadDelay : kSearchReadDelay;
    }
    // Every element not yet handed out by ReadElements, measured at the
    // present timing: call before Restart, or when the stream ends.
    std::span<const MatchedElement> FlushRead();
    static constexpr uint32_t kReadDelay = 256;
    static constexpr uint32_t kSearchReadDelay = 960;  // about four minutes
    // The most elements one call of ReadElements or FlushRead hands out.
    static constexpr uint32_t kReadCapacity = kSearchReadDelay + 3 * kMaxElementsPerBlock;
    // Rewinding (for a reader that takes ReadElements): what the reader has
    // not yet taken is mixed again from the input kept since, along the
    // track the pair took (followed back from where it is heard now by a
    // frequency loop run backwards over the kept input), when the receiver
    // moves to another pair (the timing then learnt afresh from it), and on
    // the first acquisition since the timing restarted if the receiver had
    // strayed from the pair meanwhile (roaming before the pair came within
    // its reach, or sitting on a carrier). The text sent while the search
    // gathered then reads as the rest; a pair found again after a fade keeps
    // what was measured.
    // Off, the reader's elements before the move are lost. Keeps the last
    // kRewindBlocks blocks of the cleaned input, as 16-bit samples (about
    // 4 MiB); allocates when turned on.
    void SetRewinding(bool on);
    static constexpr uint32_t kRewindBlocks = kSearchReadDelay + 8;

    // The stream was interrupted (say, by a transmission): what comes next has
    // no known timing. The frequency offset is kept.
    void Restart();

    // Where elements begin: samples after the start of a block, 0..2048.
    double BoundaryPhase() const { return Timing().BoundaryPhase(); }
    // How fast that moves: samples per element (positive when the sender's
    // elements are longer than ours), and the same as the sender's clock
    // error in parts per million (positive when it runs fast).
    double Drift() const { return Timing().Drift(); }
    double ClockPpm() const { return -Timing().Drift() / kBlockSamples * 1e6; }
    // The frequency offset of the tones (Hz above 750 / 1000 Hz) the next
    // block is measured at.
    float OffsetHz() const { return offsetHz_; }
    // How fast the offset moves, Hz a minute.
    float DriftHzPerMinute() const { return rateHz_ * (60.0f * 8000.0f / kBlockSamples); }
    // The path's Doppler spread as the elements of the pair followed show it
    // (SpreadMeter): Hz rms, 0 until measured.
    float SpreadHz() const { return spread_.SpreadHz(); }
    const SpreadMeter& Spread() const { return spread_; }
    // A keyed tone pair has been found and is followed.
    bool Acquired() const { return acquired_; }
    // The signal-to-noise ratio in 2500 Hz, dB (at least -40), from the
    // elements of the last minute or so.
    float SnrDb() const;
    // Whether it stands on the pair found: acquired, and measured over
    // enough elements since the timing last started (a few seconds).
    bool SnrSettled() const { return acquired_ && snrCount_ >= kSnrSettledElements; }
    static constexpr uint32_t kSnrSettledElements = 16;
    // The next block carries no signal to learn from (muted, blanked):
    // it is measured as any other, but the estimates (offset, acquisition,
    // timing means, noise, SNR) hold.
    void Hold() { hold_ = true; }
    // True while the input is silent (the last block was silence throughout):
    // the estimates are held.
    bool Silent() const { return silentBlocks_ > 0; }
    const ChannelCleaner& Cleaner() const { return cleaner_; }
    const PassbandSearch& Search() const { return search_; }
    // Samples received so far.
    int64_t Samples() const { return samples_; }

  private:
    // Four blocks: an element can start up to two blocks back when the
    // timing estimate has just moved back across a block boundary.
    static constexpr uint32_t kHistory = 4 * kBlockSamples;
    static constexpr uint32_t kHistoryMask = kHistory - 1;

    void FollowOffset();
    // What acquiring a pair, or being taken over by one, asks of the
    // elements measured so far.
    enum class Move : uint8_t {
        kNone,
        kMeasureAgain,  // the reader's held elements along the pair, the timing kept
        kNewTiming,     // moved to another pair: its timing starts again
    };
    // Acquisition and loss of a keyed pair.
    Move FollowSearch();
    // Whether a block the reader has not yet taken was mixed away from
    // where the receiver now hears the pair, moved back along its drift.
    bool Strayed() const;
    // Whether the search hears keying about offsetHz at least as clearly as
    // about the offset now (always, until acquired).
    bool KeyedAtLeastAsClearly(float offsetHz) const;
    // How far back along its drift the search's means hold a drifting pair.
    float SearchLagHz() const;
    // Moves the receiver to offsetHz, the loop to start again from there.
    void Retune(float offsetHz);
    // Keeps the offset within the range it may have.
    void ClampOffset();
    void Mix(std::span<const float, kBlockSamples> block);
    // Forgets the timing: the stream starts afresh at the next block.
    void RestartTiming();
    // The same for the live elements alone: the reader's go on where they were.
    void RestartLiveTiming();
    // When the cleaner has just found a carrier where the receiver hears a
    // tone, the receiver has not acquired a keyed pair there and the
    // cleaner has not seen the keyed signal there either, it was following
    // the carrier: the offset and the timing are found afresh, and for a
    // reader the elements measured on the carrier, and those measured while
    // the offset settles again (16 blocks), are a gap.
    void LetGoOfCarrier();
    // Whether the element starting at stream sample start was heard: less
    // than half of the sub-blocks it covers silent.
    bool Heard(int64_t start) const;
    void Measure(int64_t start);
    // Whether the pair followed is spread (measured so, or found over its
    // tones' bands): its phase holds for no element.
    bool Spreads() const;
    // How many sub-blocks the timing sums coherently (TimingTracker).
    uint32_t CoherentSubBlocks() const;
    // Both tones' spectra over the element from stream sample from on
    // (SpreadMeter::SpectrumOf).
    void SpectraAt(double from, SpreadMeter::Spectrum& mark, SpreadMeter::Spectrum& space) const;
    // The element from stream sample from on read over its tones' whole
    // bands, when the path spreads.
    void ReadBands(double from, MatchedElement& e) const;
    // An element from its two tones' sums over its window, scaled by the
    // noise energy measured so far.
    MatchedElement Element(int64_t start, std::complex<float> mark,
                           std::complex<float> space) const;
    // Hands out the elements for the reader that end at limit at the latest.
    void Reread(int64_t limit);
    // Mixes the kept input the reader has not yet taken along the pair, and
    // after a move to another pair learns the timing from it.
    void Rewind(bool newTiming);
    // The sub-block sums of the kept input from stream sample from on, mixed
    // along the track the pair has taken to where it is now.
    void MixAgain(int64_t from);
    // Mixes kept block b at offsetHz from the offset oscillator's phase at
    // its start, its sub-block sums stored when keep; returns the phase
    // advance of both tones from its first half to its second (0 for a
    // silent block).
    std::complex<double> MixKept(int64_t block, double offsetHz, double phase, bool keep);

    // Sub-block sums of the last 1024 elements: sub-block q (stream samples
    // 64q .. 64q + 63) in slot q mod 32768.
    static constexpr uint32_t kSums = 1024 * kSubBlocksPerElement;
    static_assert(kSums >= (kSearchReadDelay + 4) * kSubBlocksPerElement);
    static constexpr uint32_t kSumsMask = kSums - 1;
    std::array<std::complex<float>, kSums> markSums_{}, spaceSums_{};
    double readNext_ = 0;  // stream sample where the reader's next element begins
    bool readStarted_ = false;
    // Room for a whole delay's elements flushed at a gap, the absent one
    // after them and a block's.
    std::array<MatchedElement, kReadCapacity> read_{};
    uint32_t readCount_ = 0;
    uint32_t readHanded_ = 0;  // of them handed out since the last Feed

    ChannelCleaner cleaner_;
    // Silent sub-blocks of the last 1024 blocks, those of block b in word b mod 1024.
    std::array<uint32_t, kSums / kSubBlocksPerElement> silence_{};
    uint32_t silentBlocks_ = 0;  // blocks of silence in a row up to the last
    uint32_t carriersStarted_ = 0;
    int64_t settledFrom_ = 0;  // elements starting before this are absent

    OffsetEstimator offset_;
    TimingTracker timing_;
    const TimingTracker* shared_ = nullptr;  // the timing, when shared with other receivers
    const TimingTracker& Timing() const { return shared_ != nullptr ? *shared_ : timing_; }
    // What Begin leaves for Complete.
    struct Pending {
        bool gapBegins = false;
        Move moved = Move::kNone;
        int64_t blockStart = 0;
    };
    Pending pending_;
    bool held_ = false;
    PassbandSearch search_;

    // Products of the input with the two tones' mixers over the last two
    // blocks, at stream sample n in slot n mod 4096: real and imaginary parts.
    std::array<float, kHistory> markRe_{}, markIm_{}, spaceRe_{}, spaceIm_{};
    // Mixer of the tones within a 64-sample sub-block at the current offset:
    // exp(-j 2 pi (tone + offset) i / 8000), i = 0..63.
    std::array<float, kSubBlockSamples> markMixRe_{}, markMixIm_{}, spaceMixRe_{}, spaceMixIm_{};
    // This block's sub-block sums referred to the coarse estimate's reference.
    std::array<std::complex<float>, kSubBlocksPerElement> referredMark_{}, referredSpace_{};
    // The same referred to the carrier survey's centre, surveyBin_ bins of
    // 3.90625 Hz from the nominal tones, kept near the offset.
    std::array<std::complex<float>, kSubBlocksPerElement> surveyMark_{}, surveySpace_{};
    int surveyBin_ = 0;
    // exp(-j 2 pi tone i / 8000), i = 0..63, for the mark and the space tone.
    std::array<std::complex<double>, kSubBlockSamples> markTone_{}, spaceTone_{};
    // exp(+j 2 pi 125 i / 8000): turns the mark products into those at 875 Hz.
    std::array<float, kSubBlockSamples> probeRe_{}, probeIm_{};
    // Each sub-block's sum of the noise probe's products (the mark's turned
    // to 875 Hz) over the last four blocks, sub-block q in slot q mod 128,
    // beside markSums_ and spaceSums_ for the tones. An element's sums take
    // the sub-blocks it covers whole from these, and only its two ends sample
    // by sample.
    static constexpr uint32_t kRecentSubBlocks = kHistory / kSubBlockSamples;
    std::array<std::complex<float>, kRecentSubBlocks> probeSums_{};
    // The sums of the products over stream samples from .. to - 1 (within the
    // last kHistory).
    struct Sums {
        std::complex<float> mark, space, probe;
    };
    Sums SumsOver(int64_t from, int64_t to) const;

    int64_t samples_ = 0;    // samples received
    int64_t validFrom_ = 0;  // first sample after the last Restart, for the reader
    int64_t liveFrom_ = 0;   // first sample the live elements may start at
    // The cleaned input of the last kRewindBlocks blocks, rounded to 16
    // bits, block b in slot b mod kRewindBlocks (empty unless rewinding).
    std::vector<int16_t> kept_;
    // The offset each of the last 1024 blocks was mixed at, block b in slot b mod 1024.
    std::array<float, kSums / kSubBlocksPerElement> mixedHz_{};
    double oscillator_ = 0;  // phase of the offset oscillator at sample samples_, radians
    float offsetHz_ = 0;     // the offset the next block is mixed at
    bool offsetLocked_ = false;
    // What the coarse estimate's sums are referred to: fixed until the loop
    // runs, then the offset itself.
    float referenceHz_ = 0;
    float anchorHz_ = 0;           // where the coarse estimate has held ...
    uint32_t steadyBlocks_ = 0;    // ... for this many blocks
    std::array<float, 2> loop_{};  // smoothed conj(X_first) X_second, real and imaginary
    float spreadLoop_ = 0;         // smoothed SpreadMeter::OffsetErrorHz, Hz
    float rateHz_ = 0;             // the loop's drift, Hz per element
    bool acquired_ = false;
    bool foundSinceRestart_ = false;  // a pair has been acquired since the timing last restarted
    float homeHz_ = 0;                // until acquired, the offset stays within 55 Hz of this
    uint32_t weakBlocks_ = 0;         // blocks the keying near the offset has been weak
    bool hold_ = false;               // the block being fed teaches nothing
    float snrSignal_ = 0;             // mean raw E_mark + E_space
    float snrNoise_ = 0;              // mean raw noise probe
    uint32_t snrCount_ = 0, snrNoiseCount_ = 0;

    double nextStart_ = 0;  // stream sample where the next element begins
    bool started_ = false;
    float noise_ = 0;
    uint32_t noiseCount_ = 0;

    std::array<MatchedElement, kMaxElementsPerBlock> elements_{};
    uint32_t count_ = 0;
    SpreadMeter spread_;
};

}  // namespace tarnwic
