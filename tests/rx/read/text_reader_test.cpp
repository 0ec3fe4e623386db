// The text reader: characters read back from soft element values, clean and
// in noise, and the measure of its errors.
#include "rx/read/text_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/hell_font.h"
#include "support/character_error_rate.h"
#include "support/soft_elements.h"

namespace tarnwic {
namespace {

using testing::CharacterErrorRate;
using testing::MakeSoftStream;
using testing::SoftForm;
using testing::StreamShape;

struct Reading {
    std::string text;  // as shown, '_' for unreadable
    std::vector<ReadCharacter> characters;
    std::vector<uint64_t> emittedAt;  // elements received when each was given out
};

Reading Read(const std::vector<float>& soft, const TextReaderOptions& options = {}) {
    TextReader reader(options);
    Reading out;
    auto take = [&](std::span<const ReadCharacter> read) {
        for (const ReadCharacter& c : read) {
            out.text += c.ch;
            out.characters.push_back(c);
            out.emittedAt.push_back(reader.ElementsReceived());
        }
    };
    for (float s : soft) take(reader.Push(s));
    take(reader.Flush());
    return out;
}

// The text between the idle white columns before and after it.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Noise-free soft values: +k for mark, -k for space.
std::vector<float> Clean(const std::vector<uint8_t>& elements, float k = 1.0f) {
    std::vector<float> soft;
    for (uint8_t e : elements) soft.push_back(e ? k : -k);
    return soft;
}

std::vector<uint8_t> Idle(uint32_t elements) {
    return std::vector<uint8_t>(elements, 0);
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Every glyph, spaces between words, no "'" next to "'" (two of them send
// exactly what one '"' sends).
constexpr std::string_view kEveryGlyph =
    "!\"#$%&'() *+,-./ 0123456789 :;<=>?@ ABCDEFGHIJKLM NOPQRSTUVWXYZ";

TEST(TextReader, ReadsEveryGlyphAndSpaceBackFromAnyStartingElement) {
    const auto text = testing::TextElements(kEveryGlyph);
    // Any column phase and any element within a column of idle before the
    // text; the stream also starts with the text's own first element.
    for (uint32_t lead = 0; lead < 48; ++lead) {
        const auto read = Read(Clean(Join({Idle(lead), text, Idle(60)})));
        EXPECT_EQ(Trimmed(read.text), kEveryGlyph) << "lead " << lead;
    }
}

// A gap (a muted input) reads as nothing: what the reader held when it began
// is read, nothing is read for it, and the text after it reads whatever its
// column phase, even one cut off mid-character. The gap's elements count, so
// the reader's element indices keep the stream's time.
TEST(TextReader, GapReadsAsNothingAndTheTextAfterItReads) {
    const auto before = testing::TextElements("CQ HELLO");
    const auto after = testing::TextElements("DE Q1ABC K");
    for (uint32_t cut : {0u, 1u, 5u, 9u}) {
        SCOPED_TRACE(cut);
        TextReader reader;
        std::string text;
        auto take = [&](std::span<const ReadCharacter> read) {
            for (const ReadCharacter& c : read) text += c.ch;
        };
        for (float s : Clean(Join({Idle(30), before}), 3.0f)) take(reader.Push(s));
        for (int i = 0; i < 61; ++i) take(reader.Gap());
        EXPECT_EQ(reader.ElementsReceived(), 30 + before.size() + 61);
        const auto rest = Join({Idle(12), after, Idle(40)});
        for (size_t i = cut; i < rest.size(); ++i) take(reader.Push(rest[i] ? 3.0f : -3.0f));
        take(reader.Flush());
        // The idle columns after the gap read as spaces, as many as are whole.
        const std::string idle((12 - cut) / 6, ' ');
        EXPECT_EQ(Trimmed(text), "CQ HELLO" + idle + "DE Q1ABC K") << text;
        // A gap at the start, and one gap after another, change nothing.
        TextReader fresh;
        EXPECT_TRUE(fresh.Gap().empty());
        EXPECT_TRUE(fresh.Gap().empty());
    }
}

TEST(TextReader, ReadsTheSameTextWhateverTheScaleOrFormOfTheSoftValues) {
    const std::string text = "CQ CQ DE Q0XYZ Q0XYZ PSE K";
    for (float k : {1e-4f, 1.0f, 3e4f}) {
        const auto read = Read(Clean(Join({Idle(17), testing::TextElements(text), Idle(40)}), k));
        EXPECT_EQ(Trimmed(read.text), text) << "scale " << k;
    }
    StreamShape shape;
    shape.startElement = 23;
    for (SoftForm form :
         {SoftForm::EnergyDifference, SoftForm::EnergyRatio, SoftForm::LogLikelihood})
        for (float k : {1e-3f, 1.0f, 1e3f}) {
            auto stream = MakeSoftStream(text, -12.0, 7, form, shape);
            for (float& s : stream.soft) s *= k;
            EXPECT_EQ(Trimmed(Read(stream.soft).text), text)
                << "form " << static_cast<int>(form) << " scale " << k;
        }
}

TEST(TextReader, GivesEachCharacterOutSoonAfterItEndsWithWhereItBegan) {
    const std::string text = "TEST 123 DE Q0XYZ";
    const uint32_t lead = 31;
    const auto read = Read(Clean(Join({Idle(lead), testing::TextElements(text), Idle(200)})));
    ASSERT_EQ(Trimmed(read.text), text);
    const TextReaderOptions options;
    uint64_t at = lead;
    size_t next = read.text.find_first_not_of(' ');
    for (char ch : text) {
        const ReadCharacter& c = read.characters[next];
        EXPECT_EQ(c.element, at) << ch;
        EXPECT_GE(c.confidence, 20.0f) << ch;
        // Decided once decisionDelay elements past its start have arrived;
        // the first characters wait for the reader to find the column phase.
        if (at >= kMaxCharacterElements)
            EXPECT_EQ(read.emittedAt[next], at + options.decisionDelay) << ch;
        else
            EXPECT_EQ(read.emittedAt[next], options.decisionDelay + kMaxCharacterElements) << ch;
        at += testing::TextElements(std::string(1, ch)).size();
        ++next;
    }
}

TEST(TextReader, RecoversFromAnElementAddedOrLost) {
    const std::string text = "ABCDEFG HIJKLMN";
    const auto clean = Join({Idle(13), testing::TextElements(text), Idle(60)});
    // Slip inside "D", one column into it.
    const size_t at = 13 + testing::TextElements("ABC").size() + 8;
    auto lost = clean;
    lost.erase(lost.begin() + at);
    auto added = clean;
    added.insert(added.begin() + at, clean[at]);
    for (const auto& elements : {lost, added}) {
        const std::string read = Trimmed(Read(Clean(elements)).text);
        EXPECT_EQ(read.substr(0, 3), "ABC") << read;
        ASSERT_GE(read.size(), 11u) << read;
        EXPECT_EQ(read.substr(read.size() - 11), "EFG HIJKLMN") << read;
        EXPECT_LE(CharacterErrorRate(read, text) * text.size(), 1.0) << read;
    }
}

TEST(TextReader, ShowsAnUnreadableCharacterAsUnderscoreNotAGuess) {
    // "M" and "N" differ in two elements; half way between them, and a
    // character erased altogether (no evidence either way).
    const auto m = testing::TextElements("M");
    const auto n = testing::TextElements("N");
    std::vector<float> between = Clean(m);
    for (size_t i = 0; i < m.size(); ++i)
        if (m[i] != n[i]) between[i] = 0.0f;
    const auto before = Clean(Join({Idle(9), testing::TextElements("HA")}));
    const auto after = Clean(Join({testing::TextElements("OK"), Idle(60)}));
    auto ambiguous = before;
    ambiguous.insert(ambiguous.end(), between.begin(), between.end());
    ambiguous.insert(ambiguous.end(), after.begin(), after.end());
    auto erased = before;
    erased.insert(erased.end(), m.size(), 0.0f);
    erased.insert(erased.end(), after.begin(), after.end());

    const TextReaderOptions options;
    const auto a = Read(ambiguous);
    EXPECT_EQ(Trimmed(a.text), "HA_OK");
    const auto unread = std::find_if(a.characters.begin(), a.characters.end(),
                                     [](const ReadCharacter& c) { return c.ch == '_'; });
    ASSERT_NE(unread, a.characters.end());
    EXPECT_TRUE(unread->best == 'M' || unread->best == 'N') << unread->best;
    EXPECT_LT(unread->confidence, options.threshold);
    EXPECT_EQ(Trimmed(Read(erased).text), "HA_OK");
}

// A fade that leaves some elements telling nothing (soft value 0): the
// glyphs it covers read as unreadable glyphs, as many as fit, not as a
// column's worth of spaces each; but where nothing follows (the signal gone)
// the stretch reads as idle white columns, not as unreadable glyphs.
TEST(TextReader, AFadeReadsAsUnreadableGlyphsAndASignalGoneAsIdle) {
    const auto before = Clean(Join({Idle(9), testing::TextElements("HA")}));
    const auto after = Clean(Join({testing::TextElements("OK"), Idle(60)}));
    struct Case {
        const char* what;
        std::vector<float> soft;
        std::string read;
    };
    // The elements of "XY" from `first` on to `last` erased.
    auto erased = [&](size_t first, size_t last) {
        auto soft = Clean(testing::TextElements("XY"));
        std::fill(soft.begin() + first, soft.begin() + last, 0.0f);
        auto out = before;
        out.insert(out.end(), soft.begin(), soft.end());
        out.insert(out.end(), after.begin(), after.end());
        return out;
    };
    auto gone = Clean(Join({Idle(9), testing::TextElements("HA OK")}));
    gone.insert(gone.end(), 600, 0.0f);
    const std::vector<Case> cases = {
        {"the end of one glyph and the next", erased(30, 72), "HAX_OK"},
        {"most of two glyphs", erased(12, 72), "HA__OK"},
        {"the signal gone after the text", gone, "HA OK"},
    };
    for (const Case& c : cases) EXPECT_EQ(Trimmed(Read(c.soft).text), c.read) << c.what;
}

// Elements pushed as received in a fade where faded is 1.
std::string ReadFaded(const std::vector<float>& soft, const std::vector<uint8_t>& faded) {
    TextReader reader;
    std::string text;
    auto take = [&](std::span<const ReadCharacter> read) {
        for (const ReadCharacter& c : read) text += c.ch;
    };
    for (size_t i = 0; i < soft.size(); ++i) take(reader.Push(soft[i], faded[i] != 0));
    take(reader.Flush());
    return text;
}

TEST(TextReader, ShowsAGlyphWhollyInAFadeAsUnderscoreButNotASignalGone) {
    const auto before = Join({Idle(9), testing::TextElements("HA")});
    const auto m = testing::TextElements("M");
    const auto after = testing::TextElements("OK");
    struct Case {
        const char* what;
        std::vector<uint8_t> elements, faded;
        std::string read;
    };
    const std::vector<Case> cases = {
        {"a glyph in a fade", Join({before, m, after, Idle(120)}),
         Join({Idle(before.size()), std::vector<uint8_t>(m.size(), 1), Idle(after.size() + 120)}),
         "HA_OK"},
        {"a fade over a word gap: spaces stay spaces", Join({before, Idle(12), after, Idle(120)}),
         Join({Idle(before.size()), std::vector<uint8_t>(12, 1), Idle(after.size() + 120)}),
         "HA  OK"},
        {"the signal gone after the text: faded to the end", Join({before, m, Idle(200)}),
         Join({Idle(before.size()), std::vector<uint8_t>(m.size() + 200, 1)}), "HAM"},
        {"faded longer than a fade lasts",
         Join({before, m, Idle(TextReader::kLongestFade), after, Idle(120)}),
         Join({Idle(before.size()), std::vector<uint8_t>(m.size() + TextReader::kLongestFade, 1),
               Idle(after.size() + 120)}),
         "HAM"},
    };
    for (const Case& c : cases) {
        const std::string text = Trimmed(ReadFaded(Clean(c.elements), c.faded));
        EXPECT_EQ(text.substr(0, c.read.size()), c.read) << c.what << ": " << text;
    }
}

TEST(TextReader, NoisyReadingStaysWithinItsBound) {
    // Random callsign-like text at -22 dB in 2500 Hz (element error rate
    // 6.5 %), each stream starting at another element. This fixed case
    // reads 1.75 % of its 798 characters wrong or unreadable, and shows 2 of
    // them (0.25 %) wrong.
    double edits = 0, wrongShown = 0, length = 0;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        const std::string text = testing::RandomCallsignText(100, seed);
        StreamShape shape;
        shape.startElement = seed * 11 % 42;
        const auto stream =
            MakeSoftStream(text, -22.0, 100 + seed, SoftForm::EnergyDifference, shape);
        const auto read = Read(stream.soft);
        const std::string sent = testing::TextWithIdle(text, shape);
        edits += CharacterErrorRate(read.text, sent) * sent.size();
        length += text.size();
        if (read.text.size() == sent.size())
            for (size_t i = 0; i < sent.size(); ++i)
                wrongShown += read.text[i] != '_' && read.text[i] != sent[i];
    }
    EXPECT_LT(edits / length, 0.03);
    EXPECT_LE(wrongShown / length, 0.01);
}

TEST(TextReader, FindsTheTextAfterALongIdleStretchAndOneWildValue) {
    // A minute and a half of idle white columns carries no column phase:
    // the text after it must set it. A receiver that has not yet measured
    // its noise can hand over one wild value first; it must not sway the
    // scale for the rest of the stream. At -22 dB, the exact log-likelihood
    // ratio, 8 streams of 100 characters each case.
    struct Case {
        const char* what;
        float first;  // the stream's first soft value, NaN: as received
    };
    for (const Case& c : {Case{"idle", NAN}, Case{"idle and a wild value", -800.0f}}) {
        double edits = 0, length = 0;
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            const std::string text = testing::RandomCallsignText(100, seed);
            StreamShape shape;
            shape.leadColumns = 60;
            shape.startElement = seed * 5 % 6;
            auto stream = MakeSoftStream(text, -22.0, 300 + seed, SoftForm::LogLikelihood, shape);
            if (!std::isnan(c.first)) stream.soft[0] = c.first;
            edits += CharacterErrorRate(Trimmed(Read(stream.soft).text), text) * text.size();
            length += text.size();
        }
        EXPECT_LT(edits / length, 0.02) << c.what;
    }
}

// The measure the reading tests above and the benchmarks count in.
TEST(CharacterErrorRate, IsEditDistanceOverTheTextSent) {
    struct Case {
        std::string_view read, sent;
        double rate;
    };
    for (const Case& c : {Case{"ABC", "ABC", 0.0}, Case{"A_C", "ABC", 1.0 / 3},
                          Case{"AC", "ABC", 1.0 / 3}, Case{"ABBC", "ABC", 1.0 / 3},
                          Case{"", "ABCD", 1.0}, Case{"BCDA", "ABCD", 0.5}, Case{"", "", 0.0}})
        EXPECT_DOUBLE_EQ(CharacterErrorRate(c.read, c.sent), c.rate) << c.read << " / " << c.sent;
}

}  // namespace
}  // namespace tarnwic
