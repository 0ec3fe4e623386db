// The Doppler spread of the path, measured from the signal itself, and the
// detection matched to it.
//
// A scatter path spreads each tone over a Doppler spectrum; an element of
// 256 ms is 3.9 Hz wide, so one bin per tone catches only a sliver of a tone
// spread over tens of hertz. The matched receiver's sums of 64 samples of
// each tone mixed to baseband (32 an element) are the tone sampled at
// 125 Hz: their 32-point transform is the tone's spectrum across +-62.5 Hz in
// 3.90625 Hz bins, whose bin 0 is today's measurement. Bin k in units of the
// noise energy one measurement collects holds that noise (white noise stays
// white through the transform) plus the signal's share there.
//
// The estimate: every element holds one tone, so the mean over elements of
// the two tones' spectra added, less the noise of both, is the spectrum of
// one tone whatever was sent, as the path and the sums shape it. That is
// fitted, bins k and -k taken together, by A Q_B(k) + c over a grid of
// Gaussian spreads B (0, then 0.25 to 100 Hz rms in steps of 8 %), Q_B(k)
// the expected spectrum of a unit-power Gaussian process of rms width B as
// the 64-sample sums and the transform see it (their averaging and the
// aliasing from beyond +-62.5 Hz included) together with what the other
// tone, 250 Hz away, leaks in; c takes up an error in the noise unit. The
// best B is refined between grid points by a parabola. A is the element's
// mean signal energy (Eb/N0 once divided by the true noise, 1 + c/2).
//
// The detection: given the spread, each bin of a tone's spectrum is complex
// Gaussian with the signal's share S_k = A P_B(k) (P_B the tone's own part
// of Q_B) when the tone was sent, noise alone when not, so the element's
// log-likelihood ratio mark against space is the estimator-correlator
//     LLR = sum_k S_k / (S_k + N) (E_mark(k) - E_space(k)) / N.
// On a narrow path it collects bin 0 alone; on a spread one the whole band.
//
// Fixed arrays only; nothing is allocated after construction.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "core/mode.h"
#include "rx/matched/matched_element.h"
#include "rx/matched/sub_block_sums.h"

namespace tarnwic {

class SpreadMeter {
  public:
    static constexpr int kBins = static_cast<int>(kSubBlocksPerElement);
    using Sums = std::span<const std::complex<float>, kSubBlocksPerElement>;
    using Spectrum = std::array<float, kSubBlocksPerElement>;

    // A tone's spectrum over an element from its 32 sub-block sums, bin k
    // at k x 3.90625 Hz (k and k - 32 alike), in units of noise (the noise
    // energy one measurement collects).
    static void SpectrumOf(Sums sums, float noise, Spectrum& out);

    // Both tones' spectra over the element from stream sample from on: the
    // 32 sub-blocks nearest its window (sharing its ends out between
    // sub-blocks would filter the noise, dimming the outer bins), none later
    // than the samples received.
    static void SpectraAt(const SubBlockSums& sums, double from, int64_t samples, float noise,
                          Spectrum& mark, Spectrum& space);
    // An element a reader takes, starting at stream sample from, read over
    // its tones' whole bands when the path spreads (bandLlr, banded).
    void ReadBands(const SubBlockSums& sums, double from, int64_t samples, float noise,
                   MatchedElement& e) const;

    // Learns from one element heard over signal, the pair followed and the
    // offset settled: the element meter's noise energy then (LearnNoise),
    // and both tones' spectra in that unit (the fit's noise floor takes up
    // how far it is off).
    void LearnNoise(float noise);
    void Learn(const Spectrum& mark, const Spectrum& space);
    // The noise unit ReadBands takes the spectra in: the element meter's
    // noise energy (current) as a mean over the elements learnt. The
    // meter's own follows 32 elements and wanders by 13 % or so; bin 0
    // alone carries that into the soft values' scale only, which the reader
    // measures, but the sum over a spread band of a dozen bins would carry
    // a dozen times it into the evidence of a signal (bandEnergy).
    float NoiseUnit(float current) const { return noiseCount_ > 0 ? noiseMean_ : current; }
    // Forgets what was learnt (another signal, or none).
    void Clear();

    // The element's log-likelihood ratio, mark against space, from its
    // spectra weighed as the estimate says; 0 until there is one.
    float Llr(const Spectrum& mark, const Spectrum& space) const;
    // The element's evidence of a signal from its spectra
    // (MatchedElement::bandEnergy): both tones' bins weighed as Llr weighs
    // them, noise alone 2 give or take sqrt 2; bin 0's until measured.
    float PresenceEnergy(const Spectrum& mark, const Spectrum& space) const;
    // One tone's part of it (noise alone 1).
    float ToneEnergy(const Spectrum& tone) const;

