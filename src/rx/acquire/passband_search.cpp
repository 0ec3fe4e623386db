#include "rx/acquire/passband_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "rx/dsp/float_lanes.h"

namespace tarnwic {

namespace {

// The transform's energies scaled so that white noise of unit variance gives
// about 1 per bin: a 2048-point sum collects 2048 times the variance.
constexpr float kPowerScale = 1.0f / kBlockSamples;

constexpr uint32_t kFloorEvery = 8;  // blocks between measurements of the floor

// A steady line in the still frame: energy this many times the noise's ...
constexpr float kLineOver = 4.0f;
// ... varying with a variance under this share of its mean squared.
constexpr float kLineSpread = 0.4f;

// A drifting frame's keying counts for this share of the still frame's.
constexpr float kDriftingShare = 0.85f;
// Each tone of a keyed pair holds energy over the noise, its mean this many
// times the spread of a mean of noise alone; a candidate one of whose tones
// holds noise alone is no pair, however its other tone fades.
constexpr float kToneOverNoise = 3.0f;

// A pair keyed over its tones' bands is taken where none is keyed tone by
// tone, and it is keyed this many times as clearly as the best tone by tone:
// a narrow pair near the threshold is keyed more clearly tone by tone.
constexpr float kBandsOverTones = 1.5f;

// A narrow pair at a low SNR keys the wide bands about it too, and their
// long means can show it before its own candidate is sure: a wide band is
// not taken where a candidate within it keys tone by tone this clearly.
constexpr float kNarrowNearKeying = 2.5f;

// A drifting frame places a pair found over bands where its best candidate
// lies within this many half bins of the band's, keyed this many times as
// clearly as the still frame keys it there and this share of the band's
// keying.
constexpr int kDriftNear = 6;
constexpr float kDriftOverStill = 1.3f;
constexpr float kDriftOfBands = 0.4f;

// How alike a tone's energy is in windows half a block apart, counted for
// the keying statistic's spread (WorthOf).
constexpr double kCarrierAlike = 0.7;

// Hz a minute to bins a block: a block is 0.256 s.
constexpr float kPerMinute = kBlockSamples / static_cast<float>(kSampleRate) / 60.0f / kBinHz;

}  // namespace

PassbandSearch::PassbandSearch() {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    uint32_t bits = 0;
    while ((1u << bits) < kHalf) ++bits;
    for (uint32_t i = 0; i < kHalf; ++i) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < bits; ++b)
            if (i & (1u << b)) r |= 1u << (bits - 1 - b);
        reverse_[i] = static_cast<uint16_t>(r);
    }
    uint32_t at = 0;
    for (uint32_t half = 4; half < kHalf; half *= 2) {
        for (uint32_t j = 0; j < half; ++j, ++at) {
            stageRe_[at] = static_cast<float>(std::cos(kTwoPi * j / (2.0 * half)));
            stageIm_[at] = static_cast<float>(-std::sin(kTwoPi * j / (2.0 * half)));
        }
    }
    for (int i = 0; i < kWideBins; ++i) {
        const double k = kFirstBin - kMargin + i;
        split_[i] = {static_cast<float>(std::cos(kTwoPi * k / kBlockSamples)),
                     static_cast<float>(-std::sin(kTwoPi * k / kBlockSamples))};
    }
    const std::array<float, kFrames> rates{0.0f, 15.0f, -15.0f, 30.0f, -30.0f};
    for (int f = 0; f < kFrames; ++f)
        frames_[f].rateBins = rates[f] * kPerMinute / kWindowsPerBlock;
    // The bands are measured on the blocks alone (windows that do not overlap).
    worth_.fill({});
    for (int v = 0; v < kNarrowVariants; ++v) worth_[v] = WorthOf(WidthOf(v));
}

