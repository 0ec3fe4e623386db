#include "rx/repeat/repeat_stack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "rx/read/text_reader.h"

namespace tarnwic {

namespace {

constexpr uint32_t kChooseEveryHops = 64;
constexpr uint32_t kQuietElements = 36;  // six columns
constexpr size_t kQuietPeriods = 2;
constexpr uint32_t kPresenceHalf = 12;
constexpr float kSilentShare = 0.5f;
constexpr uint32_t kLeadElements = 120;
// A repeat's stretch is heard where its energy over 2 kHeardHalf + 1
// elements reaches this share of the stack's there.
constexpr uint32_t kHeardHalf = 48;
constexpr double kHeardShare = 0.25;
// Standard deviations of the alignment's score a shift of one hop must win by.
constexpr double kShiftPenalty = 0.5;
// The sender's clock against ours moves each repeat a little (a hop, 64
// ms, in some minutes at 50 ppm): the next repeat is predicted from a line
// through the starts of the last kFitRepeats, drifting at most kMostDrift
// hops a repeat, so that one repeat aligned wrongly (at these levels the
// alignment's score is noisy) does not lead the next astray.
constexpr size_t kFitRepeats = 8;
constexpr double kMostDrift = 1.0;

}  // namespace

RepeatStack::RepeatStack(const StackOptions& options) : options_(options) {
    Clear();
}

void RepeatStack::Clear() {
    meanExcess_.assign(static_cast<size_t>(kPhases) * kCells, 0.0);
    meanDiff_.assign(static_cast<size_t>(kPhases) * kCells, 0.0);
    meanSquare_.assign(static_cast<size_t>(kPhases) * kCells, 2.0);
    heardExcess_.assign(static_cast<size_t>(kPhases) * kCells, 0.0);
    heardDiff_.assign(static_cast<size_t>(kPhases) * kCells, 0.0);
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
    // A tone between the two cells of a pair: their noise's amplitudes
    // correlate by 2 / pi, so its cross terms with the tone add to the
    // sum's variance that share again.
    const double cross = hi_ - lo_ == 1 ? 1 + 2 / std::numbers::pi : 1.0;
    const double keyed = square / count - noiseVar_ - 2 * cross * excess / count;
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
