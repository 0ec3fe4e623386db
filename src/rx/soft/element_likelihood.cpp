#include "rx/soft/element_likelihood.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwic {
namespace {

constexpr uint32_t kAveraging = 128;
// The fading's depth and rate change slowly; measured over about 2 minutes.
constexpr uint32_t kFadeAveraging = 512;
// Elements either side of an element whose energies the adaptive estimate weighs.
constexpr int kAdaptiveHalfWindow = 2;
// A path fades when A^2 varies from element to element by more than this
// share of its square (Rayleigh fading: 1; a steady path: 0) ...
constexpr double kFadingDepth = 0.4;
// ... and the reader then weighs the log-likelihood ratios at this scale:
// computed at an A^2 estimated from a few elements they overstate the
// evidence (measured best on fading paths at 0.2 and 1 Hz, against 1 and
// 0.5), while the scale the reader measures from the always-white elements
// takes the spread of the fades for noise's.
constexpr float kFadingScale = 0.7f;
// The ratios from the gain predicted from the phasors around an element
// (GainPrediction) are the element's own, scale 1 (0.7 and 0.85 read a
// little worse at 0.2 Hz).
constexpr float kPredictedScale = 1.0f;
// Below this share of the long-term A^2 the signal is weak: faded or gone.
constexpr double kWeakShare = 0.25;
// A long-term A^2 below this is noise alone, or a signal too weak to have fades.
constexpr double kFadeFloor = 1.0;
// A branch that weak and steady is weighed at its long-term A^2, down to this:
// the few elements around an element would give noise alone a strength of
// its own fluctuations (at least kLeast), and its ratios would add noise to
// those of the branch that hears the signal.
constexpr double kLeastWeak = 0.02;

}  // namespace

double LogBesselI0(double z) {
    // From 30 on, the asymptotic form to its third term is within 3e-6 of the
    // series, and needs no exponential that would overflow.
    if (z < 30.0) return std::log(std::cyl_bessel_i(0.0, z));
    const double r = 1.0 / (8.0 * z);
    return z - 0.5 * std::log(2.0 * std::numbers::pi * z) + std::log1p(r * (1.0 + 4.5 * r));
}

std::span<const ReadCharacter> ReadElement(const MatchedElement& element,
                                           ElementLikelihood& likelihood, TextReader& reader) {
    return likelihood.Read(element, reader);
}

std::span<const ReadCharacter> FlushElements(ElementLikelihood& likelihood, TextReader& reader) {
    return likelihood.Flush(reader);
}

ElementLikelihood::ElementLikelihood(const LikelihoodOptions& options) : options_(options) {
    options_.halfWindow = std::clamp(options_.halfWindow, -1, 3);
}

int ElementLikelihood::HalfWindow() const {
    return options_.halfWindow < 0 ? kAdaptiveHalfWindow : options_.halfWindow;
}

int ElementLikelihood::Lookahead() const {
    return options_.coherent ? std::max(HalfWindow(), GainPrediction::kHalfWindow) : HalfWindow();
}

std::optional<double> ElementLikelihood::PredictedLlr(int branch, uint64_t first, uint64_t last,
                                                      bool weigh) {
    // The elements from kCentre before done_ to kHalfWindow after it, those
    // the branch heard.
    std::array<GainPrediction::Phasors, GainPrediction::kSpan> phasors{};
    std::array<const GainPrediction::Phasors*, GainPrediction::kSpan> window{};
    for (int i = 0; i < GainPrediction::kSpan; ++i) {
        const auto k = static_cast<int64_t>(done_) + i - GainPrediction::kCentre;
        if (k < static_cast<int64_t>(first) || k > static_cast<int64_t>(last)) continue;
        if (PhasorsOf(ring_[static_cast<uint64_t>(k) % kRing], branch, phasors[i]))
            window[i] = &phasors[i];
    }
    return branches_[branch].gain.Next(window, weigh);
}

bool ElementLikelihood::PhasorsOf(const MatchedElement& e, int b, GainPrediction::Phasors& out) {
    BranchEnergy branch;
    if (!BranchOf(e, b, branch)) return false;
    out = {branch.markPhasor, branch.spacePhasor};
    return std::norm(out.mark) + std::norm(out.space) > 0.0f;
}

double ElementLikelihood::Branch::Signal() const {
    return std::max(kLeast, meanSum - 2.0);
}

void ElementLikelihood::Branch::Learn(double sum) {
    if (count < kAveraging) ++count;
    meanSum += (sum - meanSum) / count;
    if (fadeCount < kFadeAveraging) ++fadeCount;
    const double w = 1.0 / fadeCount;
    meanLong += w * (sum - meanLong);
    meanSquare += w * (sum * sum - meanSquare);
    if (fadeCount > 1) meanLag += (sum * last - meanLag) / (fadeCount - 1);
    last = sum;
}

