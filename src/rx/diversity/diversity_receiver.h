// Diversity reception: two receivers of the same signal (two antennas, two
// polarisations), the left and right channels of one sound card, combined
// into one stream of elements.
//
// Input: per block, either one channel (mono: the first receiver alone,
// exactly the matched receiver) or, with diversity on, the left and right
// channels' blocks.
//
// Each channel is a branch: a MatchedReceiver of its own, with its own
// channel cleaner, passband search, frequency offset, noise and strength
// estimate. The timing is shared (the same transmitter sends both): one
// TimingTracker takes, for every window of 32 sub-blocks, each branch's
// |E_mark - E_space| in its own noise units weighted by the branch's
// reliability g / (1 + g), g its long-term Eb/N0; both branches measure
// their elements at that timing, so their elements start on the same samples
// and are paired by their start.
//
// Combining: each branch's current strength, A^2 = Eb/N0 now, is estimated
// from the energies of its last few elements (a leaky mean of
// E_mark + E_space over about 4 elements, less 2) and scaled by the branch's
// long-term reliability; the combined energies are the branches' energies
// weighted by it, w_b E_b / sum w. A branch in a fade, or one that carries
// only noise (a dead antenna, a receiver switched off), gets a weight near 0
// and costs little; for two branches alike this is square-law combining,
// for one good branch and a dead one it is the good branch's values. The
// tone magnitudes for the display are combined the same way (as powers), so
// the grey scale stays that of one receiver. Every combined element also
// carries each branch's own energies, from which a reader of the text
// (ElementLikelihood) weighs each branch by its own local strength.
//
// The signal-to-noise ratio is the sum of the branches' (what combining
// weighted by SNR gains); acquired when either branch is.
//
// Fixed arrays only; the second receiver is made when diversity is first
// switched on, never in Feed. About 1 MiB with both: hold it on the heap.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "rx/acquire/timing_tracker.h"
#include "rx/matched/matched_receiver.h"

namespace tarnwic {

// What the receiver says, once, when diversity is on and its input has one
// channel: it receives that channel alone.
inline constexpr const char* kMonoDiversityText =
    "Diversity reception needs two channels, left and right: this input has one, "
    "which is received alone.";

// A branch's share of the combined elements: the weight the combiner gave
// each element, from its strength estimate.
class BranchWeights {
  public:
    // The weight of an element of a branch whose long-term Eb/N0 is
    // reliability g: its current strength (the leaky mean of E_mark + E_space
    // less 2, at least 0) times g / (1 + g), plus a little, so that two dead
    // branches are weighed alike.
    float Weigh(const MatchedElement& element, float longTermEbN0);
    void Clear() { mean_ = 0, count_ = 0; }

  private:
    float mean_ = 0;
    uint32_t count_ = 0;
};

class DiversityReceiver {
  public:
    static constexpr int kBranches = 2;

    DiversityReceiver();

    // Diversity on makes the second receiver (once) and takes two channels
    // per block; off, the first receiver alone. A change restarts both.
    void SetDiversity(bool on);
    bool Diversity() const { return diversity_; }

    // One channel: the first receiver alone (mono input, or diversity off).
    std::span<const MatchedElement> Feed(std::span<const int16_t, kBlockSamples> block);
    // Two channels, with diversity on: the combined elements.
    std::span<const MatchedElement> Feed(std::span<const int16_t, kBlockSamples> left,
                                         std::span<const int16_t, kBlockSamples> right);
    // As MatchedReceiver's, for the stream fed.
    std::span<const MatchedElement> Elements() const;
    std::span<const MatchedElement> ReadElements();
    std::span<const MatchedElement> FlushRead();
    void Restart();
    // As MatchedReceiver's, for every branch.
    void SetRewinding(bool on);

    double BoundaryPhase() const { return Primary().BoundaryPhase(); }
    double Drift() const { return Primary().Drift(); }
    double ClockPpm() const { return Primary().ClockPpm(); }
    // Where the stronger branch hears the tones (with the signal on one
    // channel only, the other's offset follows noise).
    float OffsetHz() const { return Heard().OffsetHz(); }
    bool Acquired() const;
    float SnrDb() const;
    int64_t Samples() const { return Primary().Samples(); }
    // Whether the last block was fed as two branches.
    bool Combining() const { return stereo_; }

    // The first (left, or only) receiver, and each branch.
    const MatchedReceiver& Primary() const { return *branch_[0]; }
    // The branch that hears the signal best: of those that have acquired a
    // pair, the one with the higher SNR; the first while one channel is fed.
    const MatchedReceiver& Heard() const;
    const MatchedReceiver& Branch(int b) const { return *branch_[b]; }

  private:
    // Brings the shared timing up to date with the block both branches
    // have just begun.
    void UpdateTiming(int64_t blockStart);
    // Pairs the branches' elements by start into out; weights hold each
    // branch's strength estimate for that stream.
    uint32_t Combine(std::span<const MatchedElement> a, std::span<const MatchedElement> b,
                     std::array<BranchWeights, kBranches>& weights, MatchedElement* out,
                     uint32_t room);
    // Switches between one channel and two: both restart, the timing shared
    // or not.
    void UseStereo(bool stereo);
    // Long-term Eb/N0 of branch b, linear.
    float EbN0(int b) const;
    // How many samples the first receiver had taken when branch b took its
    // first, of those both take now.
    int64_t Lag(int b) const { return b == 0 ? 0 : lag_; }

    std::array<std::unique_ptr<MatchedReceiver>, kBranches> branch_;
    bool diversity_ = false;
    bool stereo_ = false;
    bool rewinding_ = false;
    int64_t lag_ = 0;  // of the second receiver, a whole number of blocks

    TimingTracker timing_;
    // Each branch's sums of the last 32 sub-blocks, for the window values.
    std::array<std::array<std::complex<float>, kSubBlocksPerElement>, kBranches> windowMark_{},
        windowSpace_{};
    uint32_t heldBlocks_ = 0;  // blocks in a row that neither branch learnt from

    std::array<BranchWeights, kBranches> streamWeights_{}, readWeights_{};
    std::array<MatchedElement, kMaxElementsPerBlock * kBranches> elements_{};
    uint32_t count_ = 0;
    std::array<MatchedElement, 2 * MatchedReceiver::kReadCapacity> read_{};
};

}  // namespace tarnwic
