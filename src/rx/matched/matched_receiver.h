// The matched receiver: each element measured over its whole 2048 samples at
// full rate, at the element timing and frequency offset it estimates from the
// signal itself.
//
// Input: every captured block (2048 samples at 8000 Hz), in order, one call
// per block; block boundaries may fall anywhere within the sender's elements.
//
// The receiver joins small parts; each block goes
//  1. through the ChannelCleaner (static crashes blanked, carriers
//     cancelled, silent sub-blocks found);
//  2. to the ToneMixer, mixed down against both tones shifted by the offset
//     (750 Hz + f space, 1000 Hz + f mark), its sums per 64 samples handed
//     to the TimingTracker and kept in SubBlockSums, and, referred to the
//     coarse estimate's reference, to the OffsetLoop; the block itself goes
//     to the PassbandSearch, and PairAcquisition takes, follows and loses
//     the keyed pair the search finds (acquire/);
//  3. to measure every element whose 2048 samples have now all arrived:
//     X = sum over the element of the products for each tone, the start
//     taken at the tracker's boundary phase, rounded to a sample; the
//     ElementMeter turns the sums into energies in noise units, and the
//     phase turn between the element's halves steers the OffsetLoop.
//
// Elements follow one another 2048 samples apart, each start moved to the
// nearest sample at the tracked boundary phase. When the sender's clock runs
// slow or fast, the boundary walks through our blocks and now and then a block
// completes no element or two: a slip adds or drops a whole element and never
// splits one.
//
// Once acquired somewhere else (more than 12 Hz away) the timing starts
// afresh. When the cleaner finds a carrier where the receiver hears a tone
// and no keyed pair has been found there, the receiver was following the
// carrier: offset and timing are found afresh.
//
// A muted input (exact silence) is a gap: the offset is held while it lasts,
// the noise energy is not measured from it, elements measured mostly over
// silence are marked absent, and once the input comes back after a second or
// more of silence the timing is found afresh (what follows may be another
// transmission), the offset kept. For a reader of the text, the elements
// before the gap are measured at the timing known then, as soon as the gap
// begins, and an absent element follows them.
//
// For a reader of the text (ReadElements) the ElementRereader measures every
// element once more kReadDelay elements later, at the timing known then;
// with rewinding on, KeptInput mixes what the reader has not yet taken again
// along the pair when the receiver moves to it.
//
// A scatter path spreads each tone over a Doppler spectrum. The SpreadMeter
// learns each tone's spectrum from the elements of the pair followed (the
// offset locked) and fits the spread; where the path spreads it reads the
// reader's elements over the tones' whole bands (MatchedElement::bandLlr),
// times the elements by its weights as lags of the sums, steers the
// OffsetLoop by the spectrum's centroid (also where a narrow tone is
// measured far off its centre), and gives the SNR. A pair the search found
// only over bands 50 Hz wide or more is held where it was found until the
// spread is measured. A narrow path is measured as before.
//
// Causal and incremental: an element is reported in the call that brings its
// last sample. Fixed arrays only; nothing is allocated after construction.
// The object is about 700 KiB: hold it on the heap.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "core/mode.h"
#include "rx/acquire/offset_loop.h"
#include "rx/acquire/pair_acquisition.h"
#include "rx/acquire/passband_search.h"
#include "rx/acquire/timing_tracker.h"
#include "rx/clean/channel_cleaner.h"
#include "rx/matched/element_meter.h"
#include "rx/matched/element_rereader.h"
#include "rx/matched/kept_input.h"
#include "rx/matched/matched_element.h"
#include "rx/matched/spread_meter.h"
#include "rx/matched/sub_block_sums.h"
#include "rx/matched/tone_mixer.h"

