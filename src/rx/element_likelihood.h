// The log-likelihood ratio of mark against space for each element the
// matched receiver measures, the soft value the text reader weighs best.
//
// The matched receiver gives each tone's energy in units of the noise energy
// one measurement collects. For noncoherent reception of a tone whose energy
// is A^2 in those units, the energy E of a measurement holding the tone has
// the density exp(-(E + A^2)) I0(2 sqrt(A^2 E)), and one holding noise alone
// exp(-E), so
//     LLR = ln I0(2 sqrt(A^2 E_mark)) - ln I0(2 sqrt(A^2 E_space)).
// A weak signal makes it about A^2 (E_mark - E_space), the plain energy
// difference; a strong one about 2A (sqrt(E_mark) - sqrt(E_space)), which a
// burst of noise in the other tone sways less.
//
// A^2 is measured from the signal: every element holds the tone in exactly
// one of the two measurements, so the mean of E_mark + E_space is A^2 + 2. It
// is averaged over about the last 128 elements and kept at least 0.25, so
// that silence gives small values of either sign rather than none.
#pragma once

#include <span>

#include "rx/matched_receiver.h"
#include "rx/text_reader.h"

namespace tarnwic {

class ElementLikelihood {
  public:
    // The element's log-likelihood ratio, mark against space, in nats; the
    // element also updates the estimate of A^2.
    float Llr(const MatchedElement& element);
    // The estimate of A^2: the tone's energy over the noise's, Eb / N0.
    double SignalEnergy() const { return signal_; }

  private:
    double meanSum_ = 0;  // running mean of E_mark + E_space
    uint32_t count_ = 0;
    double signal_ = kLeast;
    static constexpr double kLeast = 0.25;
};

// Hands one of the matched receiver's elements to the text reader: its
// log-likelihood ratio when it was heard, a gap in the stream when it was
// measured over silence (which neither the reader nor the estimate of A^2
// then learns from). Returns the characters the element decided.
std::span<const ReadCharacter> ReadElement(const MatchedElement& element,
                                           ElementLikelihood& likelihood, TextReader& reader);

// ln I0(z), I0 the modified Bessel function of order 0, for z >= 0.
double LogBesselI0(double z);

}  // namespace tarnwic
