// Reads the text of a Hell transmission from soft element values.
//
// Input: one soft value per received element, in received order, at the
// receiver's element timing. Positive means mark (black pixel, 1000 Hz),
// negative means space (white, 750 Hz), zero means no preference. The value
// should grow with the evidence, ideally in proportion to the element's
// log-likelihood ratio: a log-likelihood ratio, the difference of the mark and
// space energies, or that difference over their sum all work. The scale need
// not be known: the reader measures it from the always-white elements.
//
// Model: a transmission is a sequence of characters; a character is a glyph of
// the font (1 to 6 columns) or a space (one all-white column); a column is six
// elements, the always-white one and then the five pixels bottom to top. With
// the per-element log-likelihood ratio L (mark against space), a character
// whose black pixels fall on elements K scores sum(L[k], k in K) plus the log
// of its prior; an all-white stretch scores 0. The prior of a character
// depends on what came before it: a glyph, one space (a word gap), or two or
// more (idle white columns, as a station sends with nothing to send, which
// are likely to go on). The reader searches, Viterbi fashion, for the
// sequence of characters of the greatest total score, so character
// boundaries (and with them the column phase) are found, not assumed. An
// element added or lost by the receiver's timing (a slip) is a further
// transition at a fixed penalty: skip one element, or start the next
// character one element late (its always-white first element lost). While
// idle the column phase means nothing, so there an element is skipped at a
// small cost: the text that follows the idle columns sets the phase.
//
// Decisions: the path behind the last decided boundary is fixed. Once a
// lookahead of `decisionDelay` elements has arrived past that boundary, the
// reader scores every way to go on from it (each character, each slip) with
// the best completion over the received elements (a backward Viterbi pass),
// takes the best, and moves the boundary past it. The character's confidence
// is the margin, in nats, between the best path and the best path whose next
// character differs; below the threshold the character is shown as '_'. The
// margin behaves as the log odds that the character is right: on random text
// through the matched receiver, characters read with a margin of 0.1 to 0.5
// nat are right about 54 % of the time, 1 to 1.5 nat 72 %, 2 to 3 nat 88 %
// (white noise, -24.5 dB; on a path fading at 0.2 Hz, -22 dB: 49, 70 and
// 89 %). Each character's margin is its own: where the rival ends elsewhere
// the next character would begin elsewhere on it, yet that next character,
// were it capped at this one's margin, is still right three times in four. A
// '_' is always wrong, a guess often right, so the threshold stays low: 0.1
// nat shows '_' only where the best reading is barely likelier than another.
//
// Cost: one backward pass over about decisionDelay elements per decided
// character, the sums of each glyph's elements once per element; no
// allocation after construction.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace tarnwic {

struct ReadCharacter {
    char ch;           // the character read, or '_' when below the threshold
    char best;         // the most likely character, even when ch is '_'
    float confidence;  // nats: best path against the best with another character
    uint64_t element;  // index of the received element where the character began
};

struct TextReaderOptions {
    float threshold = 0.1f;        // nats of confidence below which '_' is shown
    uint32_t decisionDelay = 108;  // elements received past a boundary before deciding it
    float slipPenalty = 5.0f;      // nats charged for one element added or lost
    // The text model: a space follows a glyph with this probability, a
    // second space follows a single one (the start of a run of idle white
    // columns) with the next, and a run of idle columns goes on with the
    // third ...
    float spaceAfterGlyph = 0.2f;
    float spaceAfterSpace = 0.1f;
    float spaceInIdle = 0.95f;
    // ... during which the column phase is free: an element skipped there
    // costs this many nats, not a slip's. Idle white columns carry no column
    // phase, so the phase the reader has while they last is a guess; the text
    // that follows them sets it.
    float idleSkipPenalty = 1.0f;
    // ... and a glyph is each of / ? . , - = with this probability, each of
    // the other signs with the next; letters and digits share the rest.
    float commonPunctuation = 0.005f;
    float rarePunctuation = 0.0005f;
    // The soft values' scale when it is known (log-likelihood ratios that
    // are exactly that: 1); 0 measures it from the always-white elements.
    float knownScale = 0.0f;
};

class TextReader {
  public:
    explicit TextReader(const TextReaderOptions& options = {});

