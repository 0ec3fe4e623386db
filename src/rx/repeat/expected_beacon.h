// The search for a beacon whose text is known: the elements the text goes on
// the air as are correlated against the stream at every offset and timing
// of the ElementBank, far below the level where one pass can be read.
//
// A scatter path spreads each tone over several cells, so the correlations
// of a band of neighbouring cells (1 to 17 of them, 2 to 33 Hz) are summed
// as well, and the band that scores best is the pass's: its variance is
// the cells' own plus the covariance of neighbours of the zero-padded
// transform (their amplitudes correlate as sinc(j / 2), j cells apart).
//
// Statistic: for each cell (offset), timing (one of the bank's phases) and
// starting element, C = sum of s_k d_k over the text's N elements, d_k the
// element's mark energy less its space energy (noise units) and s_k the
// element's sign (+1 black, -1 white). Under noise C has mean 0 and
// variance N var(d); with the mark and space energies
// exponential about their means (noise, and a steady tone's cross term with
// it) var(d) is 2 + 2 (S - 2), S their sum, measured for each cell and
// timing from the stream, so that the keying of a signal there does not
// count as noise. The score z is C over its standard deviation. A
// pass of the beacon at A^2 (Es/N0) adds A^2 N, from which its strength is
// read back.
//
// The bank's grid costs a pass lying between cells or between timings:
// the pair of cells about a tone midway between two is a band of its own,
// and the mean of two neighbouring timings' correlations (a pass between
// hops) is scored too, against a threshold from its own tail (static fills
// both timings' windows alike, so its tail is wider). On a UTC schedule each
// pass is also added to the one a period before at the same place in the
// schedule (PairWithLast): 1.5 dB more for a beacon that keeps it.
//
// The correlation runs blockwise by FFT (overlap-save): each timing's last
// kWindow elements of every cell are transformed, two cells at a time as one
// complex sequence, every kWindow - N + 1 elements.
//
// Threshold: the score that noise would pass once in 1 / falsePerDay days
// over everything searched a day (every cell, timing and start, or only the
// starts the schedule allows), from the scores' own distribution: a
// Gaussian tail, widened where the share of scores above 4 says the tail is
// heavier (static, a keyed interferer), over as many independent trials a
// start as the median of the searches' best scores shows (neighbouring
// cells, timings and starts see much the same noise: an hour of noise puts
// it at a few of the 411 cells).
//
// A pass must also hold its strength. A steady carrier in one tone of a
// cell lifts or lowers d alike everywhere and so scores as the text's mean
// sign times its strength; an interfering Hell signal of other text shares
// the always-white elements and some pixels, and scores on its strength
// too. A pass whose strength by correlation falls well short of its
// strength by energy (mark and space energy over the noise, summed over
// the text's elements) is neither this text nor a signal sending it. Nor
// is one that leaves either of its tones unkeyed: a pass of the text raises
// the mark energy where it is black and the space energy where it is
// white, each by half its strength, while a strong signal of other text
// with its black on the pattern's white (a tone spacing off) fills one
// tone alone, with energy the pattern does not explain.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "rx/repeat/element_bank.h"

namespace tarnwic {

struct BeaconPass {
    double startS = 0;  // its first element, seconds from the stream's first sample
    double snrDb = 0;   // in 2500 Hz
    double offsetHz = 0;
    double score = 0;  // z
};

struct ExpectOptions {
    std::string text;
    // A UTC schedule: the beacon starts every periodS seconds, at stream
    // second scheduleOriginS + k periodS (a Morse identifier before the
    // text may hold the text back by up to kScheduleLateS); 0: no schedule,
    // every start is searched.
    double periodS = 0;
    double scheduleOriginS = 0;
    double falsePerDay = 0.3;
};

class ExpectedBeacon {
  public:
    explicit ExpectedBeacon(const ExpectOptions& options);
    // False when the text has no element the font can send.
    bool Valid() const { return n_ > 0; }

    // Takes every hop the last ElementBank::Push completed. Returns the
    // passes decided since the last call (a pass is decided once no start
    // within its length could beat it: two passes of the text cannot
    // overlap, and a start closer to a better one is that pass correlated
    // with a shifted copy of itself); the span lives until the next call.
    std::span<const BeaconPass> Take(const ElementBank& bank, uint32_t hops);
    // The end of the stream: every start still open searched and decided.
    std::span<const BeaconPass> Finish();

    // The score a pass in band (an index of kHalfWidths, or kHalfWidths.size()
    // for the pair) must reach now.
    // kind: 0 one timing's scores, 1 the mean of two neighbouring timings'.
    double Threshold(size_t band = 0, size_t kind = 0) const;
    // The bands summed: cells either side of the centre.
    static constexpr std::array<int, 5> kHalfWidths = {0, 1, 2, 4, 8};
    // ... and after them, the pair of neighbouring cells about a tone that
    // lies between them.
    static constexpr size_t kBands = kHalfWidths.size() + 1;
    double TextSeconds() const { return n_ * kElementSeconds; }

    static constexpr double kScheduleEarlyS = 2.0;
    static constexpr double kScheduleLateS = 17.0;

