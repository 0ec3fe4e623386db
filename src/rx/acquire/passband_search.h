// Finds a keyed Hell tone pair anywhere in the passband, and tells it from
// steady carriers by its keying.
//
// Input, once per block: the block (2048 samples at 8000 Hz) as the channel
// cleaner leaves it, static crashes blanked and steady carriers taken out.
//
// Each element-long window's spectrum (a 2048-point transform of the real
// samples, no window: 3.90625 Hz bins, each the energy one element collects
// at that frequency when it lines up with the window) is kept from 344 to
// 1410 Hz, and the bins a band's width beyond for the bands (below).
//
// The sender's elements fall anywhere on our blocks. A window straddling
// two elements holds part of each, and where they differ its two tones'
// energies move against each other less: on windows a block apart, a pair
// would show its keying clearly or faintly by where the first sample fell.
// So the windows start every half block, at each block and halfway between
// (the second half of the block before and the first of this one): no
// element boundary lies more than a quarter element from a window's start,
// and the keying the search sees no longer depends on where the stream
// began. The two windows' energies are counted into the same means; the
// statistics below count the windows at what they are worth, half
// overlapping ones being partly alike (WindowWorth).
//
// A candidate offset d puts the space tone at 750 Hz + d and the mark at
// 1000 Hz + d, 64 bins higher; d runs over -406..+406 Hz in half bins: on
// whole bins each tone is one bin's energy, between them the sum of the two
// bins either side, so a pair lying between bins loses no more than about
// 1 dB.
//
// What tells a Hell signal: its energy moves between the two tones element by
// element, so over blocks the space and the mark energy of its candidate are
// anticorrelated. A steady carrier, or a pair of them, leaves the two
// energies independent (each fluctuates with the noise alone), and so does
// noise. The statistic is the covariance of the two energies over the last
// blocks against the spread the covariance would have were both tones steady:
//     z = -cov(P_space, P_mark) sqrt(n) / sqrt(V_space V_mark),
// V = N^2 b + 2 N (mean P - b N), the variance of b bins' energy holding a
// steady tone of mean P - b N in noise of N per bin. N is the median of the
// bins' mean energy (most bins hold noise alone). z is about 0 +- 1 for noise
// and for carriers of any strength, and grows as sqrt(n) for a keyed pair:
// at -20 dB in 2500 Hz about 5 after 30 to 120 blocks. Energy that moves
// into a tone from elsewhere (a candidate sharing one tone with the signal)
// correlates with nothing in the other tone. But a tone that fades spreads
// far more than a steady one, and so does its chance covariance with the
// noise in the other tone: a candidate whose other tone holds noise alone
// (250 Hz below idle white columns, whose space tone comes and goes) could
// look keyed. Each tone of a keyed pair holds energy over the noise, so a
// candidate whose weaker tone's mean is not three times the spread of a
// mean of noise alone over the noise counts as not keyed (a text's mark
// passes within a few marks of the text's start, even at -20 dB).
//
// A drifting oscillator smears a pair over bins while the means gather it
// (30 Hz a minute is 12.5 Hz in 25 s), so while searching the means are kept
// five times over, each in a frame moving at its own rate: 0, +-15 and
// +-30 Hz a minute. A frame's means are gathered about bins that move with
// it (each block's spectrum read as many whole bins further along as the
// frame has moved), so a pair drifting at about its rate stays in its
// candidate; a frame that has moved 32 bins starts afresh. A steady carrier
// steps from bin to bin in a moving frame and looks keyed there, so a moving
// frame's candidate whose tone sits on a steady line of the still frame is
// passed over. Once
// the receiver follows a pair (SetSearching(false)) only the still frame is
// kept, to judge whether the pair is still there.
//
// A scatter path spreads each tone over many bins, each too weak to show the
// keying: the still frame also keeps the means of bands of 5, 13 and 31
// bins about each bin, and where no candidate is keyed tone by tone, one
// keyed over bands half again as clearly is the best (while searching).
//
// The means are running means over the blocks since the last Clear, then
// leaky over about 96 blocks (25 s), the wide bands' over 384 (98 s). The
// search is sure when the best candidate's z has stood at 5 or more for 8
// blocks in a row within a bin of the same place; on noise alone the best
// of the 417 candidates stays below about 4.5.
//
// Fixed arrays only; nothing is allocated after construction.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "core/mode.h"

namespace tarnwic {

class PassbandSearch {
  public:
    PassbandSearch();

    void Add(std::span<const float, kBlockSamples> block);
    // Forgets the means: the search starts again.
    void Clear();
    // Whether pairs are looked for at every drift rate (true at first), or
    // only the still frame is kept.
    void SetSearching(bool searching);