namespace tarnwic {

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
    // mark and the space tone, for the last 1024 elements.
    std::complex<float> MarkSum(int64_t q) const { return sums_.Mark(q); }
    std::complex<float> SpaceSum(int64_t q) const { return sums_.Space(q); }
    // For a diversity combiner sharing the timing: the value of the window
    // of 32 sub-blocks that ends with sub-block q of the last block, as the
    // timing measures it by the spread meter's weights (TimingTracker::
    // SetLagWeights), the noise energy one measurement collects times the
    // window's log-likelihood ratio; 0 unless the path spreads.
    float SpreadWindowValue(int64_t q) const;
    // Whether the last block taught nothing (silence, Hold).
    bool Held() const { return held_; }
    // The noise energy one tone's measurement collects (0 until measured).
    float NoiseEnergy() const { return meter_.NoiseEnergy(); }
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
        return acquisition_.Acquired() && spread_.Judged() ? kReadDelay : kSearchReadDelay;
    }
    // Every element not yet handed out by ReadElements, measured at the
    // present timing: call before Restart, or when the stream ends.
    std::span<const MatchedElement> FlushRead();
    static constexpr uint32_t kReadDelay = 256;
    static constexpr uint32_t kSearchReadDelay = 960;  // about four minutes
    // The most elements one call of ReadElements or FlushRead hands out.
    static constexpr uint32_t kReadCapacity = kSearchReadDelay + 3 * kMaxElementsPerBlock;
    static_assert(kSearchReadDelay == ElementRereader::kLongestDelay &&
                  kReadCapacity == ElementRereader::kCapacity);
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
    static_assert(kRewindBlocks == KeptInput::kBlocks);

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
    float OffsetHz() const { return offsetLoop_.OffsetHz(); }
    // How fast the offset moves, Hz a minute.
    float DriftHzPerMinute() const {
        return offsetLoop_.RateHz() * (60.0f * 8000.0f / kBlockSamples);
    }
    // The path's Doppler spread as the elements of the pair followed show it
    // (SpreadMeter): Hz rms, 0 until measured.
    float SpreadHz() const { return spread_.SpreadHz(); }
    const SpreadMeter& Spread() const { return spread_; }
    // A keyed tone pair has been found and is followed.
    bool Acquired() const { return acquisition_.Acquired(); }
    // The signal-to-noise ratio in 2500 Hz, dB (at least -40), from the
    // elements of the last minute or so; on a spread path, whose bin 0
    // holds only part of the signal, from the whole spectrum the spread
    // meter fits.
    float SnrDb() const;
    // Whether it stands on the pair found: acquired, and measured over
    // enough elements since the timing last started (a few seconds).
    bool SnrSettled() const {
        return acquisition_.Acquired() && meter_.SnrElements() >= kSnrSettledElements;
    }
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
    using Move = PairAcquisition::Move;
    // Acquisition and loss of a keyed pair.
    Move FollowSearch();
    // Whether a block the reader has not yet taken was mixed away from
    // where the receiver now hears the pair, moved back along its drift.
    bool Strayed() const;
    // Mixes the block, its sub-block sums fed to the timing and kept.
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
    // The live elements the block completed, at the timing now.
    void MeasureLive();
    void Measure(int64_t start);
    // Whether the pair followed is spread (measured so, or found over its
    // tones' bands 50 Hz wide or more): its phase holds for no element.
    bool Spreads() const;
    // How many sub-blocks the timing sums coherently (TimingTracker).
    uint32_t CoherentSubBlocks() const;
    // Where the spread meter stands tells the timing and the offset loop
    // how to measure, before each block.
    void FollowSpread();
    // Measures again the reader's elements that end at limit at the latest.
    void Reread(int64_t limit);
    // Mixes the kept input the reader has not yet taken along the pair, and
    // after a move to another pair learns the timing from it.
    void Rewind(bool newTiming);
    // Where the kept input the reader has not yet taken begins.
    int64_t UntakenFrom() const;
    // Learns the element timing afresh from the sub-block sums kept from
    // stream sample from on (unless the timing is shared).
    void RelearnTiming(int64_t from);
    // Once the spread meter first gives its weights as lags, the timing's
    // means, gathered by another measure, start afresh (TimingTracker::
    // SetLagWeights) and would take the peak from a few elements of a weak
    // signal, often the wrong one, then hold it for a minute: instead the
    // timing is learnt again by the weights from the last kRetimeElements
    // kept, before the reader takes the elements it held back at it.
    void RetimeOnSpread();
    static constexpr uint32_t kRetimeElements = 256;

    ChannelCleaner cleaner_;
    ToneMixer mixer_;
    SubBlockSums sums_;
    ElementMeter meter_;
    OffsetLoop offsetLoop_;
    PairAcquisition acquisition_;
    PassbandSearch search_;
    TimingTracker timing_;
    const TimingTracker* shared_ = nullptr;  // the timing, when shared with other receivers
    bool timedByLags_ = false;               // the timing weighs by the spread meter's lags
    std::array<float, kSubBlocksPerElement> windowValues_{};  // the last block's, SpreadWindowValue
    const TimingTracker& Timing() const { return shared_ != nullptr ? *shared_ : timing_; }
    ElementRereader reader_;
    KeptInput kept_;
    SpreadMeter spread_;

    uint32_t silentBlocks_ = 0;  // blocks of silence in a row up to the last
    uint32_t carriersStarted_ = 0;
    // What Begin leaves for Complete.
    struct Pending {
        bool gapBegins = false;
        Move moved = Move::kNone;
        int64_t blockStart = 0;
    };
    Pending pending_;
    bool held_ = false;
    bool hold_ = false;  // the block being fed teaches nothing

    int64_t samples_ = 0;    // samples received
    int64_t validFrom_ = 0;  // first sample after the last Restart, for the reader
    int64_t liveFrom_ = 0;   // first sample the live elements may start at
    double nextStart_ = 0;   // stream sample where the next element begins
    bool started_ = false;
    std::array<MatchedElement, kMaxElementsPerBlock> elements_{};
    uint32_t count_ = 0;
};

}  // namespace tarnwic
