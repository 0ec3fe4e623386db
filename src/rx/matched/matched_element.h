// What the matched receiver hands out for each element.
#pragma once

#include <array>
#include <complex>
#include <cstdint>

namespace tarnwic {

// One receiver's energies of an element, as MatchedElement's mark and space.
struct BranchEnergy {
    float mark = 0;
    float space = 0;
    bool present = false;  // the branch measured it over signal (not silence, not missing)
    std::complex<float> markPhasor{}, spacePhasor{};  // as MatchedElement's
    float bandLlr = 0;                                // as MatchedElement's
    bool banded = false;                              // as MatchedElement's
    float bandEnergy = 0;                             // as MatchedElement's
    float bandMark = 0;                               // as MatchedElement's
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
    // With bandLlr: both tones' energies over their bands, each bin weighed
    // as the estimator-correlator weighs it and the sum scaled so that noise
    // alone gives what it gives mark + space (2, give or take sqrt 2): the
    // element's evidence that a signal is there, where mark + space holds
    // only bin 0's sliver of a spread tone.
    float bandEnergy = 0;
    // The mark tone's part of bandEnergy (noise alone 1), so that a line's
    // check that both tones were keyed weighs the same bands.
    float bandMark = 0;
    // The element's energies as evidence of a signal: over the bands where
    // the path spreads, else mark + space; and the mark tone's part of it.
    float PresenceEnergy() const { return banded ? bandEnergy : mark + space; }
    float PresenceMark() const { return banded ? bandMark : mark; }
    // The soft value of the element for a decoder: positive for mark (black),
    // negative for space; about +-(Eb/N0) for a clean decision, 0 for none.
    float Soft() const { return mark - space; }
};

// At most this many elements complete in one block (one, or two at a slip).
inline constexpr uint32_t kMaxElementsPerBlock = 3;

}  // namespace tarnwic