    // The best candidate's offset (Hz) now, its keying statistic z, and the
    // drift rate of the frame it was found in (Hz a minute).
    float BestOffsetHz() const { return bestHz_; }
    float BestKeying() const { return bestZ_; }
    float BestDriftHzPerMinute() const { return bestRate_; }
    // Whether the search last became sure, while searching, of a pair keyed
    // over its tones' bands rather than tone by tone (a spread path).
    bool SureOverBands() const { return overBands_; }
    // The width of the band it was then keyed over most clearly, Hz.
    float SureBandHz() const { return bandHz_; }
    // The best candidate has been keyed clearly for long enough.
    bool Sure() const { return run_ >= kSureBlocks; }
    // The largest keying statistic of the candidates within reachHz of
    // offsetHz; with bands, of their tones' bands' as well (a spread path).
    float KeyingNear(float offsetHz, float reachHz, bool bands = false) const;
    // Noise energy per bin (the median of the bins' means).
    float NoiseFloor() const { return floor_; }
    uint32_t Blocks() const { return blocks_; }

    static constexpr int kReachBins = 104;  // +-406 Hz
    static constexpr float kSureKeying = 5.0f;
    static constexpr uint32_t kSureBlocks = 8;
    static constexpr uint32_t kAverageBlocks = 96;  // the leaky means' length once filled
    // The wide bands' means (13 and 31 bins) are also kept leaky over
    // longer: a tone spread over tens of bins shows its keying there so
    // faintly (the statistic grows by the square root of the blocks, the
    // band's noise by its width) that 25 s of blocks leave a pair at -20 dB
    // spread 30 Hz rms or more short of sure however long it is heard. The
    // short ones stay, since the long ones remember for as long the noise
    // before the signal began.
    static constexpr uint32_t kBandAverageBlocks = 384;  // 98 s

  private:
    static constexpr int kApart = kMarkBin - kSpaceBin;  // 250 Hz
    static constexpr int kFirstBin = kSpaceBin - kReachBins;
    static constexpr int kBins = 2 * kReachBins + kApart + 2;  // up to the mark's pair sum
    static constexpr int kCandidates = 2 * kReachBins + 1;
    static constexpr uint32_t kHalf = kBlockSamples / 2;  // complex points of the transform
    static constexpr int kFrames = 5;
    // The tones' energies are measured over one bin (two between bins) for a
    // narrow path, and in the still frame over bands of these widths (bins
    // about a whole bin) for a path that spreads each tone over tens of
    // hertz; their means change slowly, and their keying is measured every
    // few blocks.
    // The wide ones twice: their means leaky over kAverageBlocks, and over
    // kBandAverageBlocks (kLongBands, the last).
    static constexpr std::array<int, 5> kBandWidths{5, 13, 31, 13, 31};
    static constexpr int kLongBands = 2;
    static constexpr int kNarrowVariants = 2;  // one bin, two: what a drifting frame measures
    static constexpr int kVariants = kNarrowVariants + static_cast<int>(kBandWidths.size());
    static constexpr uint32_t kBandEvery = 4;   // blocks between the bands' keying statistics
    static constexpr int kMostShift = 32;       // bins a frame moves before it starts afresh
    static constexpr int kWindowsPerBlock = 2;  // element-long windows, half a block apart
    // Bins beyond the kept ones either side, so that every band is whole.
    static constexpr int kMargin = 15;
    static constexpr int kWideBins = kBins + 2 * kMargin;

    // The means gathered in one frame. Index i is bin kFirstBin + i + shift
    // of the spectrum now.
    struct Frame {
        float rateBins = 0;  // bins per window
        double position = 0;
        int shift = 0;
        uint32_t windows = 0;     // in the narrow means
        uint32_t blocks = 0;      // in the bands' means
        uint32_t longBlocks = 0;  // in the long bands' means
        // Per bin: the means of the energy and its square, for single bins
        // [0] and pairs of bins [1] (bin and the one above), then the bands
        // about the bin [2 + w].
        std::array<std::array<float, kBins>, kVariants> mean{}, square{};
        // Per candidate d (index d + kReachBins): mean of P_space P_mark.
        std::array<std::array<float, kCandidates>, kVariants> cross{};
    };

