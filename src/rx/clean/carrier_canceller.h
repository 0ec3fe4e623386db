// Steady carriers near the two tones, found and subtracted from the input
// before the matched receiver measures it.
//
// A steady carrier (a birdie from a computer or a local oscillator, a beacon)
// keeps its amplitude and frequency for minutes; the keyed tones do not. Near
// the tones it would draw the offset estimate to itself, fill a tone's
// measurement with energy that is not the signal's, or swell the noise
// estimate, so it is cancelled: its frequency, amplitude and phase are
// followed and the sinusoid they give is subtracted, sample for sample. What
// is left of a keyed tone it sits on or near is then read as usual.
//
// Finding them: every block, the matched receiver hands over its sub-block
// sums (64 samples) against each tone, referred to a centre offset (a whole
// number of bins near where the receiver listens), and each tone's 32 sums
// are transformed (Hann window) into bins of 3.90625 Hz from -62.5 to
// +58.6 Hz around the tone at that offset. When the centre moves (the
// receiver has found the signal elsewhere, or follows a drift), what has
// been learnt moves with it, bin for bin. For each bin the power's mean and mean
// square are kept over about 32 blocks (8 s). A line is steady when its mean
// stands well over the noise floor (the bins' lower quartile) and its power
// varies no more than a steady line of its strength varies in noise (mean
// square over squared mean: 1 to 1.4 for a line well over the noise, 2 for
// noise alone, 2 or more for a keyed tone, less when blocks straddle its
// elements), and its power does not go against the other tone's. The signal is
// the space and mark bins at one offset, both over the floor, whose powers go
// against each other (correlation under -0.2 over about 64 blocks) as the
// keying moves the energy from one tone to the other. Its space tone, while
// idle, is a steady line too, and is never taken for a carrier; before the
// signal has been seen, no line near the space tone is (a station idling
// sends its space tone alone), while near the mark tone a steady line is
// never the signal's (a mark lasts five elements at most). Every other steady
// line within +-55 Hz of either tone (the offset search and a little more)
// is followed. Frequencies are absolute (Hz of the input).
//
// Following one: each block the residual after subtraction is measured
// against the carrier's own oscillator over the whole block (2048 samples),
// and the complex amplitude takes in a sixteenth of it; the frequency is
// corrected from the turn of the measured amplitude from block to block. A
// carrier that fades into the noise, starts to vary (it was a tone after
// all) or comes onto a protected space tone is let go.
//
// Cost: per block two 32-point transforms and, per carrier followed (three
// at most), one pass over the block. Fixed arrays only.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <span>

#include "core/mode.h"

namespace tarnwic {

class CarrierCanceller {
  public:
    CarrierCanceller();

    // Subtracts the carriers followed from block (in place) and learns from
    // what is left; level is the input's power (mean square). Sub-blocks
    // whose bit is set in silent are left alone (a muted input stays silent)
    // and the carriers' oscillators run on through them.
    void Cancel(std::span<float, kBlockSamples> block, float level, uint32_t silent);
    // The sub-block sums of the same block (after Cancel) against the space
    // and the mark tone, referred to 750 and 1000 Hz moved by centreBin bins
    // of 3.90625 Hz: where new carriers are looked for.
    void Survey(std::span<const std::complex<float>, 32> space,
                std::span<const std::complex<float>, 32> mark, int centreBin);
    static constexpr double kBinHz = tarnwic::kBinHz;  // 125 Hz over 32 sums
    // Forgets every carrier and what the survey has learnt.
    void Clear();

    // Carriers begun to be followed so far, and the frequency of the last.
    uint32_t Started() const { return started_; }
    double NewestHz() const { return newestHz_; }
    // Whether the keyed signal has been seen at this offset (Hz, within a
    // bin and a half of where its tones were found).
    bool SignalAt(double offsetHz) const;

    static constexpr uint32_t kMost = 3;
    uint32_t Count() const;
    // Frequency (Hz) and amplitude (sample units) of carrier i of those followed.
    double FrequencyHz(uint32_t i) const;
    float Amplitude(uint32_t i) const;

  private:
    static constexpr uint32_t kBins = 32;
    struct Carrier {
        bool on = false;
        double hertz = 0;
        double phase = 0;               // of its oscillator at the next block's first sample
        std::complex<float> amplitude;  // its complex amplitude against that oscillator
        std::complex<float> last;       // the amplitude measured in the last block
        float turn = 0;   // smoothed turn of the measured amplitude per block, radians
        float power = 0;  // mean of |measured|^2 ...
        float drops = 0;  // ... and how often it fell under a tenth of it
        uint32_t blocks = 0;
    };
    struct View {
        std::array<float, kBins> mean{};
        std::array<float, kBins> square{};
        std::array<float, kBins> slow{}, slowSquare{};  // the same over about 64 blocks
    };

    void Follow(Carrier& c, std::span<float, kBlockSamples> block, float level, uint32_t silent);
    // Subtracts the carrier as estimated from the sub-blocks of 64 samples
    // not marked silent and gives what is left of it there, against its
    // oscillator (nothing when every sub-block is silent); its oscillator
    // moves on by the block either way.
    std::optional<std::complex<float>> Subtract(Carrier& c, std::span<float, kBlockSamples> block,
                                                uint32_t silent);
    // The carrier's amplitude, power and frequency after a block whose
    // residual against the estimate is given; dropped when it is no carrier.
    void Update(Carrier& c, std::complex<float> residual, float level);
    // Adds a block's sums to the view; power gets each bin's power.
    void Learn(std::span<const std::complex<float>, 32> sums, View& view,
               std::array<float, kBins>& power);
    static bool Steady(const View& view, int bin, float floor);
    // How the space and mark powers at the bin go together over about 64
    // blocks: near -1 for the keyed signal, near 0 for noise and carriers.
    float Correlation(int bin) const;
    bool Followed(double hertz) const;
    // Moves what the survey has learnt to a centre d bins higher.
    void Move(int d);
    void Start(double hertz);

    std::array<Carrier, kMost> carriers_{};
    View space_, mark_;
    std::array<float, kBins> cross_{};  // slow mean of space times mark power
    uint32_t surveys_ = 0;
    int centreBin_ = 0;  // the survey's centre, bins from the nominal tones
    int signalBin_ = 0;  // the keyed pair's offset in bins from the centre, once seen
    bool signalSeen_ = false;
    uint32_t started_ = 0;
    double newestHz_ = 0;
    std::array<std::complex<float>, kBins * kBins> dft_{};  // Hann-windowed transform
    // Per-pass tables: the carrier's oscillator within a sub-block, and each
    // sub-block's start.
    std::array<float, 64> stepRe_{}, stepIm_{};
    std::array<float, 64> resRe_{}, resIm_{};
};

}  // namespace tarnwic
