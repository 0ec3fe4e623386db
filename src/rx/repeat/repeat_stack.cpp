#include "rx/repeat/repeat_stack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "rx/read/text_reader.h"

namespace tarnwic {

namespace {

constexpr uint64_t kLearnElements = 8192;  // about 35 minutes
constexpr uint32_t kChooseEveryHops = 64;
constexpr float kClip = 20.0f;
constexpr uint32_t kQuietElements = 36;  // six columns
constexpr size_t kQuietPeriods = 2;
constexpr uint32_t kPresenceHalf = 12;
constexpr float kSilentShare = 0.5f;
constexpr uint32_t kLeadElements = 120;
// A repeat's stretch is heard where its energy over 2 kHeardHalf + 1
// elements reaches this share of the stack's there.
constexpr uint32_t kHeardHalf = 48;
constexpr double kHeardShare = 0.25;
constexpr double kWeakerScore = 2.0;
// Standard deviations of the alignment's score a shift of one hop must win by.
constexpr double kShiftPenalty = 0.5;
// The sender's clock against ours moves each repeat a little (a hop, 64
// ms, in some minutes at 50 ppm): the next repeat is predicted from a line
// through the starts of the last kFitRepeats, drifting at most kMostDrift
// hops a repeat, so that one repeat aligned wrongly (at these levels the
// alignment's score is noisy) does not lead the next astray.
constexpr size_t kFitRepeats = 8;
constexpr double kMostDrift = 1.0;
constexpr float kEarlyScale = 25.0f;  // a byte holds sqrt(E) to 1/25 up to E = 104

}  // namespace

RepeatStack::RepeatStack(const StackOptions& options) : options_(options) {
    Clear();
}

void RepeatStack::Clear() {
    meanExcess_.assign(static_cast<size_t>(kPhases) * kCells, 0.0);
    meanDiff_.assign(static_cast<size_t>(kPhases) * kCells, 0.0);
    meanSquare_.assign(static_cast<size_t>(kPhases) * kCells, 2.0);
    learned_ = 0;
    early_.clear();
    earlyCount_ = 0;
    locked_ = false;
    cell_ = 0;
    phase_ = 0;
    lockScore_ = 0;
    keptFrom_ = 0;
    diff_.clear();
    excess_.clear();
    lastFind_ = 0;
    periodHops_ =
        options_.periodS > 0 ? options_.periodS * kSampleRate / ElementBank::kHopSamples : 0;
    started_ = false;
    repeats_ = 0;
    weight_ = 0;
}

const std::vector<StackedReading>& RepeatStack::Take(const ElementBank& bank, uint32_t hops) {
    out_.clear();
    for (uint32_t i = 0; i < hops; ++i) {
        const uint64_t hop = bank.Hop(i);
        Learn(hop, bank.Energy(i));
        if (hop % kChooseEveryHops == 0) ChooseCell();
        KeepEarly(bank.Energy(i));
        if (!locked_) continue;
        if (diff_.empty()) {
            keptFrom_ = hop;
            ReplayEarly();
        }
        Keep(bank.Energy(i));
    }
    if (locked_) {
        FindPeriod();
        StackRepeats();
    }
    return out_;
}

void RepeatStack::Learn(uint64_t hop, std::span<const float, ElementBank::kBins> energy) {
    const auto phase = static_cast<uint32_t>(hop % kPhases);
    ++learned_;
    const double rate = 1.0 / static_cast<double>(std::min(learned_ / kPhases + 1, kLearnElements));
    double* excess = &meanExcess_[static_cast<size_t>(phase) * kCells];
    double* diff = &meanDiff_[static_cast<size_t>(phase) * kCells];
    double* square = &meanSquare_[static_cast<size_t>(phase) * kCells];
    for (int c = 0; c < kCells; ++c) {
        const float space = energy[c], mark = energy[c + ElementBank::kPairBins];
        excess[c] += rate * (std::min(mark + space, 2 * kClip) - 2.0 - excess[c]);
        const double d = std::clamp(mark - space, -kClip, kClip);
        diff[c] += rate * (d - diff[c]);
        square[c] += rate * (d * d - square[c]);
    }
}

void RepeatStack::ChooseCell() {
    if (learned_ < 64 * kPhases) return;
    std::vector<double> sorted = meanExcess_;
    const size_t middle = sorted.size() / 2;
    std::nth_element(sorted.begin(), sorted.begin() + middle, sorted.end());
    const double base = sorted[middle];
    for (double& v : sorted) v = std::abs(v - base);
    std::nth_element(sorted.begin(), sorted.begin() + middle, sorted.end());
    const double spread = std::max(1.4826 * sorted[middle], 1e-9);
    int best = -1;
    double bestScore = 0;
    for (size_t i = 0; i < meanExcess_.size(); ++i) {
        const double excess = meanExcess_[i] - base;
        // A steady carrier, or one tone of a pair seen from a cell 250 Hz
        // off, holds all its energy in one tone: the weaker tone must stand
        // out on its own.
        const double weaker = (excess - std::abs(meanDiff_[i])) / 2;
        if (weaker < kWeakerScore * spread) continue;
        const double score = excess / spread;
        if (best < 0 || score > bestScore) {
            best = static_cast<int>(i);
            bestScore = score;
        }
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
        if (bestScore < 1.5 * here) return;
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

void RepeatStack::FindPeriod() {
    if (periodHops_ > 0 || diff_.size() < lastFind_ + kFindEveryHops) return;
    lastFind_ = diff_.size();
    std::vector<float> values;
    values.reserve(diff_.size() / kPhases + 1);
    // The keying's share of the values' variance: E[d^2] less the noise's
    // (noiseVar_ and twice the signal's energy) is the keying's power.
    double sum = 0, square = 0, excess = 0;
    for (uint64_t h = keptFrom_; h < keptFrom_ + diff_.size(); ++h) {
        if (h % kPhases != phase_) continue;
        values.push_back(KeptDiff(h));
        sum += KeptDiff(h);
        square += static_cast<double>(KeptDiff(h)) * KeptDiff(h);
        excess += KeptExcess(h);
    }
    if (values.empty()) return;
    const double count = static_cast<double>(values.size());
    const double variance = square / count - (sum / count) * (sum / count);
    const double keyed = square / count - noiseVar_ - 2 * excess / count;
    const double share = variance > 0 ? std::max(keyed, 0.0) / variance : 0.0;
    const uint32_t lag = finder_.Find(values, share);
    if (lag == 0) return;
    // To the hop: the lag at which the kept values correlate best.
    double mean = 0;
    for (const float v : diff_) mean += v;
    mean /= static_cast<double>(diff_.size());
    double best = -1e300;
    const int64_t centre = static_cast<int64_t>(lag) * kPhases;
    for (int64_t h = centre - 3; h <= centre + 3; ++h) {
        double sum = 0;
        for (size_t i = 0; i + h < diff_.size(); ++i)
            sum += (diff_[i] - mean) * (diff_[i + h] - mean);
        sum /= static_cast<double>(diff_.size() - h);
        if (sum > best) {
            best = sum;
            periodHops_ = static_cast<double>(h);
        }
    }
}

void RepeatStack::StackRepeats() {
    if (periodHops_ <= 0) return;
    elements_ = static_cast<uint32_t>(std::lround(periodHops_ / kPhases));
    if (elements_ < 2) return;
    const uint64_t keptEnd = keptFrom_ + diff_.size();
    if (!started_) {
        // The quietest place is sought over a whole period kept.
        if (diff_.size() < kQuietPeriods * static_cast<size_t>(kPhases) * elements_ + kPhases)
            return;
        next_ = static_cast<double>(FirstRepeat());
        started_ = true;
        repeats_ = 0;
        starts_.clear();
        attempts_ = 0;
        recentDiff_.assign(4, std::vector<float>(elements_, 0.0f));
        recentExcess_.assign(4, std::vector<float>(elements_, 0.0f));
        recentWeight_.assign(4, std::vector<float>(elements_, 0.0f));
        oldDiff_.assign(elements_, 0.0f);
        for (size_t side = 0; side < kSideHops.size(); ++side) {
            recentSide_[side].assign(4, std::vector<float>(elements_, 0.0f));
            oldSide_[side].assign(elements_, 0.0f);
        }
        bestOffset_ = 0;
        oldExcess_.assign(elements_, 0.0f);
        oldWeight_.assign(elements_, 0.0f);
        oldSquares_.assign(elements_, 0.0f);
        stackLocal_.assign(elements_, 0.0f);
    }
    for (;;) {
        const int64_t predicted = std::llround(next_);
        if (predicted + kShift + static_cast<int64_t>(kPhases * elements_) >
            static_cast<int64_t>(keptEnd))
            break;
        const int shift = repeats_ == 0 ? 0 : Align(static_cast<uint64_t>(predicted));
        const int64_t start = predicted + shift;
        if (Add(start)) Read(static_cast<uint64_t>(std::max<int64_t>(start, 0)));
        Record(static_cast<double>(start));
    }
    // What lies before the next repeat is not needed again.
    const auto keep = static_cast<uint64_t>(std::max(0.0, next_ - kShift - 1));
    if (keep > keptFrom_ + 4 * static_cast<uint64_t>(kPhases) * elements_) {
        const size_t drop = keep - keptFrom_;
        diff_.erase(diff_.begin(), diff_.begin() + static_cast<std::ptrdiff_t>(drop));
        excess_.erase(excess_.begin(), excess_.begin() + static_cast<std::ptrdiff_t>(drop));
        lastFind_ = 0;
        keptFrom_ = keep;
    }
}

void RepeatStack::Record(double start) {
    if (starts_.size() == kFitRepeats) starts_.erase(starts_.begin());
    starts_.push_back({static_cast<double>(attempts_), start});
    ++attempts_;
    // Each start less what the period puts it at: a line through them.
    double n = 0, sk = 0, sr = 0, skk = 0, skr = 0;
    for (const auto& [k, at] : starts_) {
        const double r = at - k * periodHops_;
        n += 1;
        sk += k;
        sr += r;
        skk += k * k;
        skr += k * r;
    }
    const double spread = skk - sk * sk / n;
    const double slope = n >= 3 && spread > 0
                             ? std::clamp((skr - sk * sr / n) / spread, -kMostDrift, kMostDrift)
                             : 0.0;
    const double meanK = sk / n, meanR = sr / n;
    const auto next = static_cast<double>(attempts_);
    next_ = next * periodHops_ + meanR + slope * (next - meanK);
}

// The first repeat begins at the quietest place of the period in what is
// kept, folded by the period (a pause, idle columns): so each repeat holds a
// text whole rather than the end of one and the start of the next, and the
// stack's first repeats count at every element of the text.
int64_t RepeatStack::FirstRepeat() const {
    uint64_t first = keptFrom_;
    while (first % kPhases != phase_) ++first;
    const uint32_t n = elements_;
    std::vector<double> folded(n, 0.0);
    std::vector<uint32_t> count(n, 0);
    const uint64_t end = keptFrom_ + diff_.size();
    for (uint64_t h = first, j = 0; h < end; h += kPhases, ++j) {
        folded[j % n] += KeptExcess(h);
        ++count[j % n];
    }
    double sum = 0;
    for (uint32_t j = 0; j < kQuietElements; ++j) sum += count[j] > 0 ? folded[j] / count[j] : 0;
    double least = sum;
    uint32_t quiet = kQuietElements / 2;
    for (uint32_t j = kQuietElements; j < n + kQuietElements; ++j) {
        const auto at = [&](uint32_t k) {
            return count[k % n] > 0 ? folded[k % n] / count[k % n] : 0;
        };
        sum += at(j) - at(j - kQuietElements);
        if (sum < least) {
            least = sum;
            quiet = (j + 1 + n - kQuietElements / 2) % n;
        }
    }
    // The repeat before, in part before what is kept: the first text seen
    // counts from its first element kept.
    return static_cast<int64_t>(first + static_cast<uint64_t>(kPhases) * quiet) -
           static_cast<int64_t>(kPhases) * n;
}

// The repeat's shift against the stack, where the stack holds its keying
// best (bestOffset_ hops from each element's own).
int RepeatStack::Align(uint64_t predicted) const {
    const std::vector<float>& stack = StackAt(bestOffset_);
    double stackPower = 0, stackSum = 0;
    for (const float v : stack) {
        stackPower += static_cast<double>(v) * v;
        stackSum += v;
    }
    int best = 0;
    double bestScore = -1e300;
    for (int shift = -kShift; shift <= kShift; ++shift) {
        const int64_t start = static_cast<int64_t>(predicted) + shift + bestOffset_;
        if (start < static_cast<int64_t>(keptFrom_)) continue;
        double mean = 0, square = 0, sum = 0;
        for (uint32_t j = 0; j < elements_; ++j) {
            const double x = KeptDiff(static_cast<uint64_t>(start) + kPhases * j);
            mean += x;
            square += x * x;
            sum += stack[j] * x;
        }
        mean /= elements_;
        sum -= mean * stackSum;
        const double variance = std::max(square / elements_ - mean * mean, 1e-9);
        const double z = sum / std::sqrt(std::max(stackPower * variance, 1e-12));
        // Where nothing stands out the prediction holds.
        const double score = z - kShiftPenalty * std::abs(shift);
        if (score > bestScore) {
            bestScore = score;
            best = shift;
        }
    }
    return best;
}

bool RepeatStack::Add(int64_t start) {
    const uint32_t slot = repeats_ % 4;
    if (repeats_ >= 4) AgeOldest(slot);
    const uint32_t heard = TakeRepeat(slot, start);
    // A first repeat that holds little of the signal (it was not on yet)
    // is left out whole.
    if (repeats_ == 0 && heard < elements_ / 4) {
        std::fill(recentWeight_[slot].begin(), recentWeight_[slot].end(), 0.0f);
        std::fill(recentDiff_[slot].begin(), recentDiff_[slot].end(), 0.0f);
        for (auto& side : recentSide_) std::fill(side[slot].begin(), side[slot].end(), 0.0f);
        std::fill(recentExcess_[slot].begin(), recentExcess_[slot].end(), 0.0f);
        return false;
    }
    ++repeats_;
    SumStack();
    return true;
}

// The oldest of the last four, whose slot the new repeat takes, joins the
// older ones, weighed down by kDecay a repeat.
void RepeatStack::AgeOldest(uint32_t slot) {
    for (uint32_t j = 0; j < elements_; ++j) {
        oldDiff_[j] = kDecay * (oldDiff_[j] + recentDiff_[slot][j]);
        for (size_t side = 0; side < kSideHops.size(); ++side)
            oldSide_[side][j] = kDecay * (oldSide_[side][j] + recentSide_[side][slot][j]);
        oldExcess_[j] = kDecay * (oldExcess_[j] + recentExcess_[slot][j]);
        oldWeight_[j] = kDecay * (oldWeight_[j] + recentWeight_[slot][j]);
        oldSquares_[j] = kDecay * kDecay * (oldSquares_[j] + recentWeight_[slot][j]);
    }
}

// The energy over the noise of the kept values over 2 kHeardHalf + 1
// elements about hop.
double RepeatStack::HeardAround(uint64_t hop) const {
    double sum = 0;
    uint32_t count = 0;
    for (int64_t k = -static_cast<int64_t>(kHeardHalf); k <= kHeardHalf; ++k) {
        const int64_t h = static_cast<int64_t>(hop) + k * kPhases;
        if (h < static_cast<int64_t>(keptFrom_) ||
            h >= static_cast<int64_t>(keptFrom_ + excess_.size()))
            continue;
        sum += KeptExcess(static_cast<uint64_t>(h));
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

// A stretch of the repeat where the pair is not heard, set against what the
// stack holds there (the beacon not yet on at the start of the stream, a
// fade that took it, a pause), only adds noise: left out. The first repeat
// is set against the strength the signal was found at. Returns the
// elements heard.
uint32_t RepeatStack::TakeRepeat(uint32_t slot, int64_t start) {
    uint32_t heardCount = 0;
    for (uint32_t j = 0; j < elements_; ++j) {
        const int64_t at = start + static_cast<int64_t>(kPhases) * j;
        if (at < static_cast<int64_t>(keptFrom_)) {
            recentWeight_[slot][j] = recentDiff_[slot][j] = recentExcess_[slot][j] = 0.0f;
            for (auto& side : recentSide_) side[slot][j] = 0.0f;
            continue;
        }
        const auto hop = static_cast<uint64_t>(at);
        const double reference = repeats_ > 0 ? stackLocal_[j] : lockExcess_;
        const bool left = HeardAround(hop) < kHeardShare * reference;
        heardCount += left ? 0 : 1;
        recentWeight_[slot][j] = left ? 0.0f : 1.0f;
        recentDiff_[slot][j] = left ? 0.0f : KeptDiff(hop);
        for (size_t side = 0; side < kSideHops.size(); ++side) {
            const int64_t h = at + kSideHops[side];
            recentSide_[side][slot][j] = left || h < static_cast<int64_t>(keptFrom_)
                                             ? 0.0f
                                             : KeptDiff(static_cast<uint64_t>(h));
        }
        recentExcess_[slot][j] = left ? 0.0f : KeptExcess(hop);
    }
    return heardCount;
}

// The stack: the older repeats and the last four. Per repeat, the values;
// for the reader, the log-likelihood ratio short of its strength factor;
// and the energy per repeat about each element, against which the next
// repeat is heard.
void RepeatStack::SumStack() {
    const uint32_t n = elements_;
    stackDiff_ = oldDiff_;
    stackExcess_ = oldExcess_;
    stackSide_ = oldSide_;
    std::vector<float> weight = oldWeight_, squares = oldSquares_;
    for (uint32_t r = 0; r < std::min(repeats_, 4u); ++r) {
        for (uint32_t j = 0; j < n; ++j) {
            stackDiff_[j] += recentDiff_[r][j];
            for (size_t side = 0; side < kSideHops.size(); ++side)
                stackSide_[side][j] += recentSide_[side][r][j];
            stackExcess_[j] += recentExcess_[r][j];
            weight[j] += recentWeight_[r][j];
            squares[j] += recentWeight_[r][j];
        }
    }
    perDiff_.assign(n, 0.0f);
    perExcess_.assign(n, 0.0f);
    llr_.assign(n, 0.0f);
    stackLocal_.assign(n, 0.0f);
    const auto [at, toward, share] = BetweenHops();
    bestOffset_ = at;
    const std::vector<float>& here = StackAt(at);
    const std::vector<float>& there = StackAt(toward);
    // The blend's noise, against one hop's: neighbouring hops' windows
    // overlap by three quarters, their energies correlate by (3 / 4)^2.
    const double blendVariance =
        (1 - share) * (1 - share) + share * share + 2 * share * (1 - share) * 0.5625;
    double weights = 0;
    for (uint32_t j = 0; j < n; ++j) {
        if (weight[j] <= 0) continue;
        const double d = (1 - share) * here[j] + share * there[j];
        perDiff_[j] = static_cast<float>(d / weight[j]);
        perExcess_[j] = stackExcess_[j] / weight[j];
        llr_[j] = static_cast<float>(d * weight[j] / squares[j] / blendVariance);
        weights += weight[j];
    }
    weight_ = weights / n;
    for (uint32_t j = 0; j < n; ++j) {
        double sum = 0;
        for (int64_t k = -static_cast<int64_t>(kHeardHalf); k <= kHeardHalf; ++k)
            sum += perExcess_[static_cast<size_t>((j + k + 2 * n) % n)];
        stackLocal_[j] = static_cast<float>(sum / (2 * kHeardHalf + 1));
    }
}

// The stack's timing: its keying (the stacked values' power, the noise's
// alike at every timing) at each hop from two early to two late; the peak,
// and a parabola through it and its neighbours for where between hops it
// lies (the timing found when the signal was, from little of it, may be a
// hop or two off). Returns the hop of the peak, its neighbour toward the
// parabola's peak and the share of that neighbour to blend in.
std::tuple<int, int, double> RepeatStack::BetweenHops() const {
    std::array<double, 5> power{};
    for (int o = -2; o <= 2; ++o)
        for (const float x : StackAt(o)) power[o + 2] += static_cast<double>(x) * x;
    const int best = static_cast<int>(std::max_element(power.begin(), power.end()) - power.begin());
    if (best == 0 || best == 4) return {best - 2, best - 2, 0.0};
    const double early = power[best - 1], centre = power[best], late = power[best + 1];
    const double curve = early - 2 * centre + late;
    if (curve >= 0) return {best - 2, best - 2, 0.0};
    const double peak = std::clamp(0.5 * (early - late) / curve, -0.5, 0.5);
    return {best - 2, peak > 0 ? best - 1 : best - 3, std::abs(peak)};
}

const std::vector<float>& RepeatStack::StackAt(int offset) const {
    if (offset == 0) return stackDiff_;
    const auto side = std::find(kSideHops.begin(), kSideHops.end(), offset) - kSideHops.begin();
    return stackSide_[static_cast<size_t>(side)];
}

uint32_t RepeatStack::QuietestPlace() const {
    const uint32_t n = elements_;
    const auto energy = [&](uint32_t j) { return perExcess_[j % n]; };
    double sum = 0;
    for (uint32_t j = 0; j < kQuietElements; ++j) sum += energy(j);
    double least = sum;
    uint32_t from = 0;
    for (uint32_t j = kQuietElements; j < n + kQuietElements; ++j) {
        sum += energy(j) - energy(j - kQuietElements);
        if (sum < least) {
            least = sum;
            // The middle of the quiet stretch: the reader finds the column
            // phase in what follows.
            from = (j + 1 + n - kQuietElements / 2) % n;
        }
    }
    return from;
}

void RepeatStack::Read(uint64_t start) {
    const uint32_t n = elements_;
    const uint32_t from = QuietestPlace();
    // Where the stack holds signal: the energy over kPresenceHalf either
    // side, against the level of the half of the period that holds most.
    std::vector<float> presence(n);
    for (uint32_t j = 0; j < n; ++j) {
        double s = 0;
        for (int64_t k = -static_cast<int64_t>(kPresenceHalf); k <= kPresenceHalf; ++k)
            s += perExcess_[static_cast<size_t>((j + k + n) % n)];
        presence[j] = static_cast<float>(s / (2 * kPresenceHalf + 1));
    }
    std::vector<float> sorted = presence;
    std::sort(sorted.begin(), sorted.end());
    double level = 0;
    for (size_t j = n / 2; j < n; ++j) level += sorted[j];
    level /= n - n / 2;
    const double threshold = kSilentShare * level;
    double energy = 0;
    uint32_t heard = 0;
    for (uint32_t j = 0; j < n; ++j) {
        if (presence[j] < threshold) continue;
        energy += perExcess_[j];
        ++heard;
    }
    const double a2 = heard > 0 ? energy / heard : 0.0;

    StackedReading reading;
    std::vector<uint8_t> silent(n);
    // Silent only well inside a pause: the presence averages over
    // kPresenceHalf either side, so it falls below the threshold that far
    // into the text's first and last columns too.
    for (uint32_t j = 0; j < n; ++j) {
        bool all = true;
        for (int64_t k = -static_cast<int64_t>(kPresenceHalf); all && k <= kPresenceHalf; ++k)
            all = presence[static_cast<size_t>((j + k + 2 * n) % n)] < threshold;
        silent[j] = all ? 1 : 0;
    }
    reading.text = ReadText(from, a2, threshold, silent);
    reading.levels.resize(n);
    const double unit = std::max(a2, 0.3);
    for (uint32_t i = 0; i < n; ++i) {
        const float v = perDiff_[(from + i) % n];
        reading.levels[i] = static_cast<uint8_t>(std::clamp(128.0 + 64.0 * v / unit, 0.0, 254.0));
    }
    // Not before the stream: a first repeat may begin before what was kept.
    reading.startS =
        std::max(0.0, ElementBank::HopStartS(start + static_cast<uint64_t>(kPhases) * from));
    reading.snrDb = 10 * std::log10(std::max(a2, 1e-4) / kEbN0PerSnr);
    reading.offsetHz = ElementBank::OffsetHz(cell_);
    reading.repeats = repeats_;
    out_.push_back(std::move(reading));
}

std::string RepeatStack::ReadText(uint32_t from, double a2, double threshold,
                                  const std::vector<uint8_t>& silent) const {
    const uint32_t n = elements_;
    // The stacked values' log-likelihood ratio: a weak element's mark less
    // space energy d has mean +-A^2 and variance 2 + 2 A^2 per repeat, so
    // the stack, weighed, has mean +-W A^2 and variance W2 (2 + 2 A^2): the
    // ratio is 2 A^2 / (2 + 2 A^2) times the stack times W over W2.
    TextReader reader;
    const double strength = std::max(a2, 0.05);
    reader.UseScale(static_cast<float>(2 * strength / (noiseVar_ + 2 * strength)));
    // The period is read with what comes before and after it (the stack is
    // circular), so that the reader has the column phase when the period
    // begins; the characters that begin within it are kept.
    const uint32_t lead = std::min<uint32_t>(kLeadElements, n);
    std::vector<ReadCharacter> read;
    const auto take = [&](std::span<const ReadCharacter> characters) {
        for (const ReadCharacter& c : characters)
            if (c.element >= lead && c.element < lead + n) read.push_back(c);
    };
    for (uint32_t i = 0; i < lead + n + lead; ++i) {
        // Where the stack holds no signal (the pause) it tells nothing:
        // noise there would only lead the reader astray before the text.
        const uint32_t j = (from + n - lead + i) % n;
        take(reader.Push(silent[j] != 0 ? 0.0f : llr_[j]));
    }
    take(reader.Flush());
    // A character is left out where the stack holds no signal over it (the
    // pause, read as whatever noise looks like).
    std::string text;
    for (size_t i = 0; i < read.size(); ++i) {
        const ReadCharacter& c = read[i];
        const uint64_t end = i + 1 < read.size() ? read[i + 1].element : c.element + 6;
        double sum = 0;
        for (uint64_t e = c.element; e < end; ++e) sum += perExcess_[(from + e - lead) % n];
        const bool paused = sum < threshold * static_cast<double>(end - c.element);
        if (c.ch != ' ' && paused) continue;
        if (c.ch == ' ' && (text.empty() || text.back() == ' ')) continue;
        text += c.ch;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace tarnwic
