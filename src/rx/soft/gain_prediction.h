// Predicts the path's complex gain at an element from the phasors of the
// elements around it, for a likelihood that knows the gain's phase as well as
// its strength.
//
// Both tones have whole cycles in an element, so a sender's tone starts each
// element at the phase it would have had running on, and the matched
// receiver measures its phasors against one clock: on a path that fades
// slowly, the phasors of one element tell those of the next, phase and all.
// For tone T (mark or space) the phasor of element n is
//     y_T(n) = b_T(n) h_T(n) + noise,
// b_T(n) 1 where the element holds the tone, the noise complex Gaussian of
// unit variance (the receiver's noise units), h_T the path's complex gain at
// the tone. Given the phasors of the kHalfWindow elements either side, the
// gain at an element is about complex Gaussian with the least-squares linear
// estimate mu as its mean and the estimate's error v as its variance, so that
// the tone's presence scores
//     ln p(y | tone) - ln p(y | noise) = |y|^2 - ln(1 + v) - |y - mu|^2 / (1 + v),
// and the element's log-likelihood ratio is the mark's score less the
// space's. With nothing known of the neighbours (mu = 0, v = A^2) this is the
// ratio for Rayleigh fading; with the gain known exactly (v = 0), coherent
// detection.
//
// The two tones' gains differ by a phase psi: h_mark = h_space e^(j psi).
// Against our clock psi turns slowly, by 2 pi 250 Hz x (the sender's clock
// error) x 0.256 s an element (a turn in about 200 elements at 80 ppm), which
// a phase loop follows from the products y_mark(n) y_space(n - 1)*, whose
// mean where the tone changed is |h|^2 e^(j psi). With psi known, every
// element holds the gain whichever tone it sent:
//     w(n) = y_space(n) + y_mark(n) e^(-j psi) = h(n) + noise of variance 2,
// so the estimate needs no decisions, only E[w(n) w(n - k)*] (the gain's own
// correlation, and its turn by a residual frequency offset), measured over
// about the last 512 elements. The loop's phase for the elements around the
// one being weighed is taken from before them, so that no element's own
// phasors set the phase it is judged at.
//
// Should the phase between the tones not hold (a sender whose tones do not
// keep it), each tone's gain is estimated from that tone's phasors alone.
// These depend on which elements held the tone: E[y(n) y(n - k)*] is the
// gain's correlation times how often both held it, which the tone's powers
// tell, E[(|y|^2 - 1)(|y'|^2 - 1)] being that share times A^4 + |E[h h'*]|^2
// for Rayleigh fading. The estimate from both tones is taken where the loop
// holds the phase between them (the products it turns back keep more than
// an eighth of their size on average) and its error is the smaller; each
// tone's own elsewhere.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <span>

namespace tarnwic {

class GainPrediction {
  public:
    static constexpr int kHalfWindow = 4;
    // An element is weighed from the elements kHalfWindow either side and
    // learnt from with the two before those (the phase loop's).
    static constexpr int kSpan = 2 * kHalfWindow + 3;
    static constexpr int kCentre = kHalfWindow + 2;

    struct Phasors {
        std::complex<float> mark, space;
    };

    // Takes the elements around element n: window[kCentre + k] is element
    // n + k (nullptr where not heard); learns from them and, when `weigh`
    // asks for it, returns n's log-likelihood ratio, mark against space:
    // none when n was not heard or the statistics do not yet span their
    // whole length. Call for each element in order; the estimates are made
    // only when asked for.
    std::optional<double> Next(std::span<const Phasors* const, kSpan> window, bool weigh);

  private:
    bool Ready() const { return count_ >= kAveraging; }
    static constexpr int kLags = 2 * kHalfWindow;
    static constexpr uint32_t kAveraging = 512;
    using Around = std::array<std::complex<double>, 2 * kHalfWindow + 1>;
    using Present = std::array<bool, 2 * kHalfWindow + 1>;
    struct Estimate {
        std::complex<double> mean;
        double variance;
    };

    // The phase loop's step on the two elements before the window.
    void FollowPhase(const Phasors* older, const Phasors* last, double signal);
    void Learn(std::span<const Phasors* const, kSpan> window, const Around& w,
               const Present& heard);
    // A tone's gain at the centre of values (that tone's phasors) from its
    // own correlation by lag and its powers' (a sender may keep one tone's
    // phase and not the other's).
    Estimate ToneAlone(const Around& values, const Present& heard,
                       const std::array<std::complex<double>, kLags + 1>& lag,
                       const std::array<double, kHalfWindow + 1>& powerLag, double signal) const;
    // The least-squares linear estimate of a gain at the centre of `values`
    // (those heard), from their correlation by lag, E[x(n + k) x(n)*] (the
    // centre's own value left out), and the gain's with each, target(k) =
    // E[h(n) x(n + k)*].
    static Estimate Predict(const Around& values, const Present& heard,
                            const std::array<std::complex<double>, kLags + 1>& lag,
                            const std::array<std::complex<double>, 2 * kHalfWindow + 1>& target,
                            double signal);

    uint32_t count_ = 0;
    // How well the loop holds the phase: the mean of the products turned
    // back by it, against the mean of their sizes.
    std::complex<double> lock_{};
    double lockSize_ = 0;
    uint32_t lockCount_ = 0;
    double Lock() const { return lockSize_ > 0 ? std::abs(lock_) / lockSize_ : 0.0; }
    // The phase loop: psi and its turn per element, at the element before
    // the window.
    double psi_ = 0, psiTurn_ = 0;
    // Running means (plain until kAveraging values, then leaky over as
    // many), per lag k: E[w(n) w(n-k)*]; each tone's E[y(n) y(n-k)*];
    // E[S(n) S(n-k)] of the energies S = |y_mark|^2 + |y_space|^2 and each
    // tone's E[(|y(n)|^2 - 1)(|y(n-k)|^2 - 1)]; and the mean of S.
    std::array<std::complex<double>, kLags + 1> gainLag_{}, markLag_{}, spaceLag_{};
    std::array<double, kHalfWindow + 1> energyLag_{}, markPowerLag_{}, spacePowerLag_{};
    double energy_ = 0;
    std::array<uint32_t, kLags + 1> counts_{};
};

}  // namespace tarnwic
