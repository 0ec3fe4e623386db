#include "rx/element_likelihood.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwic {

double LogBesselI0(double z) {
    // From 30 on, the asymptotic form to its third term is within 3e-6 of the
    // series, and needs no exponential that would overflow.
    if (z < 30.0) return std::log(std::cyl_bessel_i(0.0, z));
    const double r = 1.0 / (8.0 * z);
    return z - 0.5 * std::log(2.0 * std::numbers::pi * z) + std::log1p(r * (1.0 + 4.5 * r));
}

std::span<const ReadCharacter> ReadElement(const MatchedElement& element,
                                           ElementLikelihood& likelihood, TextReader& reader) {
    return element.present ? reader.Push(likelihood.Llr(element)) : reader.Gap();
}

float ElementLikelihood::Llr(const MatchedElement& element) {
    constexpr uint32_t kAveraging = 128;
    const double mark = std::max(0.0f, element.mark);
    const double space = std::max(0.0f, element.space);
    if (count_ < kAveraging) ++count_;
    meanSum_ += (mark + space - meanSum_) / count_;
    signal_ = std::max(kLeast, meanSum_ - 2.0);
    const double llr = LogBesselI0(2.0 * std::sqrt(signal_ * mark)) -
                       LogBesselI0(2.0 * std::sqrt(signal_ * space));
    return static_cast<float>(llr);
}

}  // namespace tarnwic
