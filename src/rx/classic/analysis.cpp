#include "rx/classic/analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "rx/dsp/float_lanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwic {

namespace {

// The value this program uses for 2 pi in the window and the transform.
constexpr double kTwoPi = 6.2831852;
// Folded into the window so that a full-scale sample counts as about 1.0.
constexpr double kInputScale = 1.0 / 32768.0;
constexpr int kOverloadLimit = 32500;

using ShortLanes = int16_t __attribute__((vector_size(8)));

// The twiddle factors of one pass of the transform, whose butterflies span
// mmax floats, by a trigonometric recurrence in single precision: wr, wi
// for the pass's first butterfly of each group, Step() for the next.
struct TwiddleRecurrence {
    explicit TwiddleRecurrence(uint32_t mmax) {
        const float theta = static_cast<float>(kTwoPi / mmax);
        const float half = static_cast<float>(std::sin(0.5 * theta));
        wpr = -2.0f * half * half;
        wpi = static_cast<float>(std::sin(static_cast<double>(theta)));
    }
    void Step() {
        const float previous = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + previous * wpi + wi;
    }
    float wr = 1.0f;
    float wi = 0.0f;
    float wpr = 0.0f;
    float wpi = 0.0f;
};

// What the transform of kFftSize values needs besides the data, made once:
// where each value goes in the bit-reversed order, and the twiddle factors
// of the passes whose butterflies span 2 to 512 values, as the recurrence
// rounds them, laid out for two butterflies in one set of lanes. The pass
// spanning `half` values starts at float 2 (half - 2) of each table, which
// holds, for its butterflies j and j + 1, (wr_j, wr_j, wr_j+1, wr_j+1) and
// (-wi_j, wi_j, -wi_j+1, wi_j+1).
struct TransformTables {
    static constexpr uint32_t kTwiddleFloats = 2 * (kFftSize - 2);
    std::array<uint16_t, kFftSize> reversed{};
    std::array<float, kTwiddleFloats> real{};
    std::array<float, kTwiddleFloats> imag{};
};

TransformTables MakeTables() {
    TransformTables t;
    uint32_t bits = 0;
    while ((1u << bits) < kFftSize) ++bits;
    for (uint32_t c = 0; c < kFftSize; ++c) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < bits; ++b) r |= ((c >> b) & 1u) << (bits - 1 - b);
        t.reversed[c] = static_cast<uint16_t>(r);
    }
    for (uint32_t half = 2; half < kFftSize; half *= 2) {
        TwiddleRecurrence w(2 * half);
        float* real = t.real.data() + 2 * (half - 2);
        float* imag = t.imag.data() + 2 * (half - 2);
        for (uint32_t j = 0; j < half; ++j) {
            real[2 * j] = w.wr;
            real[2 * j + 1] = w.wr;
            imag[2 * j] = -w.wi;
            imag[2 * j + 1] = w.wi;
            w.Step();
        }
    }
    return t;
}

const TransformTables& Tables() {
    static const TransformTables tables = MakeTables();
    return tables;
}

// One butterfly of ForwardFft on two values side by side in the lanes,
// rounding exactly as there: t = w x b, with tr = wr br - wi bi as
// wr br + (-wi) bi, which is the same float, and ti = wr bi + wi br; then
// b = a - t and a = a + t. real and imag are the table's lanes for them.
inline void Butterfly(FloatLanes& a, FloatLanes& b, FloatLanes real, FloatLanes imag) {
    const FloatLanes swapped = {b[1], b[0], b[3], b[2]};
    const FloatLanes t = real * b + imag * swapped;
    b = a - t;
    a = a + t;
}

// The butterfly of ForwardFft's first pass, whose twiddle factor is 1, on
// the values (re0, im0) and (re1, im1), written to out[0..3].
inline void FirstButterfly(float re0, float im0, float re1, float im1, float* out) {
    const float wr = 1.0f;
    const float wi = 0.0f;
    const float tempr = wr * re1 - wi * im1;
    const float tempi = wr * im1 + wi * re1;
    out[0] = re0 + tempr;
    out[1] = im0 + tempi;
    out[2] = re0 - tempr;
    out[3] = im0 - tempi;
}

