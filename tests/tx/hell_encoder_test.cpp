// The Hell encoder: each glyph's elements against the font table of the
// operator's guide, block counts and the transmit ring.
#include "tx/hell_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/hell_font.h"
#include "support/engine_fixture.h"

namespace tarnwic {
namespace {

// The font table of the operator's guide (docs/tarnwic3.htm, "The font"):
// character, then its columns in sending order as hexadecimal patterns.
std::string GuideFontTable() {
    // A file that can't be opened gives an empty text here, so it ends at the missing-table check
    // below.
    std::ifstream file(std::string(TARNWIC_SOURCE_DIR) + "/docs/tarnwic3.htm");
    std::stringstream guide;
    guide << file.rdbuf();
    const std::string text = guide.str();
    const std::string start = "<pre id=\"font-table\">";
    const size_t from = text.find(start);
    const size_t to = text.find("</pre>", from);
    EXPECT_NE(from, std::string::npos) << "the guide holds no font table";
    // A failed EXPECT doesn't leave the function, so this return keeps npos out of the substr
    // arithmetic.
    if (from == std::string::npos || to == std::string::npos) return {};
    std::string table = text.substr(from + start.size(), to - from - start.size());
    // The ampersand entity comes last: decoded first, it could form a new "&lt;" out of
    // "&amp;lt;", which would then be decoded a second time.
    const std::pair<const char*, char> entities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
    for (const auto& [entity, ch] : entities)
        for (size_t at = 0; (at = table.find(entity, at)) != std::string::npos; ++at)
            table.replace(at, std::strlen(entity), 1, ch);
    return table;
}

enum class Tone { Space, Mark, Other };

// Splits what the encoder appended into blocks and names each block's tone.
std::vector<Tone> EncodedTones(char ch) {
    auto state = testing::BuiltEngine();
    SendHellCharacter(*state, static_cast<uint8_t>(ch));
    std::vector<Tone> tones;
    // The engine is fresh for each call, so the blocks lie from ring entry 0 up to the write
    // counter.
    for (uint32_t at = 0; at < state->TxWriteCount; at += kBlockSamples) {
        const auto block = state->TxRing.begin() + at;
        // Comparing with the table from its first sample also requires each block to start its
        // tone at phase zero.
        if (std::equal(block, block + kBlockSamples, state->SpaceTone.begin()))
            tones.push_back(Tone::Space);
        else if (std::equal(block, block + kBlockSamples, state->MarkTone.begin()))
            tones.push_back(Tone::Mark);
        else
            tones.push_back(Tone::Other);
    }
    return tones;
}

TEST(HellEncoder, EveryGlyphSendsItsColumnsOfTheGuideBottomUp) {
    std::istringstream lines(GuideFontTable());
    std::string line;
    int glyphs = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const char ch = line[0];
        std::istringstream hex(line.substr(2));
        std::vector<uint32_t> columns;
        // Extraction fails at the end of the line, which ends the loop with one entry per column.
        for (unsigned value; hex >> std::hex >> value;) columns.push_back(value);

        const HellGlyph& glyph = HellFont[static_cast<uint8_t>(ch) - kFirstHellCode];
        ASSERT_EQ(glyph.columnCount, columns.size()) << ch;
        std::vector<Tone> expected;
        for (size_t c = 0; c < 6; ++c) {
            if (c >= columns.size()) {
                // Columns past the glyph's count must be zero in the font and add nothing to the
                // expected blocks.
                EXPECT_EQ(glyph.columns[c], 0u) << ch << " unused column " << c;
                continue;
            }
            EXPECT_EQ(glyph.columns[c], columns[c]) << ch << " column " << c;
            // Each column takes six elements: a leading space, then five dots from bit 0 up.
            // Pattern 1D (binary 11101) gives Space, Mark, Space, Mark, Mark, Mark.
            expected.push_back(Tone::Space);
            for (int bit = 0; bit < 5; ++bit)
                expected.push_back((columns[c] >> bit) & 1 ? Tone::Mark : Tone::Space);
        }
        EXPECT_EQ(EncodedTones(ch), expected) << ch;
        ++glyphs;
    }
    // Without this count an empty table would pass, as the loop would check nothing.
    EXPECT_EQ(glyphs, 58);
}

TEST(HellEncoder, BlockCountsOfSingleCharacters) {
    using enum Tone;
    const std::vector<Tone> blank(6, Space);
    std::vector<Tone> exclamation = blank;
    exclamation.insert(exclamation.end(), {Space, Mark, Space, Mark, Mark, Mark});
    EXPECT_EQ(EncodedTones(' '), blank);
    EXPECT_EQ(EncodedTones('!'), exclamation);

    const auto l = EncodedTones('L');
    // 30 elements are five columns of six; the first is skipped below and the second has all five
    // dots set.
    ASSERT_EQ(l.size(), 30u);
    EXPECT_EQ(std::vector<Tone>(l.begin() + 6, l.begin() + 12),
              (std::vector<Tone>{Space, Mark, Mark, Mark, Mark, Mark}));
}

TEST(HellEncoder, CharactersWithoutGlyphAddNothing) {
    for (int code : {0x5B, 0x61, 0x0D, 0x0A, 0x00, 0x1F, 0x7F, 0x80, 0xC4, 0xFF}) {
        auto state = testing::BuiltEngine();
        // A marker value shows up a write to the ring even if the counter stayed put.
        state->TxRing[0] = 1234;
        SendHellCharacter(*state, static_cast<uint8_t>(code));
        EXPECT_EQ(state->TxWriteCount, 0u) << code;
        EXPECT_EQ(state->TxRing[0], 1234) << code;
    }
}

TEST(HellEncoder, WriteCounterWrapsAndTheRingFollowsIt) {
    auto state = testing::BuiltEngine();
    // One block short of the wrap: six blocks of 2048 add 12288, leaving 10240 in the counter. The
    // waiting count must still come out as 12288, although the write counter is now below the read
    // counter.
    state->TxWriteCount = 0xFFFFFFFFu - 2047u;  // 2^32 - 2048
    state->TxReadCount = state->TxWriteCount;
    SendHellCharacter(*state, ' ');
    EXPECT_EQ(state->TxWriteCount, 10240u);
    EXPECT_EQ(TxSamplesWaiting(*state), 12288u);
    // The first block fills the ring's last 2048 entries, from 522240; the other five continue at
    // entry 0.
    EXPECT_TRUE(std::equal(state->SpaceTone.begin(), state->SpaceTone.end(),
                           state->TxRing.begin() + 522240));
    for (uint32_t block = 0; block < 5; ++block)
        EXPECT_TRUE(std::equal(state->SpaceTone.begin(), state->SpaceTone.end(),
                               state->TxRing.begin() + block * kBlockSamples))
            << block;
}

TEST(HellEncoder, RingPositionIsTheCounterMasked) {
    auto state = testing::BuiltEngine();
    state->TxWriteCount = kTxRingSamples;  // addresses the same entry as 0
    SendHellCharacter(*state, ' ');
    // A sine's sample 0 is zero, so the next one, 17778, is the stronger evidence that the tone
    // landed here.
    EXPECT_EQ(state->TxRing[0], state->SpaceTone[0]);
    EXPECT_EQ(state->TxRing[1], state->SpaceTone[1]);
    // The counter itself runs on past the ring's size; just the index is masked.
    EXPECT_EQ(state->TxWriteCount, kTxRingSamples + 12288u);
}

}  // namespace
}  // namespace tarnwic
