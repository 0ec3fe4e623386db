/*
 * Turns real samples into complex products at baseband for two tones at a shifting offset, and
 * sums them per sub-block. Mix builds the mixer tables for the block's offset, then takes the
 * sub-blocks in order through MixSubBlock, which fills the rings of products and sums that
 * SumsOver reads later. Samples therefore keep the offset they were mixed at. Blocks must come in
 * stream order, since the oscillator carries its phase from one to the next.
 */
#include "rx/matched/tone_mixer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwic {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kRate = kSampleRate;
constexpr double kProbeShiftHz = -125.0;  // 875 Hz, from the mark products
constexpr double kSurveyBinHz = kBinHz;   // the carrier survey's bins

// Sum of count consecutive ring entries from slot first, as two plain runs.
float RingSum(const float* ring, uint32_t mask, uint32_t first, uint32_t count) {
    const uint32_t size = mask + 1;
    // The first run stops at the ring's end and the rest starts again at slot 0: with 64 slots,
    // first 60 and count 10 it takes 4, then 6. This needs first below the size and count no more
    // than it.
    const uint32_t firstRun = std::min(count, size - first);
    float a = 0, b = 0, c = 0, d = 0;  // four partial sums keep the adds independent
    auto run = [&](const float* p, uint32_t n) {
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            a += p[i];
            b += p[i + 1];
            c += p[i + 2];
            d += p[i + 3];
        }
        for (; i < n; ++i) a += p[i];
    };
    run(ring + first, firstRun);
    run(ring, count - firstRun);
    return (a + b) + (c + d);
}

// The sum of one sub-block's products.
float SubBlockSum(const float* products) {
    return RingSum(products, kSubBlockSamples - 1, 0, kSubBlockSamples);
}

}  // namespace

std::array<std::complex<double>, kSubBlockSamples> SubBlockTone(float hz) {
    std::array<std::complex<double>, kSubBlockSamples> tone{};
    for (uint32_t i = 0; i < kSubBlockSamples; ++i)
        tone[i] = std::polar(1.0, -kTwoPi * hz * i / kRate);
    return tone;
}

ToneMixer::ToneMixer() : markTone_(SubBlockTone(kMarkHz)), spaceTone_(SubBlockTone(kSpaceHz)) {
    for (uint32_t i = 0; i < kSubBlockSamples; ++i) {
        // 125 Hz makes exactly one cycle in 64 samples, so one table, indexed by the place within
        // a sub-block, fits them all in phase.
        const double angle = kTwoPi * -kProbeShiftHz * i / kRate;
        probeRe_[i] = static_cast<float>(std::cos(angle));
        probeIm_[i] = static_cast<float>(std::sin(angle));
    }
}

void ToneMixer::SetMixers(double step) {
    // Each sub-block starts at a multiple of 64 samples, where both tones are
    // back at phase 0; the offset's phase is carried by the oscillator.
    const std::complex<double> turn = std::polar(1.0, -step);
    // Starts from 1 for every block, so the rounding of the running product builds up over 64
    // turns at most.
    std::complex<double> shift = 1.0;
    for (uint32_t i = 0; i < kSubBlockSamples; ++i) {
        const std::complex<double> mark = markTone_[i] * shift;
        const std::complex<double> space = spaceTone_[i] * shift;
        markMixRe_[i] = static_cast<float>(mark.real());
        markMixIm_[i] = static_cast<float>(mark.imag());
        spaceMixRe_[i] = static_cast<float>(space.real());
        spaceMixIm_[i] = static_cast<float>(space.imag());
        shift *= turn;
    }
}

void ToneMixer::MixSubBlock(const float* x, int64_t start, uint32_t j, double step) {
    // cr + j ci is exp(-j phase) at the sub-block's first sample, so it must be taken before the
    // phase is moved on. The remainder keeps the phase within pi of zero, where a long run costs
    // it no precision.
    const float cr = static_cast<float>(std::cos(oscillator_));
    const float ci = static_cast<float>(-std::sin(oscillator_));
    oscillator_ = std::remainder(oscillator_ + step * kSubBlockSamples, kTwoPi);

    // The start is a multiple of 64 and so is the ring's length, so these 64 slots never wrap and
    // plain pointers will do.
    const uint32_t base = static_cast<uint32_t>(start + j * kSubBlockSamples) & kHistoryMask;
    float* mr = markRe_.data() + base;
    float* mi = markIm_.data() + base;
    float* sr = spaceRe_.data() + base;
    float* si = spaceIm_.data() + base;
    for (uint32_t i = 0; i < kSubBlockSamples; ++i) {
        const float v = x[i];
        mr[i] = v * (cr * markMixRe_[i] - ci * markMixIm_[i]);
        mi[i] = v * (cr * markMixIm_[i] + ci * markMixRe_[i]);
        sr[i] = v * (cr * spaceMixRe_[i] - ci * spaceMixIm_[i]);
        si[i] = v * (cr * spaceMixIm_[i] + ci * spaceMixRe_[i]);
    }
    std::array<float, kSubBlockSamples> turnedRe, turnedIm;
    for (uint32_t i = 0; i < kSubBlockSamples; ++i) {
        turnedRe[i] = mr[i] * probeRe_[i] - mi[i] * probeIm_[i];
        turnedIm[i] = mr[i] * probeIm_[i] + mi[i] * probeRe_[i];
    }
    mark_[j] = {SubBlockSum(mr), SubBlockSum(mi)};
    space_[j] = {SubBlockSum(sr), SubBlockSum(si)};
    const uint64_t slot = (static_cast<uint64_t>(start / kSubBlockSamples) + j) % kRecentSubBlocks;
    markSums_[slot] = mark_[j];
    spaceSums_[slot] = space_[j];
    // Only the probe's sums are kept; SumsOver turns the stored mark products again for its
    // partial ends.
    probeSums_[slot] = {SubBlockSum(turnedRe.data()), SubBlockSum(turnedIm.data())};
}

