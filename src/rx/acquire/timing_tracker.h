// Where the received elements begin, found from the signal itself, and how
// fast that drifts.
//
// Input: the received stream cut into sub-blocks of 64 samples (the stream's
// sample 0 begins sub-block 0), each given as its sums against the two tones
// (complex, mixed down at the estimated frequency offset). Any 32 consecutive
// sub-blocks sum coherently to the matched-filter output of a 2048-sample
// window starting there. For the window that ends with each new sub-block,
// the tracker takes |E_mark - E_space| and folds it into a leaky mean for its
// starting phase (one of 32 positions per element, 64 samples apart). A window
// lined up with an element holds one tone only; one that straddles a boundary
// shares its energy between the tones whenever the neighbours differ, so the
// mean over random elements falls off linearly on both sides of the true
// boundary: a triangle whose peak is found between positions from its two
// neighbours.
//
// The mean runs over about 128 elements once it has filled (a running mean
// before that, so a strong signal locks within a few elements). For the first
// 16 elements the peak is taken wherever it is; from then on it is looked for
// within two positions of where it was, and a peak elsewhere is taken only
// when it stands 10 % higher for 32 blocks in a row, so noise cannot throw
// the timing across the element and make the receiver slip.
//
// The drift is the mean of the peak's movement per block, learnt over about
// 512 blocks (two minutes). A sender's clock 100 ppm off moves the boundary
// 0.2 samples per element, and the mean's peak trails it by the movement of
// the elements the mean weighs most (1 / weight of them, 26 samples at
// 100 ppm): the tracker adds that back from the drift.
//
// Output: the boundary phase, 0 <= phase < 2048, in samples after the start
// of a block (block starts are multiples of 2048 in the stream), and the drift
// in samples per element. Fixed arrays only.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "core/mode.h"

namespace tarnwic {

class TimingTracker {
  public:
    // Sums of one sub-block against the mark and the space tone; with learn
    // false (a stretch without signal) the means stay as they are.
    void AddSubBlock(std::complex<float> mark, std::complex<float> space, bool learn = true);
    // The same for a caller that measures the window itself (a diversity
    // combiner weighing several receivers' |E_mark - E_space| into one): the
    // value of the window of 32 sub-blocks that ends with this one.
    void AddWindowValue(float value, bool learn = true);
    // How many sub-blocks of a window are summed coherently before their
    // energies are added (1, 2, 4 .. 32, a power of two): 32 for a tone
    // that holds its phase over the element (the whole window's matched
    // filter), fewer for a tone a scatter path spreads, whose phase holds
    // only that long: the window's energy is then that of its groups
    // added, which a spread tone's fills whole. A change starts the means
    // afresh, the peak taken anywhere for the first elements.
    void SetCoherentSubBlocks(uint32_t n);
    // Or the window's energy as a quadratic form over its sub-blocks:
    // sum over lags m of weights[m] Re sum_i conj(S_i) S_(i+m), the
    // estimator-correlator of a tone whose spread spectrum the weights
    // describe (SpreadMeter::LagWeights). Empty: as SetCoherentSubBlocks
    // says. Takes over from it until cleared.
    void SetLagWeights(std::span<const float> weights);
    // The value of the window that ends with the last sub-block, as folded
    // into the means (0 when it was not learnt from).
    float LastWindowValue() const { return lastWindow_; }
    // Updates the estimate from the means; called once per block.
    void Update();
    // Forgets everything: the stream starts afresh at sub-block 0.
    void Clear();

    double BoundaryPhase() const { return phase_; }
    // Samples per element by which the boundary moves (positive: the sender's
    // elements are longer than 2048 of our samples, its clock is slow).
    double Drift() const { return drift_; }
    // Sub-blocks seen since the last Clear.
    uint64_t SubBlocks() const { return subBlocks_; }

  private:
    // Re (conj(mark a) mark b - conj(space a) space b) of ring slots a and b.
    float Product(uint32_t a, uint32_t b) const;
    // The lag sums of the window ending at slot newest, from its sub-blocks.
    void CountLags(uint32_t newest);
    // Starts the means afresh (another measure of the windows).
    void RestartMeans();
    // Folds the value of the window ending with the sub-block at slot into
    // the mean of its starting position.
    void Fold(uint32_t slot, float value);
    // The boundary phase of the triangle through the mean at p and its neighbours.
    double PeakAt(uint32_t p) const;

    std::array<std::complex<float>, kSubBlocksPerElement> mark_{};
    std::array<std::complex<float>, kSubBlocksPerElement> space_{};
    std::array<float, kSubBlocksPerElement> metric_{};
    uint32_t coherent_ = kSubBlocksPerElement;
    std::array<float, kSubBlocksPerElement> lagWeights_{};
    uint32_t lags_ = 0;            // lag weights in use; 0: coherent_ says
    bool restartOnChange_ = true;  // the next lag weights start the means afresh
    // Per lag m < lags_: sum over the window of Re conj(S_i) S_(i+m), mark
    // less space; for lagsCounted_ lags.
    std::array<float, kSubBlocksPerElement> lagSums_{};
    uint32_t lagsCounted_ = 0;
    uint64_t from_ = 0;  // the sub-block the means last started from
    uint64_t subBlocks_ = 0;
    uint32_t farBlocks_ = 0;
    double rawPhase_ =
        0;  // the means' peak  // blocks in a row a peak far from the track stood higher
    double phase_ = 0;
    float lastWindow_ = 0;
    double drift_ = 0;
};

// The position of samplingPhase (0..1023) whose analysis window starts on an
// element boundary at the given phase. The window starts 2 x position samples
// into the older of the two blocks it spans, so positions 0 and 1023 both fit
// a boundary near a block start; the current position is kept there until the
// boundary has moved more than 16 samples past the end of the range, so a
// boundary that wavers about a block start does not throw the window to and
// fro.
int SamplingPhaseFor(double boundaryPhase, int currentPosition);

}  // namespace tarnwic
