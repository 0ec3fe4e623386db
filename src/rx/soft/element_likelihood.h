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
// so it is measured for each element from the energies around it, the
// element and the two either side (those heard, none across a gap); the
// reader therefore gets each element two elements late, four with one
// receiver (FlushElements hands over the last ones). How far those energies are trusted over the
// long-term A^2 depends on the path, measured from the sums S = E_mark + E_space over about the
// last 512 elements: S = A^2 + 2 + e, the noise e independent from element to element with the
// variance 2 + 2 A^2, so what S varies by beyond that is A^2 fading, and the share of it that
// carries over to the next element is how slowly it fades. With those, the element's A^2 is the
// least squares linear estimate from the window's sums (its correlation with an element k away
// taken as the one-element correlation to the k-th power): on a slowly fading path close to the
// mean of the window, on a fast one drawn towards the long-term A^2, and on a path that does not
// fade (A^2 varying by less than 0.4 of its square) the long-term A^2 itself. At least 0.25.
// Elements in a fade then count for little and elements in a peak fully.
//
// Better still on a fading path: the element's phasors and those of the four
// elements either side predict the path's complex gain at the element, phase
// and all (GainPrediction), and the ratio is the one for that prediction and
// its error. With one receiver at 0.2 Hz and -22 dB it reads a quarter fewer
// characters wrong than the strength alone. The strength above still gives
// LastSignal, and the ratio wherever there are no phasors or the path does
// not fade.
//
// The reader's scale: on a path that does not fade the reader measures it
// (see TextReader). On a fading one it would take the fades' spread of the
// values for noise's, so the reader is told the scale: 1 for the ratios
// from the predicted gain; 0.7 for those computed at an A^2 estimated from
// five elements, which overstate the evidence that much. Once the signal has stayed below a quarter
// of its long-term strength for longer than a fade lasts (TextReader::kLongestFade elements: the
// end of a transmission) the reader measures it again.
//
// Diversity: an element from a DiversityReceiver carries each receiver's own
// energies and phasors; each branch's A^2 is measured and its gain predicted
// on its own, and the element's LLR is the sum of the branches' (they are
// independent given the element).
//
// A fade: when the element's A^2 (all branches together, the plain mean of
// the window's sums less 2) is below fadeShare of the long-term A^2, itself
// at least 1 (a signal there, not noise alone), the element is faded; the
// reader shows a glyph received wholly in a fade as '_' (see TextReader).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "rx/matched/matched_receiver.h"
#include "rx/read/text_reader.h"
#include "rx/soft/gain_prediction.h"

namespace tarnwic {

struct LikelihoodOptions {
    // Elements either side of an element whose mean energy, drawn towards
    // the long-term mean, gives its A^2; -1: the estimate above, weighted
    // by the fading measured (one receiver). Two receivers take
    // kDiversityHalfWindow.
    int halfWindow = -1;
    // Elements' worth of the long-term mean added to the local one.
    float shrink = 1.0f;
    // Below this share of the long-term A^2 an element is faded; 0: never.
    // Off by default (bench: --fade-share 0.25).
    float fadeShare = 0.0f;
    // On a fading path: each element's ratio from the gain the phasors
    // around it predict (GainPrediction), for each receiver; false: from the
    // strength the energies around it give.
    bool coherent = true;
    // The scale the reader weighs the ratios at on a fading path; 0: the
    // one measured best for the ratios in use.
    float fadingScale = 0.0f;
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
    // Whether some branch's strength is measured to fade: A^2 varying from
    // element to element by more than 0.4 of its square (Rayleigh fading
    // varies by all of it).
    bool Fades() const;
    // The A^2 (all branches together) the last element handed over was
    // weighed at.
    double LastSignal() const { return lastSignal_; }
    // The last element handed over and its log-likelihood ratio.
    const MatchedElement& LastElement() const { return lastElement_; }
    float LastLlr() const { return lastLlr_; }
    // Drops the elements not yet handed over (a new reader starts); the
    // long-term estimate stays.
    void DropHeld() { done_ = since_ = next_; }

  private:
    static constexpr int kBranches = 2;
    static constexpr uint32_t kRing = 16;
    static_assert(kRing > GainPrediction::kCentre + GainPrediction::kHalfWindow);
    static constexpr double kLeast = 0.25;
    struct Branch {
        double meanSum = 0;  // running mean of E_mark + E_space
        uint32_t count = 0;
        // Over about kFadeAveraging elements: the mean of E_mark + E_space,
        // of its square and of its product with the previous element's, for
        // how deep and how fast the path fades.
        double meanLong = 0, meanSquare = 0, meanLag = 0, last = 0;
        uint32_t fadeCount = 0;
        GainPrediction gain;
        double Signal() const;  // long-term A^2
        void Learn(double sum);
        // The variance of A^2 from element to element (0 on a steady path)
        // and its correlation from one element to the next.
        void Fading(double& variance, double& correlation) const;
        // Whether A^2 varies by more than kFadingDepth of its square.
        bool Fades() const;
        // Whether the branch is steady and weaker than a signal that could
        // fade (noise alone, or nearly).
        bool Weak() const;
    };
    // The estimate of an element's A^2 on branch b from the energies of the
    // elements of its window (first to last), weighted as the fading
    // measured says they tell of it.
    double Adaptive(int b, uint64_t first, uint64_t last) const;
    // The energies of branch b of an element, when heard.
    // Branch b of an element (the element itself from one receiver), when heard.
    static bool BranchOf(const MatchedElement& e, int b, BranchEnergy& out);
    static bool Energies(const MatchedElement& e, int b, double& mark, double& space);
    // Whether branch b of an element was read over its spread band.
    static bool Banded(const MatchedElement& e, int b);
    int HalfWindow() const;
    // The elements after an element that must have come before it is handed over.
    int Lookahead() const;
    // Branch b's ratio from the gain predicted at element done_, the window
    // from first to last, when `weigh` asks for it (the branch fades) and
    // there is one (GainPrediction::Next); the prediction learns either way.
    std::optional<double> PredictedLlr(int b, uint64_t first, uint64_t last, bool weigh);
    // The phasors of branch b of an element, when heard and measured.
    static bool PhasorsOf(const MatchedElement& e, int b, GainPrediction::Phasors& out);
    // Hands every element that has its window to the reader (all, at the end).
    void Drain(TextReader& reader, bool atEnd);
    // Element e's ratio summed over its branches, each from the strength of
    // the elements first to last or the gain predicted for it, and the
    // strengths around it and over the long term; each branch learns from it.
    struct Weighed {
        double llr = 0, local = 0, longTerm = 0;
        bool predicted = false;  // some branch's ratio from its predicted gain
    };
    Weighed Weigh(const MatchedElement& e, uint64_t first, uint64_t last,
                  const std::array<std::optional<double>, kBranches>& predictedLlr);
    void Take(std::span<const ReadCharacter> characters);

    LikelihoodOptions options_;
    std::array<Branch, kBranches> branches_{};
    // The elements not yet handed over and those before them that a window
    // reaches back to (GainPrediction::kCentre at most), by their number, at
    // slot number % kRing.
    std::array<MatchedElement, kRing> ring_{};
    uint64_t next_ = 0;   // number of the next element to arrive
    uint64_t done_ = 0;   // of the next to hand over
    uint64_t since_ = 0;  // the first after the last gap
    double lastSignal_ = 0;
    MatchedElement lastElement_{};
    float lastLlr_ = 0;
    uint32_t weakRun_ = 0;  // elements in a row heard far below the long-term strength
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