  private:
    static constexpr double kElementSeconds = static_cast<double>(kBlockSamples) / kSampleRate;
    static constexpr int kCells = ElementBank::kCells;
    static constexpr uint32_t kPhases = ElementBank::kPhases;
    struct Candidate {
        uint64_t startHop = 0;
        int cell = 0;
        int half = 0;     // the band: cells either side of cell summed
        size_t band = 0;  // its index in kHalfWidths
        double z = 0;
        double corr = 0;   // C
        double power = 0;  // sum of (S - 2) over the text's elements
        bool any = false;
        bool pair = false;  // cells cell and cell + 1, the tone midway
    };
    void Search(uint32_t phase, uint64_t firstStart, uint64_t lastStart);
    bool Scheduled(uint64_t startHop) const;
    void Offer(const Candidate& c);
    void Decide(uint64_t beforeHop);
    void Emit(const Candidate& c);

    ExpectOptions options_;
    std::vector<float> sign_;  // s_k
    double signSquares_ = 0;
    double signSum_ = 0;
    double gain_ = 0;  // sum of s_k times the sign: C over A^2
    uint32_t n_ = 0;
    uint32_t window_ = 0;         // kWindow: the transform's length
    uint32_t step_ = 0;           // window - n + 1
    std::vector<float> pattern_;  // its transform, conjugated
    // Per timing: the last window_ elements of every cell, d and S - 2, at
    // [slot * kCells + cell], slot = element % window_; elements received;
    // the first start not yet searched.
    struct Timing {
        std::vector<float> diff, excess;
        uint64_t elements = 0;
        uint64_t nextStart = 0;
        std::vector<double> mean;  // of S - 2 per cell: d's variance is 2 + 2 of it
        uint64_t learned = 0;
    };
    std::vector<Timing> timings_;
    std::vector<float> fft_;
    // The best score of each search (one timing's window) and the starts it
    // searched, the latest kKeptSearches.
    std::vector<std::pair<double, double>> maxima_;
    // Scores searched and those above 4, for each band's tail.
    // Of each kind (one timing, two timings' mean).
    std::array<std::array<double, kBands>, 2> searched_{}, above4_{};
    std::vector<Candidate> pending_;  // passes found, not yet decided
    std::vector<BeaconPass> out_;
    double TailWidth(size_t band, size_t kind) const;
    double CountTail(size_t kind, const std::vector<double>& cellBest,
                     const std::vector<double>& above);
    // Each cell's correlation C at every allowed start of a search, at
    // [m * kCells + cell].
    void Correlate(const Timing& t, int64_t from, uint32_t firstAt,
                   const std::vector<uint8_t>& allowed, std::vector<float>& corr);
    // The best band about every cell at start m: into best, and each
    // cell's best score into cellBest, the scores over 4 of each band and
    // cell into above.
    // passes: the passes corr sums (its variance is as many times one's);
    // cellBest and above are left alone where null.
    void ScoreBands(const Timing& t, const float* corr, Candidate& best,
                    std::vector<double>* cellBest, std::vector<double>* above, double passes = 1.0,
                    size_t kind = 0);
    // kind: the tail ScoreBands counts into.
    bool HoldsStrength(const Timing& t, uint64_t first, Candidate& c) const;
    bool PatternExplains(const Timing& t, uint64_t first, const Candidate& c) const;
    double BandScore(const Timing& t, const float* corr, const Candidate& c) const;
    double BandValue(const float* corr, const Candidate& c) const;

    // On a schedule: each scheduled start's correlations, by its place in
    // the schedule's window (slot, a hop each), for the latest two periods.
    struct ScheduleSlot {
        int64_t period = std::numeric_limits<int64_t>::min();
        uint64_t startHop = 0;
        std::vector<float> corr;
    };
    static constexpr uint32_t kScheduleSlots = static_cast<uint32_t>(
        (kScheduleEarlyS + kScheduleLateS) * kSampleRate / ElementBank::kHopSamples + 2);
    static constexpr double kPairSlack = 4.0;
    std::array<std::vector<ScheduleSlot>, 2> slots_;
    // The start hops of the latest passes reported.
    static constexpr size_t kKeptEmitted = 8;
    std::vector<uint64_t> emitted_;
    bool SchedulePlace(uint64_t startHop, int64_t& period, uint32_t& slot) const;
    // The last search's correlations (its timing, first start, the starts
    // allowed), for the mean of neighbouring timings.
    struct LastSearch {
        uint32_t phase = 0;
        uint64_t first = 0;
        std::vector<uint8_t> allowed;
        std::vector<float> corr;
        std::vector<double> bestZ;  // the best score at each start
    };
    LastSearch last_;
    static constexpr uint64_t kTailEvery = 2;
    static constexpr double kBlendVariance = (1 + 0.5625) / 2;
    void BlendWithLast(const Timing& t, uint32_t phase, uint64_t firstStart,
                       const std::vector<uint8_t>& allowed, const std::vector<float>& corr,
                       const std::vector<double>& bestZ);
    void PairWithLast(const Timing& t, uint64_t first, uint64_t startHop, const float* corr);
};

}  // namespace tarnwic
