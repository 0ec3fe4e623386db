#include "rx/clean/channel_cleaner.h"

#include <algorithm>
#include <cstdlib>

#include "rx/dsp/float_lanes.h"
#include "core/mode.h"

namespace tarnwic {

namespace {

constexpr int kQuietest = 1;                   // a silent sub-block holds nothing beyond +-1
constexpr uint32_t kSmooth = 8;                // samples in the crash detector's power
constexpr double kThreshold = 10.0;            // 10 dB over the reference
constexpr uint32_t kBefore = 16;               // samples blanked before a crash is seen ...
constexpr uint32_t kAfter = 64;                // ... and after it has fallen back
constexpr uint32_t kLongest = 320;             // 40 ms blanked in a row: a louder input
constexpr float kLevelWeight = 1.0f / 256.0f;  // per sub-block: about 2 s
constexpr uint32_t kFewestForLevel = kSubBlockSamples / 2;

}  // namespace

std::span<const float, kBlockSamples> ChannelCleaner::Clean(
    std::span<const int16_t, kBlockSamples> block) {
    silent_ = 0;
    for (uint32_t j = 0; j < kSubBlocksPerElement; ++j) {
        const int16_t* x = block.data() + j * kSubBlockSamples;
        int loudest = 0;
        for (uint32_t i = 0; i < kSubBlockSamples; ++i) loudest = std::max(loudest, std::abs(x[i]));
        if (loudest <= kQuietest) silent_ |= 1u << j;
    }
    for (uint32_t n = 0; n < kBlockSamples; ++n) out_[n] = block[n];

    if (level_ <= 0.0f && silent_ != ~0u) {
        // The first sound: the reference starts at the median sub-block's power.
        std::array<float, kSubBlocksPerElement> powers{};
        uint32_t count = 0;
        for (uint32_t j = 0; j < kSubBlocksPerElement; ++j) {
            if (silent_ & (1u << j)) continue;
            float sum = 0;
            for (uint32_t i = 0; i < kSubBlockSamples; ++i) {
                const float v = out_[j * kSubBlockSamples + i];
                sum += v * v;
            }
            powers[count++] = sum / kSubBlockSamples;
        }
        std::nth_element(powers.begin(), powers.begin() + count / 2, powers.begin() + count);
        level_ = std::max(powers[count / 2], 1.0f);
    }
    if (level_ > 0.0f) Blank(block);
    if (carriers_.Count() > 0) {
        carriers_.Cancel(out_, level_, silent_);
        if (blanked_ > 0)
            for (uint32_t n = 0; n < kBlockSamples; ++n)
                if (cut_[n]) out_[n] = 0.0f;
    }

    for (uint32_t j = 0; j < kSubBlocksPerElement; ++j) {
        if (silent_ & (1u << j)) continue;
        // Four lanes of sums, the blanked samples counting nothing.
        FloatLanes sums{};
        uint32_t kept = kSubBlockSamples;
        const float* x = out_.data() + j * kSubBlockSamples;
        for (uint32_t i = 0; i < kSubBlockSamples; i += 4) {
            const FloatLanes v = LoadLanes(x + i);
            sums += v * v;
        }
        if (blanked_ > 0) {
            for (uint32_t i = 0; i < kSubBlockSamples; ++i) kept -= cut_[j * kSubBlockSamples + i];
        }
        const float sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        if (kept >= kFewestForLevel) level_ += kLevelWeight * (sum / kept - level_);
    }
    return out_;
}

bool ChannelCleaner::NothingToBlank(std::span<const int16_t, kBlockSamples> block) const {
    if (hang_ > 0 || run_ > 0) return false;
    // Every sum of kSmooth squares in a row, the last block's tail first,
    // against the limit with a margin for the float sums' rounding.
    // Padded with zeros past the end, for whole lanes.
    constexpr uint32_t kCount = kSmooth + kBlockSamples + 8;
    std::array<float, kCount> squares{};
    for (uint32_t k = 0; k < kSmooth; ++k) squares[k] = tail_[k];
    for (uint32_t n = 0; n < kBlockSamples; ++n) {
        const auto v = static_cast<float>(block[n]);
        squares[kSmooth + n] = v * v;
    }
    // Sums of two and four in a row, each pass's sums independent of one another.
    std::array<float, kCount> two, four;
    for (uint32_t i = 0; i + 4 < kCount; i += 4)
        StoreLanes(two.data() + i,
                   LoadLanes(squares.data() + i) + LoadLanes(squares.data() + i + 1));
    for (uint32_t i = 0; i + 8 < kCount; i += 4)
        StoreLanes(four.data() + i, LoadLanes(two.data() + i) + LoadLanes(two.data() + i + 2));
    const auto limit = static_cast<float>(0.99 * kThreshold * level_ * kSmooth);
    const FloatLanes limits{limit, limit, limit, limit};
    IntLanes over{};
    // The window ending with sample n holds squares n + 1 .. n + 8.
    for (uint32_t n = 0; n < kBlockSamples; n += 4)
        over |= LoadLanes(four.data() + n + 1) + LoadLanes(four.data() + n + 5) > limits;
    return (over[0] | over[1] | over[2] | over[3]) == 0;
}

void ChannelCleaner::Blank(std::span<const int16_t, kBlockSamples> block) {
    cut_.fill(false);
    blanked_ = 0;
    if (NothingToBlank(block)) {
        // As the loop below leaves it when nothing goes over: the tail of
        // squares where sample n's lies in slot n mod 8.
        for (uint32_t k = 0; k < kSmooth; ++k) {
            const auto v = static_cast<float>(block[kBlockSamples - kSmooth + k]);
            tail_[k] = v * v;
        }
        runPower_ = 0.0;
        return;
    }
    std::array<float, kSmooth> squares = tail_;
    double sum = 0;
    for (float s : squares) sum += s;
    const double limit = kThreshold * level_ * kSmooth;
    uint32_t marked = 0;  // samples before this are marked already where they should be
    for (uint32_t n = 0; n < kBlockSamples; ++n) {
        const float v = block[n];
        const float square = v * v;
        sum += square - squares[n % kSmooth];
        squares[n % kSmooth] = square;
        bool over = sum > limit;
        const bool blanking = over || hang_ > 0;
        run_ = blanking ? run_ + 1 : 0;
        runPower_ = blanking ? runPower_ + square : 0.0;
        if (run_ > kLongest) {
            // Not a crash: the input got louder, to the level it has held since.
            level_ = static_cast<float>(runPower_ / run_);
            run_ = 0;
            runPower_ = 0;
            hang_ = 0;
            over = false;
        }
        if (over) {
            for (uint32_t k = std::max(marked, n >= kBefore + kSmooth ? n - kBefore - kSmooth : 0u);
                 k <= n; ++k)
                cut_[k] = true;
            marked = n + 1;
            hang_ = kAfter;
        } else if (hang_ > 0) {
            cut_[n] = true;
            marked = n + 1;
            --hang_;
        }
    }
    tail_ = squares;  // 2048 is a multiple of 8: the ring lines up again
    for (uint32_t n = 0; n < kBlockSamples; ++n) {
        if (!cut_[n]) continue;
        out_[n] = 0.0f;
        ++blanked_;
    }
}

}  // namespace tarnwic