// ForwardFft's passes from the second on, on kFftSize values in
// bit-reversed order through the first pass. Only the order of the
// butterflies differs, never what any of them computes: two side by side in
// the lanes, and the passes spanning `half` and 2 half values taken
// together, each value loaded once for both.
void LaterPasses(float* data, const TransformTables& tables) {
    constexpr uint32_t n = 2 * kFftSize;
    const auto real = [&tables](uint32_t half) { return tables.real.data() + 2 * (half - 2); };
    const auto imag = [&tables](uint32_t half) { return tables.imag.data() + 2 * (half - 2); };
    uint32_t half = 2;
    for (; 2 * half < kFftSize; half *= 4) {
        const uint32_t span = 2 * half;  // floats from a butterfly's a to its b
        const float* real1 = real(half);
        const float* imag1 = imag(half);
        const float* real2 = real(2 * half);
        const float* imag2 = imag(2 * half);
        for (uint32_t group = 0; group < n; group += 4 * span) {
            float* p = data + group;
            for (uint32_t f = 0; f < span; f += 4) {
                FloatLanes a = LoadLanes(p + f);
                FloatLanes b = LoadLanes(p + f + span);
                FloatLanes c = LoadLanes(p + f + 2 * span);
                FloatLanes d = LoadLanes(p + f + 3 * span);
                const FloatLanes r1 = LoadLanes(real1 + f);
                const FloatLanes i1 = LoadLanes(imag1 + f);
                Butterfly(a, b, r1, i1);
                Butterfly(c, d, r1, i1);
                Butterfly(a, c, LoadLanes(real2 + f), LoadLanes(imag2 + f));
                Butterfly(b, d, LoadLanes(real2 + f + span), LoadLanes(imag2 + f + span));
                StoreLanes(p + f, a);
                StoreLanes(p + f + span, b);
                StoreLanes(p + f + 2 * span, c);
                StoreLanes(p + f + 3 * span, d);
            }
        }
    }
    for (; half < kFftSize; half *= 2) {
        const uint32_t span = 2 * half;
        for (uint32_t group = 0; group < n; group += 2 * span) {
            float* p = data + group;
            for (uint32_t f = 0; f < span; f += 4) {
                FloatLanes a = LoadLanes(p + f);
                FloatLanes b = LoadLanes(p + f + span);
                Butterfly(a, b, LoadLanes(real(half) + f), LoadLanes(imag(half) + f));
                StoreLanes(p + f, a);
                StoreLanes(p + f + span, b);
            }
        }
    }
}

// Every second sample of a block: the 8000 Hz block at 4000 Hz.
void Decimate(std::span<const int16_t, kBlockSamples> block, int16_t* out) {
    uint32_t t = 0;
#if defined(__SSE2__)
    // Eight at a time: each even sample sign-extended from its pair, then
    // packed back, which is exact as every value fits.
    for (; t + 8 <= kFftSize; t += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + 2 * t));
        const __m128i b =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + 2 * t + 8));
        const __m128i evenA = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
        const __m128i evenB = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t), _mm_packs_epi32(evenA, evenB));
    }
#endif
    for (; t < kFftSize; ++t) out[t] = block[2 * t];
}

// Spectrum position k + 1 from complex value k of the transform: the root of
// the sum of squares, worked in double and stored as float.
void Magnitudes(const float* data, float* out) {
    uint32_t k = 0;
#if defined(__SSE2__)
    // Two values at a time, with the same conversions, products, sum and
    // correctly rounded root as one at a time.
    for (; k + 2 <= kSpectrumSize; k += 2) {
        const __m128 v = _mm_loadu_ps(data + 2 * k);  // re, im, re, im
        const __m128d first = _mm_cvtps_pd(v);
        const __m128d second = _mm_cvtps_pd(_mm_movehl_ps(v, v));
        const __m128d re = _mm_unpacklo_pd(first, second);
        const __m128d im = _mm_unpackhi_pd(first, second);
        const __m128d root = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im)));
        float both[4];
        _mm_storeu_ps(both, _mm_cvtpd_ps(root));
        out[k] = both[0];
        out[k + 1] = both[1];
    }
#endif
    for (; k < kSpectrumSize; ++k) {
        const double re = data[2 * k];
        const double im = data[2 * k + 1];
        out[k] = static_cast<float>(std::sqrt(re * re + im * im));
    }
}

}  // namespace