PassbandSearch::WindowWorth PassbandSearch::WorthOf(int width) {
    // Windows half a block apart share half their samples: bin k of one and
    // bin k' of the other correlate in noise by c(k - k'), |c(0)| = 1/2,
    // |c(d)| = 1 / (2048 sin(pi d / 2048)) for odd d, 0 for even; the energy
    // over a band of the two windows by r, the sum of |c|^2 over the band's
    // pairs of bins over its width. A mean of noise's energies spreads by
    // 1 + 2 r more than one of windows apart; a mean of the products of two
    // tones' energies by 1 + 2 r a, a the correlation of the other tone's
    // energy: r again for noise, about 0.5 for a steady carrier (its beat
    // with the noise), nearly 1 for one fading slowly. The products are
    // counted at a = kCarrierAlike: for noise against noise the statistic
    // spreads a little less than it would, for a fading carrier against
    // noise a few per cent more (where the tone-over-noise rule holds it).
    const auto correlation = [](int d) {
        if (d == 0) return 0.25;
        if (d % 2 == 0) return 0.0;
        const double s = kBlockSamples * std::sin(std::numbers::pi * d / kBlockSamples);
        return 1.0 / (s * s);
    };
    double r = 0;
    for (int k = 0; k < width; ++k)
        for (int j = 0; j < width; ++j) r += correlation(k - j);
    r /= width;
    return {static_cast<float>(1.0 + 2.0 * r), static_cast<float>(1.0 + 2.0 * r * kCarrierAlike)};
}

void PassbandSearch::ClearFrame(Frame& f) {
    for (auto* a : {&f.mean, &f.square})
        for (auto& row : *a) row.fill(0.0f);
    for (auto& row : f.cross) row.fill(0.0f);
    f.position = 0;
    f.shift = 0;
    f.windows = 0;
    f.blocks = 0;
    f.longBlocks = 0;
}

void PassbandSearch::SetSearching(bool searching) {
    if (searching == searching_) return;
    searching_ = searching;
    for (int f = 1; f < kFrames; ++f) ClearFrame(frames_[f]);
    // The pair followed has been let go: the long means would still show
    // it keyed for a minute and more.
    if (searching) ClearLongBands(frames_[0]);
}

void PassbandSearch::ClearLongBands(Frame& f) {
    for (int v = kVariants - kLongBands; v < kVariants; ++v) {
        f.mean[v].fill(0.0f);
        f.square[v].fill(0.0f);
        f.cross[v].fill(0.0f);
    }
    f.longBlocks = 0;
}

void PassbandSearch::Clear() {
    for (Frame& f : frames_) ClearFrame(f);
    keying_.fill(0.0f);
    wideKeying_.fill(0.0f);
    overBands_ = false;
    bandHz_ = 0;
    blocks_ = 0;
    floor_ = 0;
    bestHz_ = 0;
    bestZ_ = 0;
    bestRate_ = 0;
    bestHalfBins_ = 0;
    run_ = 0;
}

