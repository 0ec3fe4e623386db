#include "rx/read/text_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/hell_font.h"

namespace tarnwic {
namespace {

constexpr float kNone = -std::numeric_limits<float>::infinity();
// The largest mean log-likelihood ratio an element is given, so that a clean
// signal (no spread at all) still has a finite scale.
constexpr float kLargestElementNats = 12.0f;

bool IsCommonPunctuation(char ch) {
    return std::string_view("/?.,-=").find(ch) != std::string_view::npos;
}

}  // namespace

TextReader::TextReader(const TextReaderOptions& options) : options_(options) {
    options_.decisionDelay =
        std::clamp<uint32_t>(options_.decisionDelay, kMaxCharacterElements, kHistory - 48);
    glyphs_[0] = {' ', kElementsPerColumn, 1, kElementsPerColumn, {}, 0.0f};
    for (uint32_t i = 0; i < HellFont.size(); ++i) {
        const HellGlyph& font = HellFont[i];
        Glyph& g = glyphs_[i + 1];
        g.ch = static_cast<char>(kFirstHellCode + i);
        g.columns = font.columnCount;
        g.width = font.columnCount * kElementsPerColumn;
        g.firstBlack = g.width;
        for (uint32_t c = 0; c < font.columnCount; ++c) {
            g.pattern[c] = static_cast<uint8_t>(font.columns[c] & 0x1F);
            if (g.pattern[c] != 0 && g.firstBlack == g.width)
                g.firstBlack = c * kElementsPerColumn + 1 + std::countr_zero(g.pattern[c] + 0u);
        }
    }
    // Log probabilities of the text model.
    uint32_t plain = 0, common = 0, rare = 0;
    for (uint32_t g = 1; g < kCharacters; ++g) {
        const char ch = glyphs_[g].ch;
        const bool isPlain = (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        ++(isPlain ? plain : IsCommonPunctuation(ch) ? common : rare);
    }
    const double signs =
        std::max(1.0 - common * options_.commonPunctuation - rare * options_.rarePunctuation, 1e-6);
    for (uint32_t g = 1; g < kCharacters; ++g) {
        const char ch = glyphs_[g].ch;
        const bool isPlain = (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        const double p = isPlain                   ? signs / plain
                         : IsCommonPunctuation(ch) ? options_.commonPunctuation
                                                   : options_.rarePunctuation;
        glyphs_[g].prior = static_cast<float>(std::log(p));
    }
    uint32_t k = 0;
    for (uint32_t c = 1; c <= 6; ++c) {
        glyphStart_[c] = k;
        for (uint32_t g = 1; g < kCharacters; ++g)
            if (glyphs_[g].columns == c) {
                byColumns_[k] = static_cast<uint8_t>(g);
                sortedPrior_[k++] = glyphs_[g].prior;
            }
    }
    glyphStart_[7] = k;
    const std::array<double, kStates> space = {options_.spaceAfterGlyph, options_.spaceAfterSpace,
                                               options_.spaceInIdle};
    for (int prev = 0; prev < kStates; ++prev) {
        const double p = std::clamp(space[prev], 1e-6, 1.0 - 1e-6);
        spaceAfter_[prev] = static_cast<float>(std::log(p));
        glyphAfter_[prev] = static_cast<float>(std::log(1.0 - p));
    }
}

std::span<const ReadCharacter> TextReader::Push(float soft, bool faded) {
    fading_ = faded;
    const auto out = Push(soft);
    fading_ = false;
    return out;
}

std::span<const ReadCharacter> TextReader::Push(float soft) {
    outCount_ = 0;
    inGap_ = false;
    AddElement(soft);
    if (!locked_) {
        if (received_ - origin_ < options_.decisionDelay + kMaxCharacterElements) return {};
        Acquire();
    }
    while (received_ >= boundary_ + options_.decisionDelay)
        if (!Decide(false)) break;
    return {out_.data(), outCount_};
}

std::span<const ReadCharacter> TextReader::Flush() {
    outCount_ = 0;
    if (received_ == origin_) return {};
    if (!locked_) Acquire();
    while (boundary_ < received_ && outCount_ < out_.size())
        if (!Decide(true)) break;
    return {out_.data(), outCount_};
}

std::span<const ReadCharacter> TextReader::Gap() {
    outCount_ = 0;
    if (!inGap_) {
        // What the reader holds is read as at the end of a stream.
        if (received_ > origin_) {
            if (!locked_) Acquire();
            while (boundary_ < received_ && outCount_ < out_.size())
                if (!Decide(true)) break;
        }
        inGap_ = true;
        // The column phase is found again after the gap, and with it the
        // element classes; until they have filled again the scale found
        // before the gap holds.
        UpdateScale();
        if (scale_ > 0.0f) heldScale_ = scale_;
        classCount_.fill(0);
        scaleValid_ = false;
    }
    ++received_;
    origin_ = received_;
    boundary_ = received_;
    locked_ = false;
    state_ = kIdle;
    betaValid_ = false;
    return {out_.data(), outCount_};
}

void TextReader::AddElement(float soft) {
    if (!std::isfinite(soft)) soft = 0.0f;
    const uint64_t t = received_;
    // The element is pixel i of the column that began i + 1 elements earlier,
    // and the always-white first element of the column beginning here.
    columns_[t % kHistory].fill(0.0f);
    faded_[t % kHistory] = fading_ ? 1 : 0;
    if (fading_) anyFaded_ = true;
    for (uint32_t i = 0; i < 5 && i < t - origin_; ++i) {
        auto& column = columns_[(t - 1 - i) % kHistory];
        const uint32_t bit = 1u << i;
        for (uint32_t p = 0; p < 32; ++p)
            if (p & bit) column[p] += soft;
    }

    {
        const auto c = static_cast<uint32_t>(t % kElementsPerColumn);
        float& slot = classValues_[c][(t / kElementsPerColumn) % kClassWindow];
        auto& sorted = classSorted_[c];
        uint32_t& count = classCount_[c];
        if (count == kClassWindow) {  // the oldest value leaves
            const auto old = std::lower_bound(sorted.begin(), sorted.begin() + count, slot);
            std::copy(old + 1, sorted.begin() + count, old);
            --count;
        }
        const auto at = std::upper_bound(sorted.begin(), sorted.begin() + count, soft);
        std::copy_backward(at, sorted.begin() + count, sorted.begin() + count + 1);
        *at = soft;
        ++count;
        slot = soft;
    }
    ++received_;
    if (received_ - origin_ >= kMaxCharacterElements) {
        const uint64_t b = received_ - kMaxCharacterElements;
        auto& row = rows_[b % kHistory];
        for (uint32_t k = 0; k < kGlyphs; ++k) row[k] = GlyphScore(b, glyphs_[byColumns_[k]]);
    }
    betaValid_ = false;
    scaleValid_ = false;
}

void TextReader::UpdateScale() const {
    if (scaleValid_) return;
    scaleValid_ = true;
    if (options_.knownScale > 0.0f) {
        scale_ = options_.knownScale;
        return;
    }
    // Each class's mean and variance over its values brought within 4
    // deviations of their median, the deviation from the quartiles but no
    // less than half the median's size: one wild value (a burst of noise, a
    // receiver settling) would otherwise sway them for minutes, and values
    // that are all alike still leave the few others their weight.
    double lowest = 0.0, lowestVariance = 0.0;
    phase_ = -1;
    for (int c = 0; c < 6; ++c) {
        const uint32_t count = classCount_[c];
        if (count == 0) continue;
        const auto values = std::span(classSorted_[c]).first(count);
        const double median = values[count / 2];
        const double spread = std::max({double(values[count * 3 / 4] - values[count / 4]) / 1.349,
                                        std::abs(median) / 2.0, 1e-12});
        const double low = median - 4.0 * spread, high = median + 4.0 * spread;
        double sum = 0.0, square = 0.0;
        for (float v : values) {
            const double x = std::clamp<double>(v, low, high);
            sum += x;
            square += x * x;
        }
        const double mean = sum / count;
        // The always-white elements are the class with the lowest mean.
        if (phase_ < 0 || mean < lowest)
            lowest = mean, lowestVariance = square / count - mean * mean, phase_ = c;
    }
    // By the symmetry of the two tones a mark's value is distributed as a
    // space's, mirrored, so with a Gaussian of mean -mu and variance var for
    // white, L(s) = 2 mu s / var.
    scale_ = 0.0f;
    if (heldScale_ > 0.0f &&
        *std::min_element(classCount_.begin(), classCount_.end()) < kRefilled) {
        scale_ = heldScale_;
        return;
    }
    if (phase_ < 0 || lowest >= 0.0) {
        scale_ = sourceScale_;
        return;
    }
    // The scale the source knows, or the one measured; either way no more
    // than gives the white elements kLargestElementNats on average, so that
    // a strong signal's elements do not outweigh the text model without end.
    const double variance = std::max(lowestVariance, 1e-12);
    const double measured = sourceScale_ > 0.0f ? sourceScale_ : -2.0 * lowest / variance;
    scale_ = static_cast<float>(std::min(measured, kLargestElementNats / -lowest));
}

const std::array<float, 32>& TextReader::Column(uint64_t t) const {
    return t >= origin_ && t < received_ ? columns_[t % kHistory] : noColumn_;
}

float TextReader::GlyphScore(uint64_t start, const Glyph& glyph) const {
    float sum = 0.0f;
    for (uint32_t c = 0; c < glyph.columns; ++c)
        sum += Column(start + c * kElementsPerColumn)[glyph.pattern[c]];
    return sum;
}

void TextReader::FindFades(uint64_t from) {
    fadesFrom_ = from;
    fadesEnd_ = received_;
    if (!anyFaded_) return;
    // Backwards from the last element: a faded run still open at the end
    // is no fade (not yet known to end); one that ended is, when it is no
    // longer than kLongestFade, counted back to its start (which may lie
    // before `from`).
    const uint64_t oldest = received_ > kHistory ? received_ - kHistory : 0;
    const uint64_t first = std::max(origin_, oldest);
    uint64_t t = received_;
    bool open = true;  // the run at t reaches the last element
    while (t > from) {
        --t;
        if (faded_[t % kHistory] == 0) {
            inFade_[t % kHistory] = 0;
            open = false;
            continue;
        }
        // A faded run ending at t: find its start.
        uint64_t start = t;
        while (start > first && faded_[(start - 1) % kHistory] != 0) --start;
        const bool fade = !open && t - start < kLongestFade;
        for (uint64_t k = std::max(start, from); k <= t; ++k) inFade_[k % kHistory] = fade ? 1 : 0;
        t = std::max(start, from);
        open = false;
    }
}

float TextReader::Beta(uint64_t b, int prev) const {
    return b >= betaEnd_ ? 0.0f : beta_[prev][b - betaBase_];
}

char TextReader::BetaFirst(uint64_t b, int prev) const {
    return b >= betaEnd_ ? ' ' : betaFirst_[prev][b - betaBase_];
}

float TextReader::Transition(int prev, const Glyph& glyph) const {
    return glyph.ch == ' ' ? spaceAfter_[prev] : glyphAfter_[prev] + glyph.prior;
}

void TextReader::BestByColumns(uint64_t b, RowBest& out) {
    const float* row = rows_[b % kHistory].data();
    if (b + kMaxCharacterElements > received_) {
        // Not all of it has arrived: the elements still to come count as
        // white, and the sums are not final.
        for (uint32_t k = 0; k < kGlyphs; ++k)
            partialRow_[k] = GlyphScore(b, glyphs_[byColumns_[k]]);
        row = partialRow_.data();
    }
    const float a = scale_;
    for (uint32_t c = 1; c <= 6; ++c) {
        float best = kNone;
        uint32_t arg = glyphStart_[c];
        for (uint32_t k = glyphStart_[c]; k < glyphStart_[c + 1]; ++k) {
            const float v = sortedPrior_[k] + a * row[k];
            if (v > best) best = v, arg = k;
        }
        out.score[c] = best;
        out.glyph[c] = static_cast<uint8_t>(arg);
    }
}

// The scores from each boundary, zero past the end, so the loops need no
// bounds checks.
void TextReader::ClearBetaPast(size_t count) {
    for (int prev = 0; prev < kStates; ++prev) {
        std::fill_n(beta_[prev].begin() + count, kMaxCharacterElements + 1, 0.0f);
        std::fill_n(betaFirst_[prev].begin() + count, kMaxCharacterElements + 1, ' ');
    }
}

void TextReader::BackwardPass(uint64_t from) {
    UpdateScale();
    FindFades(from);
    betaBase_ = from;
    betaEnd_ = received_;
    const float slip = options_.slipPenalty;
    const size_t count = received_ - from;
    ClearBetaPast(count);
    // The best glyph of each width starting at b and at b - 1. A space
    // (an all-white column) scores 0.
    RowBest hi{}, lo{};
    if (count > 0) BestByColumns(received_ - 1, hi);
    const float* after = beta_[0].data();
    for (size_t i = count; i-- > 0;) {  // boundary b = from + i
        const uint64_t b = from + i;
        const bool shortened = b > origin_;
        if (shortened) BestByColumns(b - 1, lo);
        // The best way on through a space (into each state a space leads to)
        // and through a glyph: [0] whole, [1] whole or with its first element
        // lost. The transition into them from what came before is added
        // below. While idle, a character that lost its first element is no
        // slip but the same reading begun one element earlier, which the
        // skips already give, so the idle state takes only whole ones.
        std::array<std::array<float, 2>, kStates> viaSpace{};
        for (int next = kAfterSpace; next < kStates; ++next) {
            const float whole = beta_[next][i + kElementsPerColumn];
            viaSpace[next] = {whole, whole};
            if (shortened) viaSpace[next][1] = std::max(whole, -slip + beta_[next][i + 5]);
        }
        std::array<float, 2> viaGlyph = {kNone, kNone};
        std::array<char, 2> glyphFirst = {'_', '_'};
        for (uint32_t c = 1; c <= 6; ++c) {
            const float full = hi.score[c] + after[i + c * kElementsPerColumn];
            if (full > viaGlyph[0])
                viaGlyph[0] = full, glyphFirst[0] = glyphs_[byColumns_[hi.glyph[c]]].ch;
        }
        viaGlyph[1] = viaGlyph[0], glyphFirst[1] = glyphFirst[0];
        if (shortened) {
            // An element lost: the character's first (always-white) element.
            for (uint32_t c = 1; c <= 6; ++c) {
                const float cut = lo.score[c] - slip + after[i - 1 + c * kElementsPerColumn];
                if (cut > viaGlyph[1])
                    viaGlyph[1] = cut, glyphFirst[1] = glyphs_[byColumns_[lo.glyph[c]]].ch;
            }
        }
        for (int prev = 0; prev < kStates; ++prev) {
            const int k = prev == kIdle ? 0 : 1;
            // An element added, or the phase moved while idle: skip it.
            float best = -SkipPenalty(prev) + beta_[prev][i + 1];
            char first = betaFirst_[prev][i + 1];
            const float space = spaceAfter_[prev] + viaSpace[Next(prev, glyphs_[0])][k];
            if (space > best) best = space, first = ' ';
            if (glyphAfter_[prev] + viaGlyph[k] > best)
                best = glyphAfter_[prev] + viaGlyph[k], first = glyphFirst[k];
            beta_[prev][i] = best;
            betaFirst_[prev][i] = first;
        }
        hi = lo;
    }
    betaValid_ = true;
}

void TextReader::Acquire() {
    // The stream may begin anywhere in a character: the first boundary is the
    // start, among the first 36 elements, with the best continuation from an
    // idle state. Elements passed over count as idle, skipped elements.
    BackwardPass(origin_);
    const uint64_t last = origin_ + std::min<uint64_t>(kMaxCharacterElements, received_ - origin_);
    uint64_t start = origin_;
    auto score = [&](uint64_t k) {
        return Beta(k, kIdle) - static_cast<float>(k - origin_) * options_.idleSkipPenalty;
    };
    for (uint64_t k = origin_ + 1; k < last; ++k)
        if (score(k) > score(start)) start = k;
    boundary_ = start;
    state_ = kIdle;
    locked_ = true;
}

bool TextReader::Decide(bool atEnd) {
    const uint64_t e = boundary_;
    if (!betaValid_ || betaBase_ > e) BackwardPass(e);
    UpdateScale();
    const float a = scale_;
    const float slip = options_.slipPenalty;
    const int prev = state_;

    // Best path score for each first character, and how it is reached.
    std::array<float, kCharacters> byCharacter;
    byCharacter.fill(kNone);
    const float skip = -SkipPenalty(prev) + Beta(e + 1, prev);
    float best = skip;
    uint64_t bestEnd = e + 1;
    int bestGlyph = -1;  // -1: skip one element
    // The first character after a skipped element. While idle, a skipped
    // element is idle as much as a space is (only the column phase differs),
    // so it counts as one: a space and the same reading one element on are
    // no rivals.
    const char afterSkip = prev == kIdle ? ' ' : BetaFirst(e + 1, prev);
    // At the end of the stream, a glyph of which no black pixel has arrived
    // is no reading at all.
    auto unseen = [&](uint64_t start, const Glyph& glyph) {
        return atEnd && start + glyph.firstBlack >= received_ && glyph.ch != ' ';
    };
    for (uint32_t g = 0; g < kCharacters; ++g) {
        const Glyph& glyph = glyphs_[g];
        const float into = Transition(prev, glyph);
        const int next = Next(prev, glyph);
        float score = kNone;
        uint64_t end = e + glyph.width;
        if (!unseen(e, glyph)) score = into + a * GlyphScore(e, glyph) + Beta(end, next);
        if (e > origin_ && prev != kIdle && !unseen(e - 1, glyph)) {
            const float cut =
                into - slip + a * GlyphScore(e - 1, glyph) + Beta(e - 1 + glyph.width, next);
            if (cut > score) score = cut, end = e - 1 + glyph.width;
        }
        byCharacter[g] = score;
        if (score > best) best = score, bestEnd = end, bestGlyph = static_cast<int>(g);
        if (glyph.ch == afterSkip) byCharacter[g] = std::max(score, skip);
    }
    if (bestEnd > received_) {
        // Runs past the end of the stream. At the very end, the stream may
        // have stopped just short of the last character's final elements (a
        // recording cut at the last tone, a block not yet whole): that
        // character is read from the elements that came.
        if (!atEnd || bestGlyph < 0) return false;
        bestEnd = received_;
    }
    boundary_ = bestEnd;
    if (bestGlyph < 0) return true;
    Give(e, bestEnd, static_cast<uint32_t>(bestGlyph), byCharacter);
    return true;
}

void TextReader::Give(uint64_t start, uint64_t end, uint32_t glyph,
                      const std::array<float, kCharacters>& byCharacter) {
    // The best rival, a path beginning with another character.
    float rival = kNone;
    for (uint32_t g = 0; g < kCharacters; ++g)
        if (g != glyph && byCharacter[g] > rival) rival = byCharacter[g];
    const float confidence = byCharacter[glyph] - rival;
    state_ = Next(state_, glyphs_[glyph]);
    const char ch = glyphs_[glyph].ch;
    // A glyph received wholly in a fade is no reading at all (a space there
    // stays one: idle columns fade as well).
    bool faded = end > start && ch != ' ';
    for (uint64_t t = start; t < end && faded; ++t) faded = InFade(t);
    out_[outCount_++] = {confidence >= options_.threshold && !faded ? ch : '_', ch, confidence,
                         start};
}

}  // namespace tarnwic