void BuildHannWindow(EngineState& state) {
    for (uint32_t i = 0; i < kFftSize; ++i) {
        const double c = std::cos(static_cast<double>(i) * kTwoPi / kFftSize);
        state.HannWindow[i] = static_cast<float>((1.0 - c) * 0.5 * kInputScale);
    }
}

void ForwardFft(float* data, uint32_t count) {
    // The floats are numbered from 1 here: the real part of complex value m
    // is float 2m+1 and its imaginary part float 2m+2.
    const uint32_t n = 2 * count;
    auto at = [data](uint32_t k) -> float& { return data[k - 1]; };

    // Bit-reversal reordering.
    uint32_t j = 1;
    for (uint32_t i = 1; i < n; i += 2) {
        if (j > i) {
            std::swap(at(j), at(i));
            std::swap(at(j + 1), at(i + 1));
        }
        uint32_t m = count;
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }

    // Danielson-Lanczos passes, every value held in single precision.
    uint32_t mmax = 2;
    while (n > mmax) {
        const uint32_t istep = 2 * mmax;
        TwiddleRecurrence w(mmax);
        for (uint32_t m = 1; m < mmax; m += 2) {
            for (uint32_t i = m; i <= n; i += istep) {
                const uint32_t k = i + mmax;
                const float tempr = w.wr * at(k) - w.wi * at(k + 1);
                const float tempi = w.wr * at(k + 1) + w.wi * at(k);
                at(k) = at(i) - tempr;
                at(k + 1) = at(i + 1) - tempi;
                at(i) += tempr;
                at(i + 1) += tempi;
            }
            w.Step();
        }
        mmax = istep;
    }
}

void ForwardFft1024(float* data) {
    const TransformTables& tables = Tables();
    for (uint32_t c = 0; c < kFftSize; ++c) {
        const uint32_t r = tables.reversed[c];
        if (r > c) {
            std::swap(data[2 * c], data[2 * r]);
            std::swap(data[2 * c + 1], data[2 * r + 1]);
        }
    }
    for (uint32_t i = 0; i < 2 * kFftSize; i += 4)
        FirstButterfly(data[i], data[i + 1], data[i + 2], data[i + 3], data + i);
    LaterPasses(data, tables);
}

void UpdateSamplingPhase(EngineState& state, int sliderPosition) {
    // The slider cannot go beyond 0..1023; clamping keeps the window inside
    // the history whatever a caller passes.
    state.SamplingPhase = std::clamp(sliderPosition, 0, static_cast<int>(kFftSize) - 1);
}

bool AnalyseBlock(EngineState& state, std::span<const int16_t, kBlockSamples> block) {
    auto& history = state.AnalysisBuffer;
    std::copy(history.begin() + kFftSize, history.end(), history.begin());
    Decimate(block, history.data() + kFftSize);

    const int phase = std::clamp(state.SamplingPhase, 0, static_cast<int>(kFftSize) - 1);
    const int16_t* window = history.data() + phase;
    int16_t lowest = 0;
    int16_t highest = 0;
    for (uint32_t j = 0; j < kFftSize; ++j) {
        lowest = std::min(lowest, window[j]);
        highest = std::max(highest, window[j]);
    }
    const bool overload = highest > kOverloadLimit || lowest < -kOverloadLimit;
    std::array<float, kFftSize> windowed;
    for (uint32_t j = 0; j < kFftSize; j += 4) {
        const ShortLanes s{window[j], window[j + 1], window[j + 2], window[j + 3]};
        StoreLanes(windowed.data() + j,
                   __builtin_convertvector(s, FloatLanes) * LoadLanes(state.HannWindow.data() + j));
    }

    // The windowed samples in bit-reversed order, their imaginary parts 0,
    // through the first pass at once: the pair at 2m and 2m + 1 there are
    // samples j and j + 512, for j the reverse of 2m.
    const TransformTables& tables = Tables();
    float* data = state.FftBuffer.data();
    for (uint32_t m = 0; m < kFftSize / 2; ++m) {
        const uint32_t j = tables.reversed[2 * m];
        FirstButterfly(windowed[j], 0.0f, windowed[j + kFftSize / 2], 0.0f, data + 4 * m);
    }
    LaterPasses(data, tables);

    Magnitudes(data, state.Spectrum.data() + 1);
    return overload;
}

}  // namespace tarnwic