void PassbandSearch::Transform(std::span<const float, kBlockSamples> window) {
    // The real window as 1024 complex points (even samples real, odd
    // imaginary), transformed, then split into the real input's spectrum.
    for (uint32_t i = 0; i < kHalf; ++i) {
        const uint32_t r = reverse_[i];
        re_[r] = window[2 * i];
        im_[r] = window[2 * i + 1];
    }
    // The first two passes at once (twiddles 1 and -j), then the rest with
    // each pass's twiddles in a row of their own.
    for (uint32_t start = 0; start < kHalf; start += 4) {
        float* r = re_.data() + start;
        float* i = im_.data() + start;
        const float ar = r[0] + r[1], ai = i[0] + i[1];
        const float br = r[0] - r[1], bi = i[0] - i[1];
        const float cr = r[2] + r[3], ci = i[2] + i[3];
        const float dr = r[2] - r[3], di = i[2] - i[3];
        r[0] = ar + cr, i[0] = ai + ci;
        r[2] = ar - cr, i[2] = ai - ci;
        r[1] = br + di, i[1] = bi - dr;  // b + (-j) d
        r[3] = br - di, i[3] = bi + dr;
    }
    const float* wRe = stageRe_.data();
    const float* wIm = stageIm_.data();
    for (uint32_t half = 4; half < kHalf; half *= 2) {
        for (uint32_t start = 0; start < kHalf; start += 2 * half) {
            float* ar = re_.data() + start;
            float* ai = im_.data() + start;
            float* br = ar + half;
            float* bi = ai + half;
            // Four butterflies at a time (half is a multiple of four).
            for (uint32_t j = 0; j < half; j += 4) {
                const FloatLanes wr = LoadLanes(wRe + j), wi = LoadLanes(wIm + j);
                const FloatLanes xr = LoadLanes(ar + j), xi = LoadLanes(ai + j);
                const FloatLanes yr = LoadLanes(br + j), yi = LoadLanes(bi + j);
                const FloatLanes tr = wr * yr - wi * yi;
                const FloatLanes ti = wr * yi + wi * yr;
                StoreLanes(br + j, xr - tr);
                StoreLanes(bi + j, xi - ti);
                StoreLanes(ar + j, xr + tr);
                StoreLanes(ai + j, xi + ti);
            }
        }
        wRe += half;
        wIm += half;
    }
    // X[k] = (Z[k] + conj Z[N-k]) / 2 + exp(-j 2 pi k / 2N) (Z[k] - conj Z[N-k]) / 2j.
    for (int i = 0; i < kWideBins; ++i) {
        const uint32_t k = static_cast<uint32_t>(kFirstBin - kMargin + i);
        const std::complex<float> z{re_[k], im_[k]};
        const std::complex<float> c{re_[kHalf - k], -im_[kHalf - k]};
        const std::complex<float> even = 0.5f * (z + c);
        const std::complex<float> odd = std::complex<float>{0.0f, -0.5f} * (z - c);
        wide_[i] = std::norm(even + split_[i] * odd) * kPowerScale;
    }
}

void PassbandSearch::Bands(bool bands) {
    std::copy_n(wide_.begin() + kMargin, kBins, power_[0].begin());
    for (int i = 0; i < kBins; ++i) power_[1][i] = wide_[i + kMargin] + wide_[i + kMargin + 1];
    if (!bands) return;
    // The bands from running sums: bins i - h .. i + h, whole at the ends too.
    std::array<float, kWideBins + 1> below{};
    for (int i = 0; i < kWideBins; ++i) below[i + 1] = below[i] + wide_[i];
    for (int v = kNarrowVariants; v < kVariants; ++v) {
        const int h = WidthOf(v) / 2;
        for (int i = 0; i < kBins; ++i)
            power_[v][i] = below[i + kMargin + h + 1] - below[i + kMargin - h];
    }
}

void PassbandSearch::Gather(Frame& f, int first, int end) {
    f.position += f.rateBins;
    const int shift = static_cast<int>(std::lround(f.position));
    // What is gathered stays where it is: the spectrum is read further
    // along instead, so a pair drifting with the frame stays put in it.
    if (std::abs(shift) > kMostShift) {
        ClearFrame(f);
    } else {
        f.shift = shift;
    }
    ++f.windows;
    if (end > kNarrowVariants) ++f.blocks, ++f.longBlocks;
    // Index i of the frame is bin i + shift of this block.
    const int from = std::max(0, -f.shift), to = std::min(kBins, kBins - f.shift);
    for (int v = first; v < end; ++v) {
        const float weight =
            1.0f / static_cast<float>(std::min(WindowsOf(f, v), AverageWindowsOf(v)));
        const float* p = power_[v].data() + f.shift;
        auto& mean = f.mean[v];
        auto& square = f.square[v];
        for (int i = from; i < to; ++i) {
            mean[i] += weight * (p[i] - mean[i]);
            square[i] += weight * (p[i] * p[i] - square[i]);
        }
        auto& cross = f.cross[v];
        const int last = std::min(kCandidates, kBins - kApart - f.shift);
        for (int c = from; c < last; ++c) cross[c] += weight * (p[c] * p[c + kApart] - cross[c]);
    }
}