void ElementLikelihood::Branch::Fading(double& variance, double& correlation) const {
    variance = correlation = 0;
    // Not before the means span their whole length: while they still hold
    // the noise before a signal began, its start would look like a fade.
    if (fadeCount < kFadeAveraging) return;
    // E_mark + E_space = A^2 + 2 + e, where e has the variance 2 + 2 A^2 and
    // is independent from element to element: what the sums vary by beyond
    // that is A^2 changing, and only A^2 carries over to the next element.
    const double mean = meanLong;
    const double a2 = std::max(kLeast, mean - 2.0);
    variance = std::max(0.0, meanSquare - mean * mean - (2.0 + 2.0 * a2));
    const double lag = meanLag - mean * mean;
    if (variance > 0) correlation = std::clamp(lag / variance, 0.0, 0.98);
}

bool ElementLikelihood::Branch::Weak() const {
    return !Fades() && meanSum - 2.0 < kFadeFloor;
}

bool ElementLikelihood::Branch::Fades() const {
    double variance = 0, rho = 0;
    Fading(variance, rho);
    const double a2 = std::max(kLeast, meanLong - 2.0);
    return a2 >= kFadeFloor && variance > kFadingDepth * a2 * a2;
}

bool ElementLikelihood::Fades() const {
    return std::any_of(branches_.begin(), branches_.end(),
                       [](const Branch& b) { return b.Fades(); });
}

double ElementLikelihood::Adaptive(int b, uint64_t first, uint64_t last) const {
    const Branch& branch = branches_[b];
    const double a2 = branch.Signal();
    double variance = 0, rho = 0;
    branch.Fading(variance, rho);
    // On a steady path the long-term A^2 is the best there is.
    if (!branch.Fades() || rho <= 0) return a2;
    // The least-squares linear estimate of A^2 at element done_ from the
    // window's sums: their covariances variance x rho^lag, and the noise
    // of each (2 + 2 A^2) on the diagonal.
    constexpr int kMost = 2 * kAdaptiveHalfWindow + 1;
    std::array<double, kMost> lagOf{}, value{};
    int n = 0;
    for (uint64_t k = first; k <= last && n < kMost; ++k) {
        double m = 0, s = 0;
        if (!Energies(ring_[k % kRing], b, m, s)) continue;
        lagOf[n] = std::abs(static_cast<double>(k) - static_cast<double>(done_));
        value[n++] = m + s - branch.meanSum;
    }
    if (n == 0) return a2;
    std::array<std::array<double, kMost + 1>, kMost> m{};
    const double noise = 2.0 + 2.0 * a2;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            m[i][j] =
                variance * std::pow(rho, std::abs(lagOf[i] - lagOf[j])) + (i == j ? noise : 0);
        m[i][n] = variance * std::pow(rho, lagOf[i]);
    }
    // Gaussian elimination; the matrix is symmetric and positive definite.
    for (int c = 0; c < n; ++c) {
        for (int r = c + 1; r < n; ++r) {
            const double f = m[r][c] / m[c][c];
            for (int k = c; k <= n; ++k) m[r][k] -= f * m[c][k];
        }
    }
    double estimate = a2;
    std::array<double, kMost> w{};
    for (int r = n - 1; r >= 0; --r) {
        double x = m[r][n];
        for (int k = r + 1; k < n; ++k) x -= m[r][k] * w[k];
        w[r] = x / m[r][r];
        estimate += w[r] * value[r];
    }
    return std::max(kLeast, estimate);
}

double ElementLikelihood::SignalEnergy() const {
    double sum = 0;
    for (const Branch& b : branches_)
        if (b.count > 0) sum += b.Signal();
    return std::max(kLeast, sum);
}

bool ElementLikelihood::BranchOf(const MatchedElement& e, int b, BranchEnergy& out) {
    if (!e.present) return false;
    if (e.branchCount == 0) {
        if (b != 0) return false;
        out = {e.mark,    e.space,  true,         e.markPhasor, e.spacePhasor,
               e.bandLlr, e.banded, e.bandEnergy, e.bandMark};
        return true;
    }
    if (b >= e.branchCount || !e.branches[b].present) return false;
    out = e.branches[b];
    return true;
}

bool ElementLikelihood::Banded(const MatchedElement& e, int b) {
    BranchEnergy branch;
    return BranchOf(e, b, branch) && branch.banded;
}

bool ElementLikelihood::Energies(const MatchedElement& e, int b, double& mark, double& space) {
    BranchEnergy branch;
    if (!BranchOf(e, b, branch)) return false;
    mark = std::max(0.0f, branch.mark);
    space = std::max(0.0f, branch.space);
    return true;
}

float ElementLikelihood::Llr(const MatchedElement& element) {
    double llr = 0;
    for (int b = 0; b < kBranches; ++b) {
        double mark = 0, space = 0;
        if (!Energies(element, b, mark, space)) continue;
        branches_[b].Learn(mark + space);
        const double signal = branches_[b].Signal();
        llr += LogBesselI0(2.0 * std::sqrt(signal * mark)) -
               LogBesselI0(2.0 * std::sqrt(signal * space));
    }
    return static_cast<float>(llr);
}

void ElementLikelihood::Take(std::span<const ReadCharacter> characters) {
    for (const ReadCharacter& c : characters)
        if (outCount_ < out_.size()) out_[outCount_++] = c;
}

