#include "rx/repeat/expected_beacon.h"

#include <algorithm>
#include <array>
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
// ... and each of its tones' contrast half that strength, within this many
// of the contrast's own deviations.
constexpr double kContrastDeviations = 3.0;
// Elements of the text each given its own mean: energy that comes and goes
// within the window (a transmission ending in it) is not the pattern's.
constexpr uint32_t kContrastBlock = 32;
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

// The energies' correlation between cells j apart under noise: their
// amplitudes', sinc(j / 2), squared (the transform is zero-padded twice
// over a rectangular window).
double EnergyCorrelation(int j) {
    if (j == 0) return 1.0;
    if (j % 2 == 0) return 0.0;
    const double r = 2.0 / (3.14159265358979 * j);
    return r * r;
}
// The variance of a band's summed d, 2h + 1 cells, in units of one cell's.
double BandVariance(int h) {
    const int cells = 2 * h + 1;
    double v = cells;
    for (int j = 1; j < cells; ++j) v += 2.0 * (cells - j) * EnergyCorrelation(j);
    return v;
}
// What a band collects of a steady tone at its centre, in units of the
// tone's energy.
double ToneResponse(int h) {
    double r = 0;
    for (int j = -h; j <= h; ++j) r += EnergyCorrelation(std::abs(j));
    return r;
}
// The same for the pair of cells about a tone midway between them: each
// holds sinc(1 / 4)^2 of it.
constexpr double kPairResponse = 2 * 0.8105694691;
double Response(int h, bool pair) {
    return pair ? kPairResponse : ToneResponse(h);
}
double Variance(int h, bool pair) {
    return pair ? 2 * (1 + EnergyCorrelation(1)) : BandVariance(h);
}

}  // namespace