void PassbandSearch::AddWindow(std::span<const float, kBlockSamples> window, bool bands) {
    Transform(window);
    Bands(bands);
    const int frames = searching_ ? kFrames : 1;
    for (int f = 0; f < frames; ++f)
        Gather(frames_[f], 0, f == 0 && bands ? kVariants : kNarrowVariants);
}

void PassbandSearch::Add(std::span<const float, kBlockSamples> block) {
    constexpr size_t kHalfBlock = kBlockSamples / 2;
    if (havePrevious_) {
        std::copy(previous_.begin(), previous_.end(), straddle_.begin());
        std::copy_n(block.begin(), kHalfBlock, straddle_.begin() + kHalfBlock);
        AddWindow(straddle_, false);
    }
    AddWindow(block, true);
    std::copy_n(block.begin() + kHalfBlock, kHalfBlock, previous_.begin());
    havePrevious_ = true;
    ++blocks_;
    MeasureFloor();
    const int frames = searching_ ? kFrames : 1;
    if (frames > 1) FindSteadyLines();
    Best best;
    FindBest(frames, best);
    Settle(best, TakeBands(frames, best));
}

void PassbandSearch::MeasureFloor() {
    if (blocks_ > kFloorEvery && blocks_ % kFloorEvery != 0) return;  // it moves slowly
    const Frame& still = frames_[0];
    std::copy(still.mean[0].begin(), still.mean[0].end(), sorted_.begin());
    const auto middle = sorted_.begin() + kBins / 2;
    std::nth_element(sorted_.begin(), middle, sorted_.end());
    floor_ = *middle;
}

void PassbandSearch::FindBest(int frames, Best& best) {
    for (int fi = 0; fi < frames; ++fi) {
        const Frame& f = frames_[fi];
        const bool bands = fi == 0 && (blocks_ % kBandEvery == 0 || blocks_ <= kBandEvery);
        Keying(f, 0, bands ? kVariants : kNarrowVariants);
        // Only the candidates within reach of the nominal tones now.
        const int from = std::max(-2 * kReachBins, -2 * kReachBins - 2 * f.shift);
        const int to = std::min(2 * kReachBins, 2 * kReachBins - 2 * f.shift);
        for (int h = from; h <= to; ++h) {
            const bool pairs = (h & 1) != 0;
            const int d = pairs ? (h - 1) / 2 : h / 2;
            const float z = z_[pairs ? 1 : 0][d + kReachBins];
            if (fi == 0) {
                keying_[h + 2 * kReachBins] = z;
                float wide = 0.0f;
                int band = 0;
                for (int v = kNarrowVariants; v < kVariants; ++v)
                    if (z_[v][d + kReachBins] > wide) wide = z_[v][d + kReachBins], band = v;
                wideKeying_[h + 2 * kReachBins] = wide;
                if (wide > best.wide) best.wide = wide, best.wideAt = h, bestBand_ = band;
            }
            // A drifting frame's candidate must beat the still frame's by a
            // fifth: on a pair that does not drift every frame sees much the
            // same, and in a fading path, whose keying comes and goes, a
            // drifting frame's would otherwise win as often as not.
            if (fi > 0 && z > best.frameZ[fi] && !SteadyLine(f, h / 2))
                best.frameZ[fi] = z, best.frameAt[fi] = h + 2 * f.shift, best.frameIn[fi] = h;
            const float scaled = fi == 0 ? z : kDriftingShare * z;
            if (scaled <= best.z || (fi > 0 && SteadyLine(f, h / 2))) continue;
            best.z = scaled, best.at = h + 2 * f.shift, best.frame = fi, best.in = h;
        }
    }
}