std::span<const ReadCharacter> ElementLikelihood::Read(const MatchedElement& element,
                                                       TextReader& reader) {
    outCount_ = 0;
    ring_[next_ % kRing] = element;
    ++next_;
    Drain(reader, false);
    return {out_.data(), outCount_};
}

std::span<const ReadCharacter> ElementLikelihood::Flush(TextReader& reader) {
    outCount_ = 0;
    Drain(reader, true);
    return {out_.data(), outCount_};
}

void ElementLikelihood::Drain(TextReader& reader, bool atEnd) {
    const auto half = static_cast<uint64_t>(HalfWindow());
    const auto ahead = static_cast<uint64_t>(Lookahead());
    while (done_ < next_) {
        const MatchedElement& e = ring_[done_ % kRing];
        if (!e.present) {
            Take(reader.Gap());
            since_ = ++done_;
            continue;
        }
        // The window: up to `ahead` elements either side, none across a gap;
        // the strength around the element takes `half` of them.
        uint64_t wideLast = done_;
        while (wideLast < done_ + ahead && wideLast + 1 < next_ &&
               ring_[(wideLast + 1) % kRing].present)
            ++wideLast;
        const bool complete = wideLast == done_ + ahead || (wideLast + 1 < next_);  // a gap ends it
        if (!complete && !atEnd) return;
        const uint64_t wideFirst = std::max(since_, done_ >= ahead ? done_ - ahead : 0);
        const uint64_t first = std::max(wideFirst, done_ >= half ? done_ - half : 0);
        const uint64_t last = std::min(wideLast, done_ + half);

        // Each branch's ratio from the gain its phasors predict, where they
        // do and the branch fades.
        std::array<std::optional<double>, kBranches> predictedLlr{};
        if (options_.coherent) {
            const uint64_t back = GainPrediction::kCentre;
            const uint64_t from = std::max(since_, done_ >= back ? done_ - back : 0);
            for (int b = 0; b < std::max<int>(1, e.branchCount); ++b)
                predictedLlr[b] =
                    PredictedLlr(b, from, wideLast, branches_[b].Fades() && !Banded(e, b));
        }
        const Weighed weighed = Weigh(e, first, last, predictedLlr);
        const double llr = weighed.llr, local = weighed.local, longTerm = weighed.longTerm;
        const bool faded = options_.fadeShare > 0.0f && longTerm >= kFadeFloor &&
                           local < options_.fadeShare * longTerm;
        // A signal far below its usual strength for longer than a fade lasts
        // has gone (the end of a transmission): the reader measures the
        // scale again, which the stronger signal before bounds.
        const bool weak = longTerm >= kFadeFloor && local < kWeakShare * longTerm;
        weakRun_ = weak ? weakRun_ + 1 : 0;
        const float fadingScale = options_.fadingScale > 0.0f ? options_.fadingScale
                                  : weighed.predicted         ? kPredictedScale
                                                              : kFadingScale;
        reader.UseScale(Fades() && weakRun_ < TextReader::kLongestFade ? fadingScale : 0.0f);
        lastElement_ = e;
        lastLlr_ = static_cast<float>(llr);
        Take(reader.Push(static_cast<float>(llr), faded));
        ++done_;
    }
}

ElementLikelihood::Weighed ElementLikelihood::Weigh(
    const MatchedElement& e, uint64_t first, uint64_t last,
    const std::array<std::optional<double>, kBranches>& predictedLlr) {
    const bool adaptive = options_.halfWindow < 0;
    Weighed out;
    lastSignal_ = 0;
    for (int b = 0; b < kBranches; ++b) {
        double mark = 0, space = 0;
        if (!Energies(e, b, mark, space)) continue;
        Branch& branch = branches_[b];
        branch.Learn(mark + space);
        double sum = 0;
        uint32_t n = 0;
        for (uint64_t k = first; k <= last; ++k) {
            double m = 0, s = 0;
            if (Energies(ring_[k % kRing], b, m, s)) sum += m + s, ++n;
        }
        const double longSum = branch.meanSum;
        const double signal =
            adaptive ? Adaptive(b, first, last)
            : branch.Weak()
                ? std::max(kLeastWeak, longSum - 2.0)
                : std::max(kLeast, (sum + options_.shrink * longSum) / (n + options_.shrink) - 2.0);
        lastSignal_ += signal;
        out.local += std::max(0.0, sum / std::max(n, 1u) - 2.0);
        out.longTerm += branch.Signal();
        BranchEnergy band;
        if (BranchOf(e, b, band) && band.banded) {
            // A spread path: the band's ratio is the element's own.
            out.llr += band.bandLlr;
            out.predicted = true;
        } else if (predictedLlr[b]) {
            out.llr += *predictedLlr[b];
            out.predicted = true;
        } else {
            out.llr += LogBesselI0(2.0 * std::sqrt(signal * mark)) -
                       LogBesselI0(2.0 * std::sqrt(signal * space));
        }
    }
    return out;
}

}  // namespace tarnwic