    // Takes the next element's soft value. Returns the characters decided by
    // it (usually none, sometimes one); the span lives until the next call.
    std::span<const ReadCharacter> Push(float soft);
    // The same for an element received in a fade (the path's strength far
    // below its usual). A stretch of faded elements that ends again within
    // kLongestFade elements is a fade, and a glyph all of whose elements lie
    // in it is shown as '_', its best guess kept in best. A longer stretch,
    // or one still running when the character is decided, is a signal gone
    // (the end of a transmission), read as any other.
    std::span<const ReadCharacter> Push(float soft, bool faded);

    // The soft values' scale as their source knows it, from the next element
    // on; 0: not known, measured from the always-white elements. A scale
    // set in the options (knownScale) wins.
    void UseScale(float scale) {
        if (scale == sourceScale_) return;
        sourceScale_ = scale;
        scaleValid_ = false;
    }

    // Decides everything still open at the end of the stream. A character cut
    // short by the end is read from the elements that came, unless none of
    // its black pixels came. The reader can then go on with Push.
    std::span<const ReadCharacter> Flush();

    // Takes an element that tells nothing, one of a gap in the stream (a
    // muted input): it is read as no character at all. The first of a gap
    // decides what the reader holds, as at the end of the stream; after the
    // gap the reader finds the column phase again as at the start (the
    // stream may go on at another phase, or be another transmission), with
    // the scale found before the gap until the element classes have filled
    // again. Counts in ElementsReceived, as every element does.
    std::span<const ReadCharacter> Gap();
    uint64_t ElementsReceived() const { return received_; }
    // The soft value element t (an index as ElementsReceived counts) came
    // with, while it is among the last kClassWindow columns' worth received
    // since the last gap; 0 otherwise. And the scale the reader weighs soft
    // values by now. (For measuring the reader against other readings.)
    float SoftValue(uint64_t t) const {
        const bool kept = t >= origin_ && t < received_ && received_ - t <= 6 * kClassWindow;
        return kept ? classValues_[t % 6][(t / 6) % kClassWindow] : 0.0f;
    }
    float Scale() const {
        UpdateScale();
        return scale_;
    }

    // Elements kept; decisionDelay must stay well below this.
    static constexpr uint32_t kHistory = 256;
    // The longest stretch of faded elements read as a fade (16 s): a fade
    // of a troposcatter path lasts seconds; the decision delay must exceed it.
    static constexpr uint32_t kLongestFade = 64;

  private:
    static constexpr uint32_t kCharacters = 59;  // 58 glyphs and the space
    // What came before a boundary, which sets the text model's odds of what
    // follows: a glyph, a single space, or two or more (idle).
    enum State : int { kAfterGlyph, kAfterSpace, kIdle, kStates };
    struct Glyph {
        char ch;
        uint32_t width;  // elements
        uint32_t columns;
        uint32_t firstBlack;  // offset of the first black pixel; width if none
        std::array<uint8_t, 6> pattern;
        float prior;
    };

    void AddElement(float soft);
    void UpdateScale() const;
    // Column score of the column starting at element t for every pattern;
    // zero for columns not yet begun.
    // (Inline, as are the other helpers of the hot loops, so that a build of
    // position-independent code still inlines them.)
    inline const std::array<float, 32>& Column(uint64_t t) const;
    inline float GlyphScore(uint64_t start, const Glyph& glyph) const;
    void BackwardPass(uint64_t from);
    void ClearBetaPast(size_t count);
    // prev: the State at boundary b.
    inline float Beta(uint64_t b, int prev) const;
    inline char BetaFirst(uint64_t b, int prev) const;
    inline float Transition(int prev, const Glyph& glyph) const;
    static int Next(int prev, const Glyph& glyph) {
        return glyph.ch != ' ' ? kAfterGlyph : prev == kAfterGlyph ? kAfterSpace : kIdle;
    }
    // Cost of skipping one element in state prev.
    float SkipPenalty(int prev) const {
        return prev == kIdle ? options_.idleSkipPenalty : options_.slipPenalty;
    }
    bool InFade(uint64_t t) const {
        return t >= fadesFrom_ && t < fadesEnd_ && inFade_[t % kHistory] != 0;
    }
    // Marks the fades among the elements from `from` on.
    void FindFades(uint64_t from);
    void Acquire();
    // Decides the step at boundary_; returns false when the best step runs
    // past the received elements (only possible at the end of the stream).
    bool Decide(bool atEnd);
    // Gives the character of glyph read from start to end, its confidence
    // from the best path of each first character, and moves the state on.
    void Give(uint64_t start, uint64_t end, uint32_t glyph,
              const std::array<float, kCharacters>& byCharacter);

