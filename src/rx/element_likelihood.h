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
// one of the two measurements, so the mean of E_mark + E_space is A^2 + 2.
//
// On a fading path A^2 changes from element to element over a second or two,
// so it is measured for each element from the energies around it: the mean
// of E_mark + E_space over the element and the two either side (those heard,
// none across a gap), drawn a little towards the long-term mean (over about
// the last 128 elements), less 2, at least 0.25. Elements in a fade then
// count for little and elements in a peak fully. The reader therefore gets
// each element two elements late (FlushElements hands over the last ones).
//
// Diversity: an element from a DiversityReceiver carries each receiver's own
// energies; each branch's A^2 is measured on its own, and the element's LLR
// is the sum of the branches' (they are independent given the element).
//
// A fade: when the element's A^2 (all branches together, not drawn towards
// the long-term mean) is below a quarter of the long-term A^2, itself at
// least 1 (a signal there, not noise alone), the element is faded. A
// character whose elements are all faded is shown as '_' (see TextReader).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "rx/matched_receiver.h"
#include "rx/text_reader.h"

namespace tarnwic {

struct LikelihoodOptions {
    // Elements either side of an element whose energies give its A^2; -1
    // takes the long-term A^2 alone, for every element. With one receiver
    // the local A^2 measured no better on fading paths (14.5 % of characters
    // wrong at -22 dB against 15.5 %), so it is the default there; two
    // receivers take kDiversityHalfWindow.
    int halfWindow = -1;
    // Elements' worth of the long-term mean added to the local one.
    float shrink = 1.0f;
    // Below this share of the long-term A^2 an element is faded; 0: never.
    // Off by default: at the end of a transmission the long-term A^2 stays
    // high for half a minute, and the idle columns after it read as '_'
    // (a listener would print a line of them); the rule needs to tell a
    // fade from a signal gone first (bench: --fade-share 0.25).
    float fadeShare = 0.0f;
};

inline constexpr int kDiversityHalfWindow = 2;
inline constexpr int kSingleHalfWindow = -1;

class ElementLikelihood {
  public:
    explicit ElementLikelihood(const LikelihoodOptions& options = {});

    // The element's log-likelihood ratio, mark against space, in nats, from
    // the long-term A^2 alone; the element also updates that estimate.
    float Llr(const MatchedElement& element);
    // The long-term estimate of A^2 (all branches together): Eb / N0.
    double SignalEnergy() const;

    // Used by ReadElement and FlushElements.
    std::span<const ReadCharacter> Read(const MatchedElement& element, TextReader& reader);
    std::span<const ReadCharacter> Flush(TextReader& reader);
    // Drops the elements not yet handed over (a new reader starts); the
    // long-term estimate stays.
    void DropHeld() { done_ = since_ = next_; }

  private:
    static constexpr int kBranches = 2;
    static constexpr uint32_t kRing = 8;
    static constexpr double kLeast = 0.25;
    struct Branch {
        double meanSum = 0;  // running mean of E_mark + E_space
        uint32_t count = 0;
        double Signal() const;  // long-term A^2
        void Learn(double sum);
    };
    // The energies of branch b of an element, when heard.
    static bool Energies(const MatchedElement& e, int b, double& mark, double& space);
    // Hands every element that has its window to the reader (all, at the end).
    void Drain(TextReader& reader, bool atEnd);
    void Take(std::span<const ReadCharacter> characters);

    LikelihoodOptions options_;
    std::array<Branch, kBranches> branches_{};
    // The elements not yet handed over and the halfWindow before them, by
    // their number, at slot number % kRing.
    std::array<MatchedElement, kRing> ring_{};
    uint64_t next_ = 0;   // number of the next element to arrive
    uint64_t done_ = 0;   // of the next to hand over
    uint64_t since_ = 0;  // the first after the last gap
    std::array<ReadCharacter, 4 * (TextReader::kHistory / 5 + 2)> out_{};
    uint32_t outCount_ = 0;
};

// Hands one of the matched receiver's elements to the text reader: its
// log-likelihood ratio when it was heard, a gap in the stream when it was
// measured over silence (which neither the reader nor the estimate of A^2
// then learns from). The element reaches the reader once its neighbours
// have come: call FlushElements before the reader's Flush. Returns the
// characters the reader decided.
std::span<const ReadCharacter> ReadElement(const MatchedElement& element,
                                           ElementLikelihood& likelihood, TextReader& reader);
// Hands the reader every element still held (the end of a stream).
std::span<const ReadCharacter> FlushElements(ElementLikelihood& likelihood, TextReader& reader);

// ln I0(z), I0 the modified Bessel function of order 0, for z >= 0.
double LogBesselI0(double z);

}  // namespace tarnwic