void ToneMixer::Mix(std::span<const float, kBlockSamples> block, int64_t start, float offsetHz,
                    double relativeHz) {
    const double step = kTwoPi * offsetHz / kRate;
    SetMixers(step);
    // The referred sums are turned back by relativeHz at each sub-block's
    // middle (a phase common to the block does not change its spectrum).
    const double backStep = kTwoPi * relativeHz * kSubBlockSamples / kRate;
    // The turn is positive, so the referred sums read as if mixed at offsetHz - relativeHz. At
    // 12.5 Hz they turn 0.1 cycle a sub-block, the first by 0.05.
    const std::complex<float> backTurn{std::polar(1.0, backStep)};
    std::complex<float> back{std::polar(1.0, backStep / 2)};
    // The survey's centre follows the offset a bin at a time, with a quarter
    // bin's hysteresis so that it does not flit between two.
    if (std::abs(offsetHz - surveyBin_ * kSurveyBinHz) > 0.75 * kSurveyBinHz)
        surveyBin_ = static_cast<int>(std::lround(offsetHz / kSurveyBinHz));
    // What is left is at most 0.75 bin. From bin 0 an offset of 3 Hz, past 2.93, moves to bin 1,
    // and it must fall below 0.98 Hz to go back.
    const double surveyStep =
        kTwoPi * (offsetHz - surveyBin_ * kSurveyBinHz) * kSubBlockSamples / kRate;
    const std::complex<float> surveyTurn{std::polar(1.0, surveyStep)};
    std::complex<float> survey{std::polar(1.0, surveyStep / 2)};
    for (uint32_t j = 0; j < kSubBlocksPerElement; ++j) {
        MixSubBlock(block.data() + j * kSubBlockSamples, start, j, step);
        referredMark_[j] = mark_[j] * back;
        referredSpace_[j] = space_[j] * back;
        back *= backTurn;
        surveyMark_[j] = mark_[j] * survey;
        surveySpace_[j] = space_[j] * survey;
        survey *= surveyTurn;
    }
}

ToneMixer::Sums ToneMixer::SumsOver(int64_t from, int64_t to) const {
    Sums sums{};
    // Sample by sample over [a, b), within one sub-block.
    const auto samples = [&](int64_t a, int64_t b) {
        for (int64_t n = a; n < b; ++n) {
            const uint32_t k = static_cast<uint32_t>(n) & kHistoryMask;
            const uint32_t t = k & (kSubBlockSamples - 1);
            sums.mark += std::complex<float>{markRe_[k], markIm_[k]};
            sums.space += std::complex<float>{spaceRe_[k], spaceIm_[k]};
            sums.probe += std::complex<float>{markRe_[k] * probeRe_[t] - markIm_[k] * probeIm_[t],
                                              markRe_[k] * probeIm_[t] + markIm_[k] * probeRe_[t]};
        }
    };
    constexpr auto kSub = static_cast<int64_t>(kSubBlockSamples);
    const int64_t firstWhole = (from + kSub - 1) / kSub;
    const int64_t endWhole = to / kSub;
    // From 100 to 2148 this takes 28 samples, the loop 31 whole sub-blocks and the tail 36, 2048
    // in all. The minimum holds the head to the range when it ends before the next sub-block
    // starts.
    samples(from, std::min(firstWhole * kSub, to));
    for (int64_t q = firstWhole; q < endWhole; ++q) {
        const uint64_t slot = static_cast<uint64_t>(q) % kRecentSubBlocks;
        sums.mark += markSums_[slot];
        sums.space += spaceSums_[slot];
        sums.probe += probeSums_[slot];
    }
    // From 70 to 100 no boundary is crossed (firstWhole 2, endWhole 1) and the head has taken
    // everything; a tail from 64 would count those samples twice.
    if (endWhole >= firstWhole) samples(endWhole * kSub, to);
    return sums;
}

}  // namespace tarnwic
