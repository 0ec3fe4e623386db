// Soft element values of a Hell text as a noncoherent two-tone receiver with
// perfect element timing would give them, in white Gaussian noise.
//
// Each element is one tone for one element time. The receiver measures the
// energy in the mark and the space filter, |a + n|^2 for the tone sent and
// |n|^2 for the other, with n complex Gaussian noise; energies are in units of
// the noise density N0, so the tone sent has a^2 = Eb/N0. For a signal to
// noise ratio S in 2500 Hz, Eb/N0 = S + 28.1 dB (an element is 256 ms).
// Deciding each element on its own by the larger energy is wrong with
// probability 1/2 exp(-Eb/2N0).
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/hell_font.h"
#include "support/text_elements.h"

namespace tarnwic::testing {

// Which soft value the receiver hands on for an element.
enum class SoftForm {
    EnergyDifference,  // Em - Es
    EnergyRatio,       // (Em - Es) / (Em + Es)
    LogLikelihood,     // the exact log-likelihood ratio of mark against space
};

struct Energies {
    double mark;
    double space;
};

class ElementChannel {
  public:
    ElementChannel(double snrDb2500, uint32_t seed);
    Energies Receive(uint8_t element);
    float Soft(uint8_t element, SoftForm form);
    double EbN0() const { return ebN0_; }

  private:
    double Gaussian();  // unit variance, Box-Muller over mt19937
    std::mt19937 rng_;
    double ebN0_;
    bool haveSpare_ = false;
    double spare_ = 0.0;
};

// The text to read, with white columns before and after as a station sends
// while idle, cut to start at `startElement` of that stream.
struct SoftStream {
    std::vector<float> soft;
    std::vector<uint8_t> elements;  // what was sent, for each soft value
    uint64_t elementErrors = 0;     // soft values of the wrong sign
};

struct StreamShape {
    uint32_t leadColumns = 8;      // white columns before the text
    uint32_t tailColumns = 16;     // and after it
    uint32_t startElement = 0;     // elements of the lead dropped
    double slipProbability = 0.0;  // per element: one element added or lost
};

namespace detail {

// log I0(z), I0 the modified Bessel function of order 0.
inline double LogBesselI0(double z) {
    if (z < 500.0) return std::log(std::cyl_bessel_i(0.0, z));
    return z - 0.5 * std::log(2.0 * std::numbers::pi * z);
}

}  // namespace detail

inline double EbN0FromSnr2500(double snrDb) {
    return std::pow(10.0, (snrDb + 28.1) / 10.0);
}

inline ElementChannel::ElementChannel(double snrDb2500, uint32_t seed)
    : rng_(seed), ebN0_(EbN0FromSnr2500(snrDb2500)) {}

inline double ElementChannel::Gaussian() {
    if (haveSpare_) {
        haveSpare_ = false;
        return spare_;
    }
    // Uniform on (0, 1), never 0.
    const double u1 = (rng_() + 0.5) / 4294967296.0;
    const double u2 = (rng_() + 0.5) / 4294967296.0;
    const double r = std::sqrt(-2.0 * std::log(u1));
    spare_ = r * std::sin(2.0 * std::numbers::pi * u2);
    haveSpare_ = true;
    return r * std::cos(2.0 * std::numbers::pi * u2);
}

inline Energies ElementChannel::Receive(uint8_t element) {
    // Complex noise of unit energy on average; the tone's phase does not
    // matter to an energy, so it is taken real.
    const double k = std::sqrt(0.5);
    const double a = std::sqrt(ebN0_);
    auto energy = [&](bool tone) {
        const double re = (tone ? a : 0.0) + k * Gaussian();
        const double im = k * Gaussian();
        return re * re + im * im;
    };
    const double mark = energy(element != 0);
    const double space = energy(element == 0);
    return {mark, space};
}

inline float ElementChannel::Soft(uint8_t element, SoftForm form) {
    const Energies e = Receive(element);
    switch (form) {
        case SoftForm::EnergyDifference:
            return static_cast<float>(e.mark - e.space);
        case SoftForm::EnergyRatio:
            return static_cast<float>((e.mark - e.space) / (e.mark + e.space));
        case SoftForm::LogLikelihood:
            return static_cast<float>(detail::LogBesselI0(2.0 * std::sqrt(ebN0_ * e.mark)) -
                                      detail::LogBesselI0(2.0 * std::sqrt(ebN0_ * e.space)));
    }
    return 0.0f;
}

inline SoftStream MakeSoftStream(std::string_view text, double snrDb2500, uint32_t seed,
                                 SoftForm form = SoftForm::EnergyDifference,
                                 StreamShape shape = {}) {
    std::vector<uint8_t> sent(shape.leadColumns * kElementsPerColumn, 0);
    const auto body = TextElements(text);
    sent.insert(sent.end(), body.begin(), body.end());
    sent.insert(sent.end(), shape.tailColumns * kElementsPerColumn, 0);

    ElementChannel channel(snrDb2500, seed);
    std::mt19937 slips(seed ^ 0x5eed5u);
    auto uniform = [](std::mt19937& rng) { return (rng() + 0.5) / 4294967296.0; };
    SoftStream out;
    for (size_t i = shape.startElement; i < sent.size(); ++i) {
        if (shape.slipProbability > 0.0 && uniform(slips) < shape.slipProbability) {
            if (uniform(slips) < 0.5) continue;  // an element lost
            out.elements.push_back(sent[i]);     // an element read twice
            out.soft.push_back(channel.Soft(sent[i], form));
        }
        const float s = channel.Soft(sent[i], form);
        out.elements.push_back(sent[i]);
        out.soft.push_back(s);
        if ((s > 0.0f) != (sent[i] != 0)) ++out.elementErrors;
    }
    return out;
}

// What a reader should give for such a stream: a space for each whole idle
// column, the text, a space for each idle column after it.
inline std::string TextWithIdle(std::string_view text, const StreamShape& shape) {
    const uint32_t lead = shape.leadColumns * kElementsPerColumn;
    const uint32_t leadSpaces = shape.startElement < lead ? (lead - shape.startElement) / 6 : 0;
    return std::string(leadSpaces, ' ') + std::string(text) + std::string(shape.tailColumns, ' ');
}

// Random callsign-like text: words of letters and digits, single spaces.
inline std::string RandomCallsignText(size_t length, uint32_t seed) {
    static constexpr std::string_view kSigns = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() + 1 < length) {
        if (!text.empty()) text += ' ';
        for (auto n = 3 + rng() % 5; n > 0 && text.size() < length; --n)
            text += kSigns[rng() % kSigns.size()];
    }
    return text;
}

}  // namespace tarnwic::testing