    // One window's energies into power_, and into every frame's means; with
    // bands, the bands' too.
    void AddWindow(std::span<const float, kBlockSamples> window, bool bands);
    void Transform(std::span<const float, kBlockSamples> window);
    void Bands(bool bands);
    // Variants from first to end of this window into the frame's means.
    void Gather(Frame& f, int first, int end);
    void MeasureFloor();
    // The best candidate of the block, tone by tone and over bands, found
    // in every frame kept.
    struct Best {
        float z = -1e30f;
        int at = 0;  // half bins of the spectrum now
        int frame = 0;
        int in = 0;         // half bins within its frame
        float wide = 0.0f;  // the best band candidate of the still frame, and where
        int wideAt = 0;
        // Each drifting frame's best candidate tone by tone: z unscaled,
        // where now, where in it.
        std::array<float, kFrames> frameZ{};
        std::array<int, kFrames> frameAt{}, frameIn{};
    };
    void FindBest(int frames, Best& best);
    // A pair keyed over bands taken where no candidate keys tone by tone;
    // whether it was.
    bool TakeBands(int frames, Best& best) const;
    void Settle(const Best& best, bool overBands);
    static void ClearFrame(Frame& f);
    // Whether a steady line of the still frame lies where a tone of the
    // frame's candidate d has been while its means gathered.
    bool SteadyLine(const Frame& f, int d) const;
    void FindSteadyLines();
    // The keying statistic z of every candidate of the frame, from one-bin
    // energies (z_[0]), two-bin ones (z_[1]) and the bands' (z_[2 + w]), of
    // the variants from first to end.
    void Keying(const Frame& f, int first, int end);
    // The number of windows variant v's leaky means average over.
    static uint32_t AverageWindowsOf(int v) {
        return v < kNarrowVariants          ? kWindowsPerBlock * kAverageBlocks
               : v < kVariants - kLongBands ? kAverageBlocks
                                            : kBandAverageBlocks;
    }
    // Whether a candidate within the band of variant v about halfBins (of
    // the still frame) keys tone by tone clearly, for the long-averaged
    // bands.
    bool NarrowNear(int halfBins, int v) const;
    static uint32_t WindowsOf(const Frame& f, int v) {
        return v < kNarrowVariants          ? f.windows
               : v < kVariants - kLongBands ? f.blocks
                                            : f.longBlocks;
    }
    // What a mean's variance gains, over a band of width bins, from
    // windows that overlap by half against windows that do not: a window
    // counts 1 / worth of one, to a mean of the energies (means) and to one
    // of the products of two tones' energies (products).
    struct WindowWorth {
        float means = 1.0f;
        float products = 1.0f;
    };
    static WindowWorth WorthOf(int width);
    static void ClearLongBands(Frame& f);
    // The width in bins of variant v.
    static int WidthOf(int v) {
        return v < kNarrowVariants ? v + 1 : kBandWidths[v - kNarrowVariants];
    }
    // The offset (Hz) now of the candidate h half bins up in the frame,
    // refined between bins.
    float Refine(const Frame& f, int halfBins) const;

    // The transform: bit-reversed order, the twiddles of each pass from the
    // third on (exp(-j pi k / half), k < half, for half = 4 .. 512) one
    // after another and, for the real-input split, exp(-j 2 pi k / 2048) for
    // the kept bins.
    std::array<uint16_t, kHalf> reverse_{};
    std::array<float, kHalf> stageRe_{}, stageIm_{};
    std::array<std::complex<float>, kWideBins> split_{};
    std::array<float, kHalf> re_{}, im_{};

    // This window's energies per bin (index bin - kFirstBin), single, pairs
    // and bands; and single bins from kMargin below the first.
    std::array<std::array<float, kBins>, kVariants> power_{};
    std::array<float, kWideBins> wide_{};
    std::array<WindowWorth, kVariants> worth_{};
    // The second half of the block before, and the window straddling it
    // and this block's first half.
    std::array<float, kBlockSamples / 2> previous_{};
    std::array<float, kBlockSamples> straddle_{};
    bool havePrevious_ = false;
    // The still frame first.
    std::array<Frame, kFrames> frames_{};
    bool searching_ = true;
    // Steady lines of the still frame below each bin (FindSteadyLines).
    std::array<int, kBins + 1> steadyBelow_{};
    std::array<float, kBins> sorted_{};
    std::array<std::array<float, kCandidates>, kVariants> z_{};
    std::array<float, kBins> inverse_{};
    // Keying statistic of each candidate of the still frame on the half-bin
    // grid, offset h / 2 bins at index h + 2 kReachBins.
    std::array<float, 4 * kReachBins + 1> keying_{};
    // The same measured over the bands, the largest of their widths.
    std::array<float, 4 * kReachBins + 1> wideKeying_{};

    uint32_t blocks_ = 0;
    float floor_ = 0;
    float bestHz_ = 0;
    float bestZ_ = 0;
    float bestRate_ = 0;
    int bestHalfBins_ = 0;  // where now, in half bins of the spectrum
    uint32_t run_ = 0;
    bool overBands_ = false;
    float bandHz_ = 0;
    int bestBand_ = 0;  // variant of the best band candidate of the last block
};

}  // namespace tarnwic
