/*
 * Scales an element's two tone sums by a running mean of the noise energy, and derives a
 * signal-to-noise figure from slower means. Heard gates both paths: Learn skips an element mostly
 * over silence, and Element marks it absent. The silence words of the blocks it covers must be set
 * first, and Learn run before Element, or the first element has no noise unit.
 */
#include "rx/matched/element_meter.h"

#include <algorithm>
#include <cmath>

namespace tarnwic {

namespace {

// |X| / 2^17: the matched filter sums 2048 samples where the classic analysis
// windows 1024 with a Hann window scaled by 2^-15.
constexpr float kPeakScale = 1.0f / 131072.0f;
constexpr uint32_t kNoiseElements = 32;  // the noise energy's leaky mean
constexpr uint32_t kSnrElements = 64;
constexpr uint32_t kSnrNoiseElements = 256;

}  // namespace

// An element aligned to a block covers 32 sub-blocks, so 16 silent ones already fail it; an
// unaligned one covers 33 and passes with 16.
bool ElementMeter::Heard(int64_t start) const {
    const int64_t first = start / kSubBlockSamples;
    const int64_t last = (start + kBlockSamples - 1) / kSubBlockSamples;
    int64_t silent = 0;
    for (int64_t q = first; q <= last; ++q) {
        const uint32_t word = Silence(q / kSubBlocksPerElement);
        silent += (word >> (q % kSubBlocksPerElement)) & 1u;
    }
    return 2 * silent < last - first + 1;
}

void ElementMeter::Learn(int64_t start, std::complex<float> mark, std::complex<float> space,
                         float probe) {
    if (!Heard(start)) return;
    // A plain mean until the count reaches its cap, then each new probe weighs 1/32.
    noiseCount_ = std::min(noiseCount_ + 1, kNoiseElements);
    noise_ += (probe - noise_) / static_cast<float>(noiseCount_);
    // After RestartSnr the count is 1 here, so this element replaces the old signal mean outright.
    snrCount_ = std::min(snrCount_ + 1, kSnrElements);
    snrSignal_ += (std::norm(mark) + std::norm(space) - snrSignal_) / static_cast<float>(snrCount_);
    snrNoiseCount_ = std::min(snrNoiseCount_ + 1, kSnrNoiseElements);
    snrNoise_ += (probe - snrNoise_) / static_cast<float>(snrNoiseCount_);
}

MatchedElement ElementMeter::Element(int64_t start, std::complex<float> mark,
                                     std::complex<float> space, float offsetHz) const {
    MatchedElement e;
    e.start = start;
    e.markPeak = std::abs(mark) * kPeakScale;
    e.spacePeak = std::abs(space) * kPeakScale;
    e.mark = noise_ > 0.0f ? std::norm(mark) / noise_ : 0.0f;
    e.space = noise_ > 0.0f ? std::norm(space) / noise_ : 0.0f;
    if (noise_ > 0.0f) {
        const float unit = 1.0f / std::sqrt(noise_);
        e.markPhasor = mark * unit;
        e.spacePhasor = space * unit;
    }
    e.offsetHz = offsetHz;
    e.present = Heard(start) && start >= settledFrom_;
    return e;
}

float ElementMeter::SnrDb() const {
    if (snrCount_ == 0) return -40.0f;
    // A signal with no noise at all (straight from a file, or a loopback):
    // as strong as a figure goes.
    if (snrNoise_ <= 0.0f) return snrSignal_ > 0.0f ? 60.0f : -40.0f;
    // Noise alone gives a ratio of 2. A ratio of 66 leaves 64, over 640 is 0.1, or -10 dB.
    const float snr = (snrSignal_ / snrNoise_ - 2.0f) / kEbN0PerSnr;
    return std::clamp(10.0f * std::log10(std::max(snr, 1e-6f)), -40.0f, 60.0f);
}

}  // namespace tarnwic