ExpectedBeacon::ExpectedBeacon(const ExpectOptions& options) : options_(options) {
    const std::vector<uint8_t> elements = SentElements(options.text);
    n_ = static_cast<uint32_t>(elements.size());
    if (n_ == 0) return;
    sign_.resize(n_);
    for (uint32_t k = 0; k < n_; ++k) {
        sign_[k] = elements[k] ? 1.0f : -1.0f;
        signSquares_ += static_cast<double>(sign_[k]) * sign_[k];
        signSum_ += sign_[k];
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

double ExpectedBeacon::TailWidth(size_t band, size_t kind) const {
    // The tail as measured: where more scores pass 4 than a normal
    // distribution would give, it is wider by as much. Each band apart: a
    // static crash lifts every cell at once, so it widens a wide band's
    // tail far more than a single cell's.
    // The mean of two timings is scored for its tail at every kTailEvery-th
    // start only.
    const double enough = kind == 0 ? 1e6 : 1e6 / kTailEvery;
    if (searched_[kind][band] > enough && above4_[kind][band] > 100) {
        const double seen = above4_[kind][band] / searched_[kind][band];
        if (seen > Tail(4.0)) return 4.0 / InverseTail(seen);
    }
    return 1.0;
}

double ExpectedBeacon::Threshold(size_t band, size_t kind) const {
    double starts = kElementsPerDay * kPhases;
    if (options_.periodS > 0)
        starts *= std::min(1.0, (kScheduleEarlyS + kScheduleLateS) / options_.periodS);
    const double width = TailWidth(0, 0);
    // The trials a start stands for: at most every cell, but neighbouring
    // cells, timings and starts see much the same noise. How many
    // independent ones there are shows in the searches' own maxima: the
    // median of a search's best score is where that many trials pass once
    // in two.
    const double most = static_cast<double>(kCells) * kBands;
    double trials = most;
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
        trials = std::clamp(perSearch / std::max(counts[mid], 1.0), 1.0, most);
    }
    // The mean of two timings: its own tail, which static (a crash fills
    // both windows alike) widens more, and never narrower than one's.
    // Until its tail is measured, as if its noise were no lower than one's.
    const double tail = kind == 0 ? TailWidth(band, 0)
                        : searched_[1][band] > 1e6 / kTailEvery
                            ? std::max(TailWidth(band, 0), TailWidth(band, 1))
                            : TailWidth(band, 0) / std::sqrt(kBlendVariance);
    return tail * InverseTail(options_.falsePerDay / (starts * trials));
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
    std::vector<uint8_t> allowed(count);
    uint32_t searchedStarts = 0;
    for (uint32_t m = 0; m < count; ++m) {
        allowed[m] = Scheduled((firstStart + m) * kPhases + phase) ? 1 : 0;
        searchedStarts += allowed[m];
    }
    std::vector<float> corr(static_cast<size_t>(count) * kCells);
    Correlate(t, from, static_cast<uint32_t>(static_cast<int64_t>(firstStart) - from), allowed,
              corr);
    std::vector<Candidate> best(count);
    std::vector<double> cellBest(kCells, -1e300);
    std::vector<double> above(kBands * kCells, 0.0);
    for (uint32_t m = 0; m < count; ++m)
        if (allowed[m] != 0)
            ScoreBands(t, &corr[static_cast<size_t>(m) * kCells], best[m], &cellBest, &above);
    const double searchBest = CountTail(0, cellBest, above);
    if (searchedStarts > 0) {
        if (maxima_.size() == kKeptSearches) maxima_.erase(maxima_.begin());
        maxima_.push_back({searchBest, static_cast<double>(searchedStarts)});
    }
    for (uint32_t m = 0; m < count; ++m) {
        Candidate& c = best[m];
        if (!c.any || c.z < Threshold(c.band)) continue;
        c.startHop = (firstStart + m) * kPhases + phase;
        if (HoldsStrength(t, firstStart + m, c)) Offer(c);
    }
    if (options_.periodS > 0)
        for (uint32_t m = 0; m < count; ++m)
            if (allowed[m] != 0)
                PairWithLast(t, firstStart + m, (firstStart + m) * kPhases + phase,
                             &corr[static_cast<size_t>(m) * kCells]);
    std::vector<double> bestZ(count);
    for (uint32_t m = 0; m < count; ++m) bestZ[m] = best[m].any ? best[m].z : -1e300;
    BlendWithLast(t, phase, firstStart, allowed, corr, bestZ);
    last_ = {phase, firstStart, std::move(allowed), std::move(corr), std::move(bestZ)};
}

// A pass whose timing lies between two hops is seen by both timings, each
// window a quarter of it off at every change of tone: their mean holds it
// better (their noise correlates by (3 / 4)^2, so the mean's variance is
// 0.78 of one's). The timing searched just before is the hop before
// (the previous element's last timing, for the first).
void ExpectedBeacon::BlendWithLast(const Timing& t, uint32_t phase, uint64_t firstStart,
                                   const std::vector<uint8_t>& allowed,
                                   const std::vector<float>& corr,
                                   const std::vector<double>& bestZ) {
    if (last_.corr.empty() || (last_.phase + 1) % kPhases != phase) return;
    const uint64_t before = phase == 0 ? 1 : 0;  // elements the hop before lies back
    // The mean's score is at most 1 / sqrt(kBlendVariance) times the better
    // of the two timings' own: it is worth scoring only where that could
    // reach the threshold, and at every kTailEvery-th start for its tail.
    double least = 1e300;
    for (size_t band = 0; band < kBands; ++band) least = std::min(least, Threshold(band, 1));
    const double gate = least * std::sqrt(kBlendVariance) - 0.05;
    std::vector<float> mean(kCells);
    std::vector<Candidate> found;
    std::vector<double> cellBest(kCells, -1e300);
    std::vector<double> above(kBands * kCells, 0.0);
    for (uint32_t m = 0; m < allowed.size(); ++m) {
        const uint64_t start = firstStart + m;
        if (allowed[m] == 0 || start < last_.first + before) continue;
        const uint64_t k = start - before - last_.first;
        if (k >= last_.allowed.size() || last_.allowed[k] == 0) continue;
        const bool tail = start % kTailEvery == 0;
        if (!tail && std::max(bestZ[m], last_.bestZ[k]) < gate) continue;
        const float* a = &corr[static_cast<size_t>(m) * kCells];
        const float* b = &last_.corr[static_cast<size_t>(k) * kCells];
        for (int c = 0; c < kCells; ++c) mean[c] = 0.5f * (a[c] + b[c]);
        Candidate blend;
        ScoreBands(t, mean.data(), blend, tail ? &cellBest : nullptr, tail ? &above : nullptr,
                   kBlendVariance, 1);
        if (!blend.any || blend.z < 4.0) continue;
        blend.startHop = start * kPhases + phase;
        // Its strength: the better timing's, which holds more of the pass
        // than the mean where the pass lies nearer one timing.
        blend.corr = std::max(BandValue(a, blend), BandValue(b, blend));
        found.push_back(blend);
    }
    CountTail(1, cellBest, above);
    for (Candidate& blend : found)
        if (blend.z >= Threshold(blend.band, 1) &&
            HoldsStrength(t, blend.startHop / kPhases, blend))
            Offer(blend);
}

// Whether the pass's strength by correlation holds up against its strength
// by energy (a carrier, an interferer of other text); its energy into c.
bool ExpectedBeacon::HoldsStrength(const Timing& t, uint64_t first, Candidate& c) const {
    double power = 0;
    for (uint32_t k = 0; k < n_; ++k) {
        const size_t base = static_cast<size_t>((first + k) % window_) * kCells;
        for (int i = -c.half; i <= c.half + (c.pair ? 1 : 0); ++i)
            power += t.excess[base + c.cell + i];
    }
    c.power = power;
    const double response = Response(c.half, c.pair);
    const double byCorrelation = c.corr / gain_ / response;
    const double byEnergy = power / n_ / response;
    const double spread =
        3 * std::sqrt(Variance(c.half, c.pair) * (2 + 2 * std::max(byEnergy, 0.0)) / n_) / response;
    return byCorrelation >= kConsistency * (byEnergy - spread) && PatternExplains(t, first, c);
}

// A pass of the text keys both its tones: the mark energy rises where the
// text is black and the space energy where it is white, each by half the
// pass's strength. A strong keyed signal of other text in one tone of the
// pair (the pattern's white on its black, a tone spacing away) scores by
// the text's mean sign and by what the two texts' columns share, but leaves
// the other tone as noise. Each tone's contrast is fitted over the window's
// own elements (its energy = a + b s, a mean apart for each block of
// kContrastBlock elements, so a transmission ending within the window is
// not taken for the pattern) and must reach half the strength within
// kContrastDeviations of its own deviation (from the fit's residual, so an
// interferer's keying or a fading pass widens it).
bool ExpectedBeacon::PatternExplains(const Timing& t, uint64_t first, const Candidate& c) const {
    const double strength = c.corr / gain_;
    for (const float tone : {1.0f, -1.0f}) {  // mark energy, less the space energy
        double sxx = 0, sxy = 0, syy = 0, blocks = 0;
        for (uint32_t from = 0; from < n_; from += kContrastBlock) {
            const uint32_t to = std::min(n_, from + kContrastBlock);
            double sumS = 0, sumSS = 0, sumE = 0, sumEE = 0, sumSE = 0;
            for (uint32_t k = from; k < to; ++k) {
                const size_t base = static_cast<size_t>((first + k) % window_) * kCells;
                double e = 0;
                for (int i = -c.half; i <= c.half + (c.pair ? 1 : 0); ++i)
                    e += 0.5 * (t.diff[base + c.cell + i] + tone * t.excess[base + c.cell + i]);
                sumS += sign_[k];
                sumSS += static_cast<double>(sign_[k]) * sign_[k];
                sumE += e;
                sumEE += e * e;
                sumSE += sign_[k] * e;
            }
            const double count = to - from;
            sxx += sumSS - sumS * sumS / count;
            sxy += sumSE - sumS * sumE / count;
            syy += sumEE - sumE * sumE / count;
            blocks += 1;
        }
        if (sxx <= 0) continue;
        const double contrast = sxy / sxx;
        const double residual =
            std::max(syy - sxy * sxy / sxx, 0.0) / std::max(n_ - blocks - 1, 1.0);
        const double deviation = std::sqrt(residual / sxx);
        if (contrast < strength / 2 - kContrastDeviations * deviation) return false;
    }
    return true;
}

// The scores over 4 of a search, into its kind's tail, away from its best
// cell (a pass lifts the scores of every band that reaches it); returns the
// search's best score away from that cell, the noise's even where a
// beacon's pass lies in the window.
double ExpectedBeacon::CountTail(size_t kind, const std::vector<double>& cellBest,
                                 const std::vector<double>& above) {
    const auto top = std::max_element(cellBest.begin(), cellBest.end()) - cellBest.begin();
    double searchBest = -1e300;
    for (int c = 0; c < kCells; ++c)
        if (std::abs(c - top) > kBeaconCells + kHalfWidths.back())
            searchBest = std::max(searchBest, cellBest[c]);
    for (size_t band = 0; band < kBands; ++band)
        for (int c = 0; c < kCells; ++c)
            if (std::abs(c - top) > kBeaconCells + 2 * kHalfWidths.back())
                above4_[kind][band] += above[band * kCells + c];
    return searchBest;
}

void ExpectedBeacon::Correlate(const Timing& t, int64_t from, uint32_t firstAt,
                               const std::vector<uint8_t>& allowed, std::vector<float>& corr) {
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
        for (uint32_t m = 0; m < allowed.size(); ++m) {
            if (allowed[m] == 0) continue;
            const uint32_t at = firstAt + m;
            corr[static_cast<size_t>(m) * kCells + c] = fft_[2 * at] * scale;
            if (pair) corr[static_cast<size_t>(m) * kCells + c + 1] = -fft_[2 * at + 1] * scale;
        }
    }
}