    TextReaderOptions options_;
    std::array<Glyph, kCharacters> glyphs_{};

    uint64_t received_ = 0;
    uint64_t origin_ = 0;    // first element after the last gap: the stream's start
    bool inGap_ = false;     // the last element was a gap's
    bool locked_ = false;    // boundary_ is a decided character boundary
    uint64_t boundary_ = 0;  // element where the next undecided character begins
    int state_ = kIdle;      // the State at boundary_
    std::array<float, kStates> spaceAfter_{};  // log probability of a space in each State
    std::array<float, kStates> glyphAfter_{};  // and of a glyph

    // Sums of the raw soft values over each pattern's black pixels, for the
    // column starting at element t, at slot t % kHistory.
    std::array<std::array<float, 32>, kHistory> columns_{};
    // Whether each element was received in a fade, at slot t % kHistory.
    std::array<uint8_t, kHistory> faded_{};
    bool fading_ = false;    // the next element AddElement takes is faded
    bool anyFaded_ = false;  // some element of the history is faded
    // Whether each element lies in a fade (a faded stretch that ended within
    // kLongestFade elements), as FindFades last found, at slot t % kHistory.
    std::array<uint8_t, kHistory> inFade_{};
    uint64_t fadesFrom_ = 0, fadesEnd_ = 0;  // the elements FindFades marked
    std::array<float, 32> noColumn_{};

    // The last soft values of each element class (index mod 6), one per
    // column, at slot (index / 6) % kClassWindow; and the scale and column
    // phase measured from them, brought up to date when next needed.
    static constexpr uint32_t kClassWindow = 128;
    std::array<std::array<float, kClassWindow>, 6> classValues_{};
    // The same values of each class in ascending order, the first
    // classCount_[c] of them.
    std::array<std::array<float, kClassWindow>, 6> classSorted_{};
    std::array<uint32_t, 6> classCount_{};
    mutable float scale_ = 0.0f;
    float sourceScale_ = 0.0f;  // as UseScale set it
    // The scale before the last gap, which holds until every class has this many values again.
    float heldScale_ = 0.0f;
    static constexpr uint32_t kRefilled = 16;
    mutable int phase_ = -1;
    mutable bool scaleValid_ = true;

    // Backward pass: best score from boundary b to the end of the received
    // elements, and the first character of that best continuation, for each
    // State at b.
    uint64_t betaBase_ = 0;
    uint64_t betaEnd_ = 0;
    bool betaValid_ = false;
    std::array<std::array<float, kHistory + 40>, kStates> beta_{};
    std::array<std::array<char, kHistory + 40>, kStates> betaFirst_{};
    // The glyphs (not the space) in order of their number of columns, the
    // run of those with c columns from glyphStart_[c] to glyphStart_[c + 1],
    // and their log priors in that order.
    static constexpr uint32_t kGlyphs = kCharacters - 1;
    std::array<uint8_t, kGlyphs> byColumns_{};
    std::array<uint32_t, 8> glyphStart_{};
    std::array<float, kGlyphs> sortedPrior_{};
    // Raw scores of every glyph (in byColumns_ order) starting at element b,
    // at slot b % kHistory; written once the longest glyph from b has
    // arrived whole, so the backward pass need not add them up again.
    std::array<std::array<float, kGlyphs>, kHistory> rows_{};
    std::array<float, kGlyphs> partialRow_{};
    // For one starting element: per number of columns, the best of prior
    // plus scaled score and the glyph (index into byColumns_) that has it.
    struct RowBest {
        std::array<float, 7> score;
        std::array<uint8_t, 7> glyph;
    };
    inline void BestByColumns(uint64_t b, RowBest& out);

    std::array<ReadCharacter, kHistory / 5 + 2> out_{};
    uint32_t outCount_ = 0;
};

}  // namespace tarnwic
