#include "rx/repeat/expected_beacon.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/engine_state.h"
#include "rx/classic/analysis.h"
#include "rx/repeat/text_elements.h"

namespace tarnwic {

namespace {

// The probability a standard normal exceeds z, and its inverse.
double Tail(double z) {
    return 0.5 * std::erfc(z / std::sqrt(2.0));
}
double InverseTail(double p) {
    double z = 4.0;
    for (int i = 0; i < 60; ++i) {
        const double density = std::exp(-0.5 * z * z) / std::sqrt(2 * 3.14159265358979);
        const double step = (Tail(z) - p) / std::max(density, 1e-300);
        z += std::clamp(step, -1.0, 1.0);
        if (std::abs(step) < 1e-9) break;
    }
    return z;
}

// A pass's strength by correlation must reach this share of its strength by
// energy (less three deviations of the latter).
constexpr double kConsistency = 0.7;
constexpr float kClip = 20.0f;                // |d| beyond this is a crash, not a tone
constexpr uint64_t kVarianceElements = 4096;  // elements a cell's variance averages
// The transform, by the faster form where the size is the analysis's.
void Transform(float* data, uint32_t count) {
    if (count == kFftSize)
        ForwardFft1024(data);
    else
        ForwardFft(data, count);
}

// Searches whose best scores set the threshold: the first few go by the
// count of cells alone.
constexpr size_t kLeastSearches = 16;
constexpr size_t kKeptSearches = 512;
// Cells either side of a pass's that its signal reaches.
constexpr long kBeaconCells = 8;
constexpr double kElementsPerDay = 86400.0 * kSampleRate / kBlockSamples;

}  // namespace

ExpectedBeacon::ExpectedBeacon(const ExpectOptions& options) : options_(options) {
    const std::vector<uint8_t> elements = SentElements(options.text);
    n_ = static_cast<uint32_t>(elements.size());
    if (n_ == 0) return;
    sign_.resize(n_);
    for (uint32_t k = 0; k < n_; ++k) {
        sign_[k] = elements[k] ? 1.0f : -1.0f;
        signSquares_ += static_cast<double>(sign_[k]) * sign_[k];
        gain_ += sign_[k] * (elements[k] ? 1.0 : -1.0);
    }
    window_ = 512;
    while (window_ < n_ + n_ / 2) window_ *= 2;
    step_ = window_ - n_ + 1;
    pattern_.assign(2 * window_, 0.0f);
    for (uint32_t k = 0; k < n_; ++k) pattern_[2 * k] = sign_[k];
    ForwardFft(pattern_.data(), window_);
    fft_.resize(2 * window_);
    timings_.resize(kPhases);
    for (Timing& t : timings_) {
        t.diff.assign(static_cast<size_t>(window_) * kCells, 0.0f);
        t.excess.assign(static_cast<size_t>(window_) * kCells, 0.0f);
        t.mean.assign(kCells, 0.0);
    }
}

std::span<const BeaconPass> ExpectedBeacon::Take(const ElementBank& bank, uint32_t hops) {
    out_.clear();
    if (!Valid()) return out_;
    for (uint32_t i = 0; i < hops; ++i) {
        const uint64_t hop = bank.Hop(i);
        const auto phase = static_cast<uint32_t>(hop % kPhases);
        Timing& t = timings_[phase];
        const uint64_t element = hop / kPhases;
        if (t.elements == 0) t.nextStart = element;
        const auto energy = bank.Energy(i);
        const size_t base = static_cast<size_t>(element % window_) * kCells;
        const double rate = 1.0 / static_cast<double>(std::min(t.learned + 1, kVarianceElements));
        for (int c = 0; c < kCells; ++c) {
            const float space = energy[c], mark = energy[c + ElementBank::kPairBins];
            const float d = std::clamp(mark - space, -kClip, kClip);
            t.diff[base + c] = d;
            t.excess[base + c] = std::min(mark + space, 2 * kClip) - 2.0f;
            t.mean[c] += rate * (t.excess[base + c] - t.mean[c]);
        }
        ++t.learned;
        t.elements = element + 1;
        if (t.elements >= t.nextStart + window_) {
            Search(phase, t.nextStart, t.nextStart + step_ - 1);
            t.nextStart += step_;
        }
    }
    uint64_t frontier = std::numeric_limits<uint64_t>::max();
    for (uint32_t p = 0; p < kPhases; ++p)
        frontier = std::min(frontier, timings_[p].nextStart * kPhases + p);
    Decide(frontier);
    return out_;
}

std::span<const BeaconPass> ExpectedBeacon::Finish() {
    out_.clear();
    if (!Valid()) return out_;
    for (uint32_t p = 0; p < kPhases; ++p) {
        Timing& t = timings_[p];
        if (t.elements >= n_ && t.nextStart + n_ <= t.elements) {
            Search(p, t.nextStart, t.elements - n_);
            t.nextStart = t.elements - n_ + 1;
        }
    }
    Decide(std::numeric_limits<uint64_t>::max());
    return out_;
}

double ExpectedBeacon::Threshold() const {
    double starts = kElementsPerDay * kPhases;
    if (options_.periodS > 0)
        starts *= std::min(1.0, (kScheduleEarlyS + kScheduleLateS) / options_.periodS);
    // The tail as measured: where more scores pass 4 than a normal
    // distribution would give, it is wider by as much.
    double width = 1.0;
    if (searched_ > 1e6 && above4_ > 100) {
        const double seen = above4_ / searched_;
        if (seen > Tail(4.0)) width = 4.0 / InverseTail(seen);
    }
    // The trials a start stands for: at most every cell, but neighbouring
    // cells, timings and starts see much the same noise. How many
    // independent ones there are shows in the searches' own maxima: the
    // median of a search's best score is where that many trials pass once
    // in two.
    double trials = kCells;
    if (maxima_.size() >= kLeastSearches) {
        std::vector<double> best, counts;
        for (const auto& [z, count] : maxima_) {
            best.push_back(z);
            counts.push_back(count);
        }
        const size_t mid = best.size() / 2;
        std::nth_element(best.begin(), best.begin() + mid, best.end());
        std::nth_element(counts.begin(), counts.begin() + mid, counts.end());
        const double perSearch = std::log(2.0) / Tail(best[mid] / width);
        trials = std::clamp(perSearch / std::max(counts[mid], 1.0), 1.0, double(kCells));
    }
    return width * InverseTail(options_.falsePerDay / (starts * trials));
}

bool ExpectedBeacon::Scheduled(uint64_t startHop) const {
    if (options_.periodS <= 0) return true;
    const double t = ElementBank::HopStartS(startHop) - options_.scheduleOriginS;
    double x = std::fmod(t, options_.periodS);
    if (x < 0) x += options_.periodS;
    return x <= kScheduleLateS || x >= options_.periodS - kScheduleEarlyS;
}

void ExpectedBeacon::Search(uint32_t phase, uint64_t firstStart, uint64_t lastStart) {
    Timing& t = timings_[phase];
    // The transform's window ends at the newest element.
    const int64_t from = static_cast<int64_t>(t.elements) - window_;
    const uint32_t count = static_cast<uint32_t>(lastStart - firstStart + 1);
    std::vector<Candidate> best(count);
    std::vector<uint8_t> allowed(count);
    for (uint32_t m = 0; m < count; ++m)
        allowed[m] = Scheduled((firstStart + m) * kPhases + phase) ? 1 : 0;
    const double threshold = Threshold();
    std::vector<double> cellBest(kCells, -1e300);
    uint32_t searchedStarts = 0;
    for (const uint8_t a : allowed) searchedStarts += a;
    const float scale = 1.0f / static_cast<float>(window_);
    for (int c = 0; c < kCells; c += 2) {
        const bool pair = c + 1 < kCells;
        for (uint32_t k = 0; k < window_; ++k) {
            const int64_t e = from + k;
            const bool in = e >= 0 && e >= static_cast<int64_t>(t.elements) - window_;
            const size_t base = in ? static_cast<size_t>(e % window_) * kCells : 0;
            fft_[2 * k] = in ? t.diff[base + c] : 0.0f;
            fft_[2 * k + 1] = in && pair ? t.diff[base + c + 1] : 0.0f;
        }
        Transform(fft_.data(), window_);
        for (uint32_t k = 0; k < window_; ++k) {
            // conj(Z) * S
            const float zr = fft_[2 * k], zi = -fft_[2 * k + 1];
            const float sr = pattern_[2 * k], si = pattern_[2 * k + 1];
            fft_[2 * k] = zr * sr - zi * si;
            fft_[2 * k + 1] = zr * si + zi * sr;
        }
        Transform(fft_.data(), window_);
        for (int which = 0; which < (pair ? 2 : 1); ++which) {
            const int cell = c + which;
            const double variance = std::max(2 + 2 * t.mean[cell], 1.0);
            const double sd = std::sqrt(signSquares_ * variance);
            for (uint32_t m = 0; m < count; ++m) {
                if (allowed[m] == 0) continue;
                const auto at = static_cast<uint32_t>(static_cast<int64_t>(firstStart + m) - from);
                const float value = which == 0 ? fft_[2 * at] * scale : -fft_[2 * at + 1] * scale;
                const double z = value / sd;
                searched_ += 1;
                if (z > 4.0) above4_ += 1;
                if (z > best[m].z) best[m] = {0, cell, z, value, 0, true};
                cellBest[cell] = std::max(cellBest[cell], z);
            }
        }
    }
    // The search's best score away from its best cell, for the threshold:
    // the noise's, even where a beacon's pass lies in the window.
    const auto top = std::max_element(cellBest.begin(), cellBest.end()) - cellBest.begin();
    double searchBest = -1e300;
    for (int c = 0; c < kCells; ++c)
        if (std::abs(c - top) > kBeaconCells) searchBest = std::max(searchBest, cellBest[c]);
    if (searchedStarts > 0) {
        if (maxima_.size() == kKeptSearches) maxima_.erase(maxima_.begin());
        maxima_.push_back({searchBest, static_cast<double>(searchedStarts)});
    }
    for (uint32_t m = 0; m < count; ++m) {
        Candidate& c = best[m];
        if (!c.any || c.z < threshold) continue;
        c.startHop = (firstStart + m) * kPhases + phase;
        double power = 0;
        for (uint32_t k = 0; k < n_; ++k) {
            const uint64_t e = firstStart + m + k;
            power += t.excess[static_cast<size_t>(e % window_) * kCells + c.cell];
        }
        c.power = power;
        const double byCorrelation = c.corr / gain_;
        const double byEnergy = power / n_;
        const double spread = 3 * std::sqrt((2 + 2 * std::max(byEnergy, 0.0)) / n_);
        if (byCorrelation < kConsistency * (byEnergy - spread)) continue;
        Offer(c);
    }
}

// Two passes of one text cannot overlap: a start closer than the text's
// length to a better one is that pass seen again (its correlation with a
// shifted copy of itself), not another.
void ExpectedBeacon::Offer(const Candidate& c) {
    const uint64_t apart = static_cast<uint64_t>(n_ - 1) * kPhases;
    for (Candidate& p : pending_) {
        const uint64_t gap =
            c.startHop > p.startHop ? c.startHop - p.startHop : p.startHop - c.startHop;
        if (gap <= apart) {
            if (c.z > p.z) p = c;
            return;
        }
    }
    pending_.push_back(c);
}

// The timings are searched in turn, each a window at a time, so a pass is
// decided only once every timing has searched past it by the text's length.
void ExpectedBeacon::Decide(uint64_t beforeHop) {
    const uint64_t apart = static_cast<uint64_t>(n_ - 1) * kPhases;
    std::sort(pending_.begin(), pending_.end(),
              [](const Candidate& a, const Candidate& b) { return a.startHop < b.startHop; });
    size_t kept = 0;
    for (const Candidate& p : pending_) {
        if (beforeHop == std::numeric_limits<uint64_t>::max() || p.startHop + apart < beforeHop)
            Emit(p);
        else
            pending_[kept++] = p;
    }
    pending_.resize(kept);
}

void ExpectedBeacon::Emit(const Candidate& c) {
    const double energy = c.corr / gain_;
    BeaconPass pass;
    pass.startS = ElementBank::HopStartS(c.startHop);
    pass.snrDb = 10 * std::log10(std::max(energy, 1e-6) / kEbN0PerSnr);
    pass.offsetHz = ElementBank::OffsetHz(c.cell);
    pass.score = c.z;
    out_.push_back(pass);
}

}  // namespace tarnwic
