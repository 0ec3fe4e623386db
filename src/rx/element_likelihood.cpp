/*
 * Turns each element's mark and space energies into a log-likelihood ratio and passes it, or a
 * gap, to the text reader. With halfWindow below 0, Read does this at once through Llr; otherwise
 * elements wait in ring_ until Drain finds their window complete, and leave in order. Both paths
 * teach the same running means, so an element goes through one of them, once. Characters the
 * reader decides collect in out_, which the next Read or Flush overwrites.
 */
#include "rx/element_likelihood.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwic {
namespace {

// The cap on Branch::count: up to here the mean is a plain average, after it each new sum moves
// the mean by 1/128 of the difference.
constexpr uint32_t kAveraging = 128;
// A long-term A^2 below this is noise alone, or a signal too weak to have fades.
constexpr double kFadeFloor = 1.0;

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
    // At 3 the window spans seven elements, which still fits the eight slots of ring_; a wider one
    // would read slots already overwritten.
    options_.halfWindow = std::clamp(options_.halfWindow, -1, 3);
}

double ElementLikelihood::Branch::Signal() const {
    // A mean of 5 gives 3; noise alone, near 2, gives the floor, so the ratio never vanishes
    // altogether.
    return std::max(kLeast, meanSum - 2.0);
}

void ElementLikelihood::Branch::Learn(double sum) {
    if (count < kAveraging) ++count;
    meanSum += (sum - meanSum) / count;
}

double ElementLikelihood::SignalEnergy() const {
    double sum = 0;
    for (const Branch& b : branches_)
        if (b.count > 0) sum += b.Signal();
    return std::max(kLeast, sum);
}

bool ElementLikelihood::Energies(const MatchedElement& e, int b, double& mark, double& space) {
    if (!e.present) return false;
    // An element without branch energies counts as branch 0 alone, with its own mark and space.
    if (e.branchCount == 0) {
        if (b != 0) return false;
        mark = std::max(0.0f, e.mark);
        space = std::max(0.0f, e.space);
        return true;
    }
    if (b >= e.branchCount || !e.branches[b].present) return false;
    mark = std::max(0.0f, e.branches[b].mark);
    space = std::max(0.0f, e.branches[b].space);
    return true;
}

float ElementLikelihood::Llr(const MatchedElement& element) {
    double llr = 0;
    for (int b = 0; b < kBranches; ++b) {
        double mark = 0, space = 0;
        if (!Energies(element, b, mark, space)) continue;
        // Learning comes first, so even the first element has a mean to be judged by: its own sum.
        branches_[b].Learn(mark + space);
        const double signal = branches_[b].Signal();
        llr += LogBesselI0(2.0 * std::sqrt(signal * mark)) -
               LogBesselI0(2.0 * std::sqrt(signal * space));
    }
    return static_cast<float>(llr);
}

void ElementLikelihood::Take(std::span<const ReadCharacter> characters) {
    // Drain may call the reader several times per Read, so the results are appended; those beyond
    // the array's size are dropped.
    for (const ReadCharacter& c : characters)
        if (outCount_ < out_.size()) out_[outCount_++] = c;
}

std::span<const ReadCharacter> ElementLikelihood::Read(const MatchedElement& element,
                                                       TextReader& reader) {
    outCount_ = 0;
    if (options_.halfWindow < 0) {
        Take(element.present ? reader.Push(Llr(element)) : reader.Gap());
        return {out_.data(), outCount_};
    }
    ring_[next_ % kRing] = element;
    ++next_;
    Drain(reader, false);
    return {out_.data(), outCount_};
}

std::span<const ReadCharacter> ElementLikelihood::Flush(TextReader& reader) {
    outCount_ = 0;
    if (options_.halfWindow >= 0) Drain(reader, true);
    return {out_.data(), outCount_};
}

void ElementLikelihood::Drain(TextReader& reader, bool atEnd) {
    const auto half = static_cast<uint64_t>(options_.halfWindow);
    while (done_ < next_) {
        const MatchedElement& e = ring_[done_ % kRing];
        if (!e.present) {
            Take(reader.Gap());
            // Moving since_ past the gap keeps later windows from reaching back over it.
            since_ = ++done_;
            continue;
        }
        // The window: up to half elements either side, none across a gap.
        uint64_t last = done_;
        while (last < done_ + half && last + 1 < next_ && ring_[(last + 1) % kRing].present) ++last;
        // With half 2, element 10 waits until 12 has arrived; if 11 is a gap, it is complete as
        // soon as 11 is in.
        const bool complete = last == done_ + half || (last + 1 < next_);  // a gap ends it
        if (!complete && !atEnd) return;
        // The test keeps the unsigned subtraction from wrapping for the first elements of a
        // stream.
        const uint64_t first = std::max(since_, done_ >= half ? done_ - half : 0);

        double llr = 0, local = 0, longTerm = 0;
        for (int b = 0; b < kBranches; ++b) {
            double mark = 0, space = 0;
            if (!Energies(e, b, mark, space)) continue;
            Branch& branch = branches_[b];
            branch.Learn(mark + space);
            double sum = 0;
            uint32_t n = 0;
            for (uint64_t k = first; k <= last; ++k) {
                double m = 0, s = 0;
                // A neighbour may lack this branch, so n counts just those that heard it.
                if (Energies(ring_[k % kRing], b, m, s)) sum += m + s, ++n;
            }
            const double longSum = branch.meanSum;
            // With shrink 1, five sums totalling 20 and a long-term mean of 6 give 26 / 6 - 2,
            // about 2.33.
            const double signal = std::max(
                kLeast, (sum + options_.shrink * longSum) / (n + options_.shrink) - 2.0);
            // Neither shrunk nor floored at kLeast, so a deep fade can reach 0 when compared with
            // longTerm.
            local += std::max(0.0, sum / std::max(n, 1u) - 2.0);
            longTerm += branch.Signal();
            llr += LogBesselI0(2.0 * std::sqrt(signal * mark)) -
                   LogBesselI0(2.0 * std::sqrt(signal * space));
        }
        const bool faded = options_.fadeShare > 0.0f && longTerm >= kFadeFloor &&
                           local < options_.fadeShare * longTerm;
        Take(reader.Push(static_cast<float>(llr), faded));
        ++done_;
    }
}

}  // namespace tarnwic
