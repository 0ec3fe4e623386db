// A beacon's repeats stacked: the soft values of each repeat of its text
// added to those of the repeats before, aligned, and the stack read with the
// text reader, far below the level where one pass can be read.
//
// The signal is found in the ElementBank: the cell (offset) and timing whose
// energy stands highest over the noise, over about the last half hour, once
// it stands kLockScore standard deviations above the median cell (a steady
// carrier, whose energy all lies in one tone, is passed over); a signal
// locked on that stops before its period is found (a stronger transmission
// of other text) gives way to the strongest heard over the last minute,
// and none that is no longer heard takes the lock. From then on
// that cell's soft values (mark energy less space energy, noise units; the
// log-likelihood ratio of a weak element to within its scale) are kept, at
// every hop of the bank, and those of the last kEarlyHops before it, which
// the bank's energies kept meanwhile (a byte each, on a square-root scale)
// give: the repeats that came while the signal was being found count too.
//
// The period is given, or found (PeriodFinder) in the kept values at the
// timing found. Each repeat is then aligned to the stack within kShift hops
// (a quarter element each) either side of where a line through the last
// repeats' starts puts it: the sender's clock drifts, a sender restarts its
// timing. The stack is the sum of the last four repeats, weighed alike, and
// of the older ones, weighed down by kDecay a repeat, so that a beacon that
// changes its text or fades out is followed: slowly enough that 16 repeats
// count as 15.8 (0.06 dB short of their sum), at the cost of following a
// changed text over some tens of repeats. Square-law combining: summing
// energies adds the evidence of the repeats, about 2 dB per doubling at
// these levels, and a fade in one repeat costs little. Each element's
// values two hops early to two late are stacked alike, and the stack is
// read at the timing where it holds the keying best, between hops by a
// blend: the timing found with the signal, from little of it, may be a hop
// or two off, and a hop is a quarter element.
//
// Reading: the stack, one period of elements, is read from its quietest
// place (the least energy over six columns: the pause between repeats is
// silent, where a space in the text is white) with a fresh
// TextReader; characters where the stack holds no signal (the pause) are
// left out. Its strength is the stacked energy over the noise where it holds
// signal, per repeat.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "rx/repeat/element_bank.h"
#include "rx/repeat/period_finder.h"

namespace tarnwic {

struct StackedReading {
    double startS = 0;  // where the text begins in the newest repeat, stream seconds
    double snrDb = 0;   // in 2500 Hz
    double offsetHz = 0;
    uint32_t repeats = 0;
    std::string text;
    // The stacked elements from the place reading began, as levels of the
    // Hell display's grey (0 white, 255 full black).
    std::vector<uint8_t> levels;
};

struct StackOptions {
    double periodS = 0;  // 0: found from the signal
};

class RepeatStack {
  public:
    explicit RepeatStack(const StackOptions& options = {});

    // Takes every hop the last ElementBank::Push completed; returns a
    // reading for each repeat stacked by them (usually none).
    const std::vector<StackedReading>& Take(const ElementBank& bank, uint32_t hops);
    // Forgets the stack and the signal found (the window's Clear).
    void Clear();

    // The period in hops, found or given; 0 while unknown.
    double PeriodHops() const { return periodHops_; }
    bool Locked() const { return locked_; }
    int Cell() const { return cell_; }

    static constexpr double kLockScore = 6.0;
    static constexpr int kShift = 6;
    static constexpr float kDecay = 0.97f;
    static constexpr uint32_t kFindEveryHops = 256;
    static constexpr uint32_t kEarlyHops = 11250;  // 12 minutes
    static constexpr double kPairShare = 0.85;
    static constexpr double kWidenMargin = 3.0;