bool PassbandSearch::TakeBands(int frames, Best& best) const {
    // Where no candidate is keyed tone by tone, a pair keyed over bands
    // (a spread path) is the best.
    // Only while searching: a pair followed is judged as it was found.
    if (!searching_ || best.z >= kSureKeying || best.wide < kSureKeying ||
        best.wide < kBandsOverTones * best.z || NarrowNear(best.wideAt, bestBand_))
        return false;
    const std::array<float, kFrames> frameZ = best.frameZ;
    const std::array<int, kFrames> frameAt = best.frameAt, frameIn = best.frameIn;
    best.z = best.wide, best.at = best.wideAt, best.frame = 0, best.in = best.wideAt;
    // A pair that drifts smears over the still frame's bands too; where
    // a drifting frame keeps it keyed more clearly tone by tone than the
    // still frame does, it is placed, and its rate taken, from there.
    const auto stillNear = [&](int h) {
        float z = 0.0f;
        for (int d = -kDriftNear; d <= kDriftNear; ++d)
            z = std::max(
                z, keying_[std::clamp(h + d, -2 * kReachBins, 2 * kReachBins) + 2 * kReachBins]);
        return z;
    };
    for (int fi = 1; fi < frames; ++fi) {
        if (std::abs(frameAt[fi] - best.wideAt) > kDriftNear) continue;
        if (frameZ[fi] < kDriftOverStill * stillNear(frameAt[fi]) ||
            frameZ[fi] < kDriftOfBands * best.wide ||
            (best.frame > 0 && frameZ[fi] <= frameZ[best.frame]))
            continue;
        best.frame = fi, best.in = frameIn[fi], best.at = frameAt[fi];
    }
    return true;
}

void PassbandSearch::Settle(const Best& best, bool overBands) {
    const bool keyed = best.z >= kSureKeying;
    run_ = keyed && (run_ == 0 || std::abs(best.at - bestHalfBins_) <= 2) ? run_ + 1
           : keyed                                                        ? 1
                                                                          : 0;
    if (run_ == kSureBlocks && searching_) {
        overBands_ = overBands;
        bandHz_ = overBands ? static_cast<float>(WidthOf(bestBand_)) * kBinHz : 0.0f;
    }
    bestHalfBins_ = best.at;
    bestZ_ = best.z;
    bestHz_ = Refine(frames_[best.frame], best.in);
    bestRate_ = frames_[best.frame].rateBins * kWindowsPerBlock / kPerMinute;
}

float PassbandSearch::Refine(const Frame& f, int halfBins) const {
    // The candidate's place between bins from both tones' mean energies (the
    // noise taken off): a parabola through the logarithms of three bins
    // about the stronger whole bin.
    const auto comb = [&](int d) {
        const int s = std::clamp(d, -kReachBins, kReachBins) + kReachBins;
        return std::max(f.mean[0][s] + f.mean[0][s + kApart] - 2.0f * floor_, 1e-6f * floor_);
    };
    int d = halfBins >> 1;  // rounds down
    if ((halfBins & 1) != 0 && comb(d + 1) > comb(d)) ++d;
    const float l = std::log(comb(d - 1)), c = std::log(comb(d)), r = std::log(comb(d + 1));
    const float curve = 2.0f * c - l - r;
    float fraction = 0.0f;
    if (curve > 0.0f) fraction = std::clamp(0.5f * (r - l) / curve, -0.5f, 0.5f);
    return (static_cast<float>(d + f.shift) + fraction) * kBinHz;
}

void PassbandSearch::FindSteadyLines() {
    // In the still frame: a bin well over the noise whose energy varies
    // little for its mean (a keyed tone is off half the time: its energy's
    // variance is about its mean squared). Counted from the low end, so that
    // any stretch of bins is asked about at once.
    const Frame& still = frames_[0];
    steadyBelow_[0] = 0;
    for (int i = 0; i < kBins; ++i) {
        const float p = still.mean[0][i];
        const bool line =
            p >= kLineOver * floor_ && still.square[0][i] - p * p < kLineSpread * p * p;
        steadyBelow_[i + 1] = steadyBelow_[i] + (line ? 1 : 0);
    }
}