void ExpectedBeacon::ScoreBands(const Timing& t, const float* corr, Candidate& best,
                                std::vector<double>* cellBest, std::vector<double>* above,
                                double passes, size_t kind) {
    // Running sums over the cells of C and of d's variance.
    std::array<double, kCells + 1> sumC{}, sumVar{};
    for (int c = 0; c < kCells; ++c) {
        sumC[c + 1] = sumC[c] + corr[c];
        sumVar[c + 1] = sumVar[c] + passes * std::max(2 + 2 * t.mean[c], 1.0);
    }
    for (size_t band = 0; band < kHalfWidths.size(); ++band) {
        const int h = kHalfWidths[band];
        const double cells = 2 * h + 1;
        const double factor = BandVariance(h) / cells;
        for (int c = h; c + h < kCells; ++c) {
            const double value = sumC[c + h + 1] - sumC[c - h];
            const double variance = (sumVar[c + h + 1] - sumVar[c - h]) * factor;
            const double z = value / std::sqrt(signSquares_ * variance);
            if (z > best.z) best = {0, c, h, band, z, value, 0, true};
            if (above == nullptr) continue;
            searched_[kind][band] += 1;
            if (z > 4.0) (*above)[band * kCells + c] += 1;
            (*cellBest)[c] = std::max((*cellBest)[c], z);
        }
    }
    // The pair of cells c and c + 1: a tone midway between them, which
    // either alone would hold only sinc(1 / 4)^2 of.
    const size_t band = kHalfWidths.size();
    const double factor = 1 + EnergyCorrelation(1);
    for (int c = 0; c + 1 < kCells; ++c) {
        const double value = sumC[c + 2] - sumC[c];
        const double variance = (sumVar[c + 2] - sumVar[c]) * factor;
        const double z = value / std::sqrt(signSquares_ * variance);
        if (z > best.z) best = {0, c, 0, band, z, value, 0, true, true};
        if (above == nullptr) continue;
        searched_[kind][band] += 1;
        if (z > 4.0) (*above)[band * kCells + c] += 1;
        (*cellBest)[c] = std::max((*cellBest)[c], z);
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
    const double energy = c.corr / gain_ / Response(c.half, c.pair);
    BeaconPass pass;
    pass.startS = ElementBank::HopStartS(c.startHop);
    pass.snrDb = 10 * std::log10(std::max(energy, 1e-6) / kEbN0PerSnr);
    pass.offsetHz = ElementBank::OffsetHz(c.cell) + (c.pair ? ElementBank::kCellHz / 2 : 0.0);
    pass.score = c.z;
    out_.push_back(pass);
    if (emitted_.size() == kKeptEmitted) emitted_.erase(emitted_.begin());
    emitted_.push_back(c.startHop);
}

// On a schedule each pass is also added to the one a period before at the
// same place in the schedule's window (the same cell, the same hop after
// the scheduled start): a beacon that keeps its schedule sums its
// correlation over two passes, 1.5 dB more. Both are passes where the sum
// passes the threshold, each pass's own score is within kPairSlack of the
// other's (a strong pass followed by noise is not a pair) and the newer
// holds its strength; the older is reported then if it was not already.
bool ExpectedBeacon::SchedulePlace(uint64_t startHop, int64_t& period, uint32_t& slot) const {
    const double t = ElementBank::HopStartS(startHop) - options_.scheduleOriginS;
    period = static_cast<int64_t>(std::floor((t + kScheduleEarlyS) / options_.periodS));
    const double x = t - static_cast<double>(period) * options_.periodS;
    if (x > kScheduleLateS) return false;
    slot = static_cast<uint32_t>(
        std::lround((x + kScheduleEarlyS) * kSampleRate / ElementBank::kHopSamples));
    return slot < kScheduleSlots;
}

void ExpectedBeacon::PairWithLast(const Timing& t, uint64_t first, uint64_t startHop,
                                  const float* corr) {
    int64_t period = 0;
    uint32_t slot = 0;
    if (!SchedulePlace(startHop, period, slot)) return;
    auto& slots = slots_[static_cast<size_t>(period & 1)];
    const auto& before = slots_[static_cast<size_t>((period - 1) & 1)];
    if (slots.empty()) slots.resize(kScheduleSlots);
    ScheduleSlot& mine = slots[slot];
    mine.period = period;
    mine.startHop = startHop;
    mine.corr.assign(corr, corr + kCells);
    if (before.empty() || before[slot].period != period - 1) return;
    const ScheduleSlot& last = before[slot];
    std::vector<float> sum(kCells);
    for (int c = 0; c < kCells; ++c) sum[c] = corr[c] + last.corr[c];
    Candidate pair;
    ScoreBands(t, sum.data(), pair, nullptr, nullptr, 2.0);
    if (!pair.any || pair.z < Threshold(pair.band)) return;
    const double now = BandScore(t, corr, pair), then = BandScore(t, last.corr.data(), pair);
    if (std::abs(now - then) > kPairSlack) return;
    // Each pass at the two's mean strength.
    pair.corr /= 2;
    pair.startHop = startHop;
    if (!HoldsStrength(t, first, pair)) return;
    Offer(pair);
    const uint64_t apart = static_cast<uint64_t>(n_ - 1) * kPhases;
    for (const uint64_t e : emitted_)
        if ((e > last.startHop ? e - last.startHop : last.startHop - e) <= apart) return;
    pair.startHop = last.startHop;
    Offer(pair);
}

// The correlation summed over the band of c.
double ExpectedBeacon::BandValue(const float* corr, const Candidate& c) const {
    double value = 0;
    for (int i = c.cell - c.half; i <= c.cell + c.half + (c.pair ? 1 : 0); ++i) value += corr[i];
    return value;
}

// The score of one pass in the band of c.
double ExpectedBeacon::BandScore(const Timing& t, const float* corr, const Candidate& c) const {
    double value = 0, variance = 0;
    const int last = c.cell + c.half + (c.pair ? 1 : 0);
    for (int i = c.cell - c.half; i <= last; ++i) {
        value += corr[i];
        variance += std::max(2 + 2 * t.mean[i], 1.0);
    }
    variance *= Variance(c.half, c.pair) / (last - (c.cell - c.half) + 1);
    return value / std::sqrt(signSquares_ * variance);
}

}  // namespace tarnwic