  private:
    static constexpr int kCells = ElementBank::kCells;
    static constexpr uint32_t kPhases = ElementBank::kPhases;
    void Learn(uint64_t hop, std::span<const float, ElementBank::kBins> energy);
    void ChooseCell();
    struct Strongest {
        int index = -1;  // phase * kCells + cell; -1: none stands out
        double score = 0, base = 0, spread = 1;
    };
    static Strongest FindStrongest(const std::vector<double>& excess,
                                   const std::vector<double>& diff);
    // Whether the cell and timing at index stand out in the means of the
    // last minute; whether the signal locked on has stopped, no period
    // found, while another (now) is heard.
    bool Heard(const Strongest& now, int index) const;
    bool LockStopped(const Strongest& now) const;
    void Keep(std::span<const float, ElementBank::kBins> energy);
    void KeepEarly(std::span<const float, ElementBank::kBins> energy);
    // The kept energies of the hops before the lock, into the kept values.
    void ReplayEarly();
    void ChoosePair();
    void ChooseWidth(uint64_t count);
    void FindPeriod();
    // Stacks every repeat the kept values hold whole.
    void StackRepeats();
    float KeptDiff(uint64_t hop) const { return diff_[hop - keptFrom_]; }
    float KeptExcess(uint64_t hop) const { return excess_[hop - keptFrom_]; }
    int64_t FirstRepeat() const;
    int Align(uint64_t predicted) const;
    // A repeat placed at start: the next one's predicted.
    void Record(double start);
    // Stacks the repeat from hop start (the first may begin before what is
    // kept); false when it is the first and holds little of the signal.
    bool Add(int64_t start);
    void AgeOldest(uint32_t slot);
    double HeardAround(uint64_t hop) const;
    uint32_t TakeRepeat(uint32_t slot, int64_t start);
    void SumStack();
    std::tuple<int, int, double> BetweenHops() const;
    // The stack's values offset hops from each element's own.
    const std::vector<float>& StackAt(int offset) const;
    void Read(uint64_t start);
    uint32_t QuietestPlace() const;
    std::string ReadText(uint32_t from, double a2, double threshold,
                         const std::vector<uint8_t>& silent) const;

    StackOptions options_;
    // The mean energy over the noise of each cell at each timing, of its
    // mark less its space energy and of that squared, over about
    // kLearnElements elements.
    std::vector<double> meanExcess_, meanDiff_, meanSquare_;
    // The same of the first two over about the last minute.
    std::vector<double> heardExcess_, heardDiff_;
    uint64_t learned_ = 0;
    bool locked_ = false;
    int cell_ = 0;
    uint32_t phase_ = 0;
    double lockScore_ = 0;
    double lockExcess_ = 0;
    // The cells about the one found that each element sums, from cell_ +
    // lo_ to cell_ + hi_ (a tone between two cells, a scatter path), the
    // noise's variance of the sum of mark less space energy, and
    // its mean sum of energies (what the kept energies are counted over).
    int lo_ = 0, hi_ = 0;
    double noiseVar_ = 2.0,
           excessBase_ = 2.0;  // the energy over the noise of the cell found, per element
    // Before the lock: the bank's energies of the last hops, oldest at
    // earlyAt_ once the ring has filled.
    std::vector<uint8_t> early_;
    uint64_t earlyCount_ = 0;
    // The kept values from hop keptFrom_ on.
    uint64_t keptFrom_ = 0;
    std::vector<float> diff_, excess_;
    PeriodFinder finder_;
    uint64_t lastFind_ = 0;
    double periodHops_ = 0;
    uint32_t elements_ = 0;  // of one period
    // The next repeat's predicted start, in hops; repeats stacked.
    double next_ = 0;
    // The last repeats' starts (their count from the first, and the hop),
    // and the repeats placed.
    std::vector<std::pair<double, double>> starts_;
    uint32_t attempts_ = 0;
    bool started_ = false;
    uint32_t repeats_ = 0;
    // The last four repeats (D and energy over the noise) and the older
    // ones weighed down.
    std::vector<std::vector<float>> recentDiff_, recentExcess_;
    // Each element's weight in a repeat is 1 where it was heard, else 0.
    std::vector<std::vector<float>> recentWeight_;
    std::vector<float> oldDiff_, oldExcess_, oldWeight_, oldSquares_;
    std::vector<float> stackDiff_, stackExcess_;
    // The values of each element at kSideHops hops from its own, stacked
    // alike: the stack is read at the timing where it holds the keying
    // best, blended between hops; the hop of that timing.
    static constexpr std::array<int, 4> kSideHops = {-2, -1, 1, 2};
    std::array<std::vector<std::vector<float>>, 4> recentSide_;
    std::array<std::vector<float>, 4> oldSide_, stackSide_;
    int bestOffset_ = 0;
    // The stack per repeat (over its weights), the reader's soft values
    // (over the weights' squares), and the energy per repeat around each
    // element.
    std::vector<float> perDiff_, perExcess_, llr_, stackLocal_;
    double weight_ = 0;  // the mean weight of an element
    std::vector<StackedReading> out_;
};

}  // namespace tarnwic
