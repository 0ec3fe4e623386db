// RepeatStack: finding the signal in the ElementBank (the cell and timing
// that stand out, the band of cells about them) and keeping its values.
#include <algorithm>
#include <array>
#include <cmath>

#include "rx/repeat/repeat_stack.h"

namespace tarnwic {

namespace {

constexpr uint64_t kLearnElements = 8192;  // about 35 minutes
constexpr float kClip = 20.0f;
constexpr double kWeakerScore = 2.0;
constexpr double kRecentElements = 256;  // about a minute
constexpr float kEarlyScale = 25.0f;     // a byte holds sqrt(E) to 1/25 up to E = 104

}  // namespace

void RepeatStack::Learn(uint64_t hop, std::span<const float, ElementBank::kBins> energy) {
    const auto phase = static_cast<uint32_t>(hop % kPhases);
    ++learned_;
    const double rate = 1.0 / static_cast<double>(std::min(learned_ / kPhases + 1, kLearnElements));
    double* excess = &meanExcess_[static_cast<size_t>(phase) * kCells];
    double* diff = &meanDiff_[static_cast<size_t>(phase) * kCells];
    double* square = &meanSquare_[static_cast<size_t>(phase) * kCells];
    const double recent = std::max(rate, 1.0 / kRecentElements);
    double* heardExcess = &heardExcess_[static_cast<size_t>(phase) * kCells];
    double* heardDiff = &heardDiff_[static_cast<size_t>(phase) * kCells];
    for (int c = 0; c < kCells; ++c) {
        const float space = energy[c], mark = energy[c + ElementBank::kPairBins];
        excess[c] += rate * (std::min(mark + space, 2 * kClip) - 2.0 - excess[c]);
        const double d = std::clamp(mark - space, -kClip, kClip);
        diff[c] += rate * (d - diff[c]);
        square[c] += rate * (d * d - square[c]);
        heardExcess[c] += recent * (std::min(mark + space, 2 * kClip) - 2.0 - heardExcess[c]);
        heardDiff[c] += recent * (d - heardDiff[c]);
    }
}

// The cell and timing whose mean energy stands highest over the median
// cell's, in the median's deviations, of those whose weaker tone stands out
// on its own (a steady carrier, or one tone of a pair seen from a cell
// 250 Hz off, holds all its energy in one tone).
RepeatStack::Strongest RepeatStack::FindStrongest(const std::vector<double>& excess,
                                                  const std::vector<double>& diff) {
    Strongest s;
    std::vector<double> sorted = excess;
    const size_t middle = sorted.size() / 2;
    std::nth_element(sorted.begin(), sorted.begin() + middle, sorted.end());
    s.base = sorted[middle];
    for (double& v : sorted) v = std::abs(v - s.base);
    std::nth_element(sorted.begin(), sorted.begin() + middle, sorted.end());
    s.spread = std::max(1.4826 * sorted[middle], 1e-9);
    for (size_t i = 0; i < excess.size(); ++i) {
        const double over = excess[i] - s.base;
        const double weaker = (over - std::abs(diff[i])) / 2;
        if (weaker < kWeakerScore * s.spread) continue;
        const double score = over / s.spread;
        if (s.index < 0 || score > s.score) {
            s.index = static_cast<int>(i);
            s.score = score;
        }
    }
    return s;
}

bool RepeatStack::Heard(const Strongest& now, int index) const {
    return (heardExcess_[static_cast<size_t>(index)] - now.base) / now.spread >= kLockScore;
}

bool RepeatStack::LockStopped(const Strongest& now) const {
    return locked_ && periodHops_ <= 0 && !started_ && now.index >= 0 && now.score >= kLockScore &&
           std::abs(now.index % kCells - cell_) > 2 &&
           !Heard(now, static_cast<int>(phase_) * kCells + cell_);
}

void RepeatStack::ChooseCell() {
    if (learned_ < 64 * kPhases) return;
    const Strongest strongest = FindStrongest(meanExcess_, meanDiff_);
    const double base = strongest.base, spread = strongest.spread;
    int best = strongest.index;
    double bestScore = strongest.score;
    // A signal heard over the last minute or so, and whether the one locked
    // on still is: one that stopped before its period was found (a stronger
    // transmission of other text) gives way to the strongest heard now (the
    // beacon after it), though it holds the longer means.
    const Strongest now = FindStrongest(heardExcess_, heardDiff_);
    const bool stopped = LockStopped(now);
    if (stopped) {
        best = now.index;
        bestScore = now.score;
    }
    if (best < 0 || bestScore < kLockScore) return;
    const int cell = best % kCells;
    // The timing: where the keying stands clearest. A pair's energy is
    // much the same at every timing (an element and its neighbour share a
    // tone as often as not), but the mark less space energy of an element
    // measured across two is smaller: E[d^2] - 2 - 2 (S - 2) is A^4 at the
    // right timing.
    uint32_t phase = 0;
    double keying = -1e300;
    for (uint32_t p = 0; p < kPhases; ++p) {
        const size_t i = static_cast<size_t>(p) * kCells + cell;
        const double k = meanSquare_[i] - 2 - 2 * meanExcess_[i];
        if (k > keying) {
            keying = k;
            phase = p;
        }
    }
    if (!locked_) {
        locked_ = true;
    } else if (std::abs(cell - cell_) > 2) {
        // Elsewhere and clearly stronger: another signal, or this one found
        // at last; the stack starts again there.
        const double here = (meanExcess_[phase * kCells + cell_] - base) / spread;
        if (!stopped && (bestScore < 1.5 * here || !Heard(now, best))) return;
        diff_.clear();
        excess_.clear();
        started_ = false;
        repeats_ = 0;
        if (options_.periodS <= 0) periodHops_ = 0;
    } else if (started_) {
        return;  // the timing of a stack begun stays
    }
    cell_ = cell;
    phase_ = phase;
    lockScore_ = bestScore;
    lockExcess_ = meanExcess_[static_cast<size_t>(phase) * kCells + cell] - base;
}

void RepeatStack::KeepEarly(std::span<const float, ElementBank::kBins> energy) {
    if (early_.empty()) early_.resize(static_cast<size_t>(kEarlyHops) * ElementBank::kBins);
    uint8_t* slot = &early_[(earlyCount_ % kEarlyHops) * ElementBank::kBins];
    for (int b = 0; b < ElementBank::kBins; ++b)
        slot[b] = static_cast<uint8_t>(std::min(std::sqrt(energy[b]) * kEarlyScale + 0.5f, 255.0f));
    ++earlyCount_;
}

void RepeatStack::ReplayEarly() {
    const uint64_t count = std::min<uint64_t>(earlyCount_, kEarlyHops);
    ChooseWidth(count);
    keptFrom_ -= std::min(keptFrom_, count - 1);
    std::array<float, ElementBank::kBins> energy{};
    // The newest is the hop being taken: Keep takes it as it is.
    for (uint64_t k = earlyCount_ - count; k + 1 < earlyCount_; ++k) {
        const uint8_t* slot = &early_[(k % kEarlyHops) * ElementBank::kBins];
        for (int b = 0; b < ElementBank::kBins; ++b) {
            const float root = slot[b] / kEarlyScale;
            energy[b] = root * root;
        }
        Keep(energy);
    }
}

// A tone that lies between two cells is collected best by both (their
// energies correlate by (2 / pi)^2, so the pair beats the nearer cell alone
// once the other holds kPairShare of its energy): the bank's 1.95 Hz grid
// would otherwise cost up to 0.9 dB. Which side, from the mean energies
// learned at the cell found.
void RepeatStack::ChoosePair() {
    lo_ = hi_ = 0;
    const double* excess = &meanExcess_[static_cast<size_t>(phase_) * kCells];
    const double centre = excess[cell_];
    const double below = cell_ > 0 ? excess[cell_ - 1] : -1e300;
    const double above = cell_ + 1 < kCells ? excess[cell_ + 1] : -1e300;
    if (centre <= 0) return;
    if (above >= below && above >= kPairShare * centre)
        hi_ = 1;
    else if (below > above && below >= kPairShare * centre)
        lo_ = -1;
}

// A scatter path spreads each tone over several cells: the width over which
// the keying stands out best over the noise, measured in the energies kept
// before the lock, against a cell 100 cells away (noise alone) summed alike.
// A wider band must win by kWidenMargin deviations of the measure: at these
// levels it is noisy, and on a path that does not spread a band chosen too
// wide only adds noise.
void RepeatStack::ChooseWidth(uint64_t count) {
    ChoosePair();
    const int lo = lo_, hi = hi_;
    noiseVar_ = 2.0;
    excessBase_ = 2.0;
    const int reference = cell_ > ElementBank::kHalfCells ? cell_ - 100 : cell_ + 100;
    double best = -1e300;
    for (const int w : {0, 1, 2, 3, 5, 8, 12}) {
        if (cell_ + lo - w < 0 || cell_ + hi + w >= kCells || reference + lo - w < 0 ||
            reference + hi + w >= kCells)
            break;
        double signal = 0, noise = 0, noiseSum = 0;
        uint64_t n = 0;
        for (uint64_t k = earlyCount_ - count; k < earlyCount_; ++k) {
            if ((keptFrom_ + (k - (earlyCount_ - count))) % kPhases != phase_) continue;
            const uint8_t* slot = &early_[(k % kEarlyHops) * ElementBank::kBins];
            const auto band = [&](int c, double& sum) {
                double d = 0;
                for (int i = lo - w; i <= hi + w; ++i) {
                    const double space = slot[c + i] / kEarlyScale,
                                 mark = slot[c + i + ElementBank::kPairBins] / kEarlyScale;
                    d += mark * mark - space * space;
                    sum += mark * mark + space * space;
                }
                return d;
            };
            double unused = 0;
            const double d = band(cell_, unused), r = band(reference, noiseSum);
            signal += d * d;
            noise += r * r;
            ++n;
        }
        if (n < 64 || noise <= 0) break;
        const double ratio = (signal - noise) / noise;
        const double deviation = 2 * (1 + std::max(best, 0.0)) / std::sqrt(static_cast<double>(n));
        // A wider band only where the keying stands clearly better there.
        if (w == 0 || (ratio > 1.1 * best && ratio > best + kWidenMargin * deviation)) {
            best = ratio;
            lo_ = lo - w;
            hi_ = hi + w;
            noiseVar_ = noise / n;
            excessBase_ = noiseSum / n;
        }
    }
}

void RepeatStack::Keep(std::span<const float, ElementBank::kBins> energy) {
    double d = 0, sum = 0;
    for (int i = lo_; i <= hi_; ++i) {
        const float space = energy[cell_ + i], mark = energy[cell_ + i + ElementBank::kPairBins];
        d += mark - space;
        sum += mark + space;
    }
    const float clip = kClip * static_cast<float>(hi_ - lo_ + 1);
    diff_.push_back(std::clamp(static_cast<float>(d), -clip, clip));
    excess_.push_back(std::min(static_cast<float>(sum), 2 * clip) -
                      static_cast<float>(excessBase_));
}

}  // namespace tarnwic