bool PassbandSearch::SteadyLine(const Frame& f, int d) const {
    // Where the candidate's tones have lain in the spectrum over what its
    // leaky means still hold of a strong carrier (five times their length,
    // where it has fallen to a 150th): behind its place now, along the
    // frame's motion, and a bin either side.
    const int trail =
        static_cast<int>(std::ceil(std::abs(f.rateBins) * 5.0f * AverageWindowsOf(0)));
    const int low = f.rateBins > 0.0f ? -trail - 1 : -1;
    const int high = f.rateBins > 0.0f ? 2 : trail + 2;
    for (int tone : {d + f.shift + kReachBins, d + f.shift + kReachBins + kApart}) {
        const int from = std::max(tone + low, 0), to = std::min(tone + high, kBins - 1);
        if (from <= to && steadyBelow_[to + 1] > steadyBelow_[from]) return true;
    }
    return false;
}

void PassbandSearch::Keying(const Frame& f, int first, int end) {
    const float noise = floor_;
    if (noise <= 0.0f) {
        for (int v = first; v < end; ++v) z_[v].fill(0.0f);
        return;
    }
    for (int v = first; v < end; ++v) {
        // The means' number of windows: a running mean of n windows, a
        // leaky one of weight w about (2 - w) / w; counted at what
        // overlapping windows are worth.
        const float windows = std::min(static_cast<float>(WindowsOf(f, v)),
                                       2.0f * static_cast<float>(AverageWindowsOf(v)) - 1.0f);
        const float root = std::sqrt(windows / worth_[v].products);
        const float meanRoot = std::sqrt(windows / worth_[v].means);
        const auto bins = static_cast<float>(WidthOf(v));
        const auto& mean = f.mean[v];
        // Each tone's spread were it steady (noise, and the beat of the tone
        // with the noise), as 1 / its square root: in a float, a loud
        // input's energies multiplied out would pass its range.
        std::array<float, kBins>& inverse = inverse_;
        for (int i = 0; i < kBins; ++i) {
            const float steady =
                noise * (noise * bins + 2.0f * std::max(0.0f, mean[i] - bins * noise));
            inverse[i] = 1.0f / std::sqrt(steady);
        }
        // A mean of noise alone spreads by sqrt(bins) noise / root.
        const float heard = kToneOverNoise * std::sqrt(bins) * noise / meanRoot;
        const auto& cross = f.cross[v];
        auto& z = z_[v];
        for (int c = 0; c < kCandidates; ++c) {
            const float cov = cross[c] - mean[c] * mean[c + kApart];
            z[c] = -cov * inverse[c] * inverse[c + kApart] * root;
            const float weaker = std::min(mean[c], mean[c + kApart]) - bins * noise;
            if (weaker < heard) z[c] = std::min(z[c], 0.0f);
        }
    }
}

bool PassbandSearch::NarrowNear(int halfBins, int v) const {
    if (v < kVariants - kLongBands) return false;
    const int reach = WidthOf(v);  // half bins: half the band either side
    for (int h = std::max(-2 * kReachBins, halfBins - reach);
         h <= std::min(2 * kReachBins, halfBins + reach); ++h)
        if (keying_[h + 2 * kReachBins] >= kNarrowNearKeying) return true;
    return false;
}

float PassbandSearch::KeyingNear(float offsetHz, float reachHz, bool bands) const {
    const int from = std::max(-2 * kReachBins,
                              static_cast<int>(std::floor(2.0f * (offsetHz - reachHz) / kBinHz)));
    const int to =
        std::min(2 * kReachBins, static_cast<int>(std::ceil(2.0f * (offsetHz + reachHz) / kBinHz)));
    float best = 0.0f;
    for (int h = from; h <= to; ++h) {
        best = std::max(best, keying_[h + 2 * kReachBins]);
        if (bands) best = std::max(best, wideKeying_[h + 2 * kReachBins]);
    }
    return best;
}

}  // namespace tarnwic