    // The element's frequency error, Hz (positive: the signal lies above
    // where it was measured): the centroid of both tones' spectra over the
    // band the spread fills (bins within twice the spread, and one), over
    // the signal energy the estimate expects there. Noisy element by
    // element, unbiased where the spectrum is symmetric; 0 until measured.
    // A spread tone keeps no phase from one half of an element to the next,
    // which a narrow path's frequency loop measures by.
    float OffsetErrorHz(const Spectrum& mark, const Spectrum& space) const;

    // Whether the meter has judged the pair since the Clear: fitted once,
    // and found narrow or spread, not a tone measured off its centre.
    bool Judged() const { return judged_ && (spread_ || !KeepsNoPhase()); }
    // Whether there is an estimate: enough elements, and a signal in them.
    bool Measured() const { return measured_; }
    // How far above where it is measured the mean spectrum's centroid
    // lies, Hz (0 until measured).
    float CentreHz() const { return measured_ ? centreHz_ : 0.0f; }
    // The tone is measured bins x 3.90625 Hz higher from now on: the mean
    // spectrum moved alike, and fitted again.
    void Recentre(int bins);
    // The rms Doppler spread, Hz (0 until measured).
    float SpreadHz() const { return measured_ ? spreadHz_ : 0.0f; }
    // The element's mean signal energy over the true noise energy one
    // measurement collects: Eb/N0 (0 until measured).
    float SignalEnergy() const { return measured_ ? signal_ : 0.0f; }
    // How many times the noise unit the spectra were given in the true
    // noise floor is.
    float NoiseScale() const { return noiseScale_; }
    // Whether the path spreads enough for the band to read better than
    // bin 0 alone: from kSpreadOnHz, until it falls below kSpreadOffHz.
    bool Spread() const { return spread_; }

    // How many of an element's 32 sub-blocks a spread tone's phase holds
    // over (its correlation falls to a half in 0.187 / B s; 8 ms a
    // sub-block), as a power of two: 32 on a narrow path.
    uint32_t CoherentSubBlocks() const {
        return spread_ ? CoherentSubBlocksFor(spreadHz_) : kSubBlocksPerElement;
    }
    static uint32_t CoherentSubBlocksFor(float spreadHz);
    // The detection's weights as lags of the sub-block sums (for the
    // element timing, TimingTracker::SetLagWeights): the window's
    // sum_k w_k |Y_k|^2 is sum over lags m of out[m] Re sum_i conj(S_i)
    // S_(i+m); those lags whose weight is not negligible (at most 16).
    // Empty unless the path spreads, or the tone looks wide (kWideLagsHz)
    // measured off its centre, where the wide weights still time it.
    std::span<const float> LagWeights() const { return {lagWeights_.data(), lags_}; }

    // Whether the tone, as the receiver measures it, is too wide for a
    // frequency loop that measures by its phase from one half of an element
    // to the other (a spread tone's correlation is under 0.05 at 128 ms; a
    // narrow one measured far off its centre wraps): OffsetErrorHz is then
    // the error, and brings the tone back to the centre.
    bool KeepsNoPhase() const { return measured_ && widthHz_ >= kNoPhaseHz; }

    static constexpr float kNoPhaseHz = 3.0f;
    static constexpr float kWideLagsHz = 6.0f;
    static constexpr float kSpreadOnHz = 2.0f;
    static constexpr float kSpreadOffHz = 1.5f;
    // Elements passed over after a Clear, while what follows the pair
    // settles on it; then those learnt before the first estimate, and the
    // length of the leaky mean after (about two minutes).
    static constexpr uint32_t kSettleElements = 32;
    static constexpr uint32_t kFirstElements = 128;
    static constexpr uint32_t kAveraging = 512;
    // An estimate wants a signal of at least this Eb/N0 (-25 dB in 2500 Hz).
    static constexpr float kLeastSignal = 2.0f;

  private:
    // Refits the estimate to the mean spectrum.
    void Fit();
    void WeightLags();  // lags_ and lagWeights_ from weight_

    std::array<double, kSubBlocksPerElement> mean_{};  // mark + space, noise units
    uint32_t count_ = 0;
    double noiseMean_ = 0;
    uint32_t noiseCount_ = 0;
    uint32_t passed_ = 0;  // elements passed over since the Clear
    bool measured_ = false;
    bool spread_ = false;
    bool judged_ = false;  // fitted once since the Clear
    float spreadHz_ = 0;
    float widthHz_ = 0;  // as fitted, before the centroid is taken off
    float centreHz_ = 0;
    float signal_ = 0;
    float noiseScale_ = 1;
    // S_k / (S_k + N) / N for each bin, in the given noise units.
    std::array<float, kSubBlocksPerElement> weight_{};
    // The same over their norm, for PresenceEnergy: true noise floor units.
    std::array<float, kSubBlocksPerElement> presence_{};
    // The band OffsetErrorHz takes, bins either side, and the signal energy
    // expected in it.
    std::array<float, kSubBlocksPerElement> lagWeights_{};
    uint32_t lags_ = 0;
    int bandBins_ = 0;
    float bandSignal_ = 0;
};

}  // namespace tarnwic
