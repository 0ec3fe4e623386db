#include "tx/hell_encoder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/hell_font.h"
#include "support/engine_fixture.h"

namespace tarnwic {
namespace {

// The font as published for operators: character, then its columns in
// sending order as hexadecimal patterns.
constexpr const char* kPublishedFont = R"(
! 00 1D
" 00 18 00 18
# 00 0A 1F 0A 1F 0A
$ 00 0D 15 1F 15 17
% 00 19 1A 04 0B 13
& 00 1B 15 1A 05 09
' 00 18
( 00 0E 11
) 00 11 0E
* 00 15 0E 04 0E 15
+ 00 04 04 1F 04 04
, 00 01 06
- 00 04 04 04 04
. 00 03 03
/ 00 01 02 04 08 10
0 00 0E 11 11 0F
1 00 10 1F
2 00 09 13 15 09
3 00 15 15 15 0A
4 00 1E 02 07 02
5 00 1D 15 15 12
6 00 1F 05 05 02
7 00 11 12 14 18 10
8 00 1F 15 15 1F
9 00 1C 14 14 1F
: 00 11 11
; 00 11 16
< 00 04 0A 11
= 00 0A 0A 0A
> 00 11 0A 04
? 08 10 15 14 0C 00
@ 00 1F 15 17 10 1F
A 00 07 0C 14 0C 07
B 00 1F 15 15 15 0A
C 00 0E 11 11 0A
D 00 1F 11 11 0E
E 00 1F 15 15 15
F 00 1F 14 14 10
G 00 0E 11 15 15 17
H 00 1F 04 04 1F
I 00 11 1F 11
J 00 02 11 1F 10
K 00 1F 04 0A 11
L 00 1F 01 01 01
M 00 1F 08 04 08 1F
N 00 1F 08 04 02 1F
O 00 0E 11 11 11 0E
P 00 1F 14 14 08
Q 00 0E 11 15 13 0F
R 00 1F 14 14 0A 01
S 00 09 15 15 16 00
T 00 10 10 1F 10 10
U 00 1E 01 01 1E
V 00 1F 02 04 08 10
W 00 1F 02 04 02 1F
X 00 11 0A 04 0A 11
Y 00 10 08 07 08 10
Z 00 11 13 15 19 11
)";

enum class Tone { Space, Mark, Other };

// Splits what the encoder appended into blocks and names each block's tone.
std::vector<Tone> EncodedTones(char ch) {
    auto state = testing::BuiltEngine();
    SendHellCharacter(*state, static_cast<uint8_t>(ch));
    std::vector<Tone> tones;
    for (uint32_t at = 0; at < state->TxWriteCount; at += kBlockSamples) {
        const auto block = state->TxRing.begin() + at;
        if (std::equal(block, block + kBlockSamples, state->SpaceTone.begin()))
            tones.push_back(Tone::Space);
        else if (std::equal(block, block + kBlockSamples, state->MarkTone.begin()))
            tones.push_back(Tone::Mark);
        else
            tones.push_back(Tone::Other);
    }
    return tones;
}

TEST(HellEncoder, EveryGlyphSendsItsPublishedColumnsBottomUp) {
    std::istringstream lines(kPublishedFont);
    std::string line;
    int glyphs = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const char ch = line[0];
        std::istringstream hex(line.substr(2));
        std::vector<uint32_t> columns;
        for (unsigned value; hex >> std::hex >> value;) columns.push_back(value);

        const HellGlyph& glyph = HellFont[static_cast<uint8_t>(ch) - kFirstHellCode];
        ASSERT_EQ(glyph.columnCount, columns.size()) << ch;
        std::vector<Tone> expected;
        for (size_t c = 0; c < 6; ++c) {
            if (c >= columns.size()) {
                EXPECT_EQ(glyph.columns[c], 0u) << ch << " unused column " << c;
                continue;
            }
            EXPECT_EQ(glyph.columns[c], columns[c]) << ch << " column " << c;
            expected.push_back(Tone::Space);
            for (int bit = 0; bit < 5; ++bit)
                expected.push_back((columns[c] >> bit) & 1 ? Tone::Mark : Tone::Space);
        }
        EXPECT_EQ(EncodedTones(ch), expected) << ch;
        ++glyphs;
    }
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
    ASSERT_EQ(l.size(), 30u);
    EXPECT_EQ(std::vector<Tone>(l.begin() + 6, l.begin() + 12),
              (std::vector<Tone>{Space, Mark, Mark, Mark, Mark, Mark}));
}

TEST(HellEncoder, CharactersWithoutGlyphAddNothing) {
    for (int code : {0x5B, 0x61, 0x0D, 0x0A, 0x00, 0x1F, 0x7F, 0x80, 0xC4, 0xFF}) {
        auto state = testing::BuiltEngine();
        state->TxRing[0] = 1234;
        SendHellCharacter(*state, static_cast<uint8_t>(code));
        EXPECT_EQ(state->TxWriteCount, 0u) << code;
        EXPECT_EQ(state->TxRing[0], 1234) << code;
    }
}

TEST(HellEncoder, WriteCounterWrapsAndTheRingFollowsIt) {
    auto state = testing::BuiltEngine();
    state->TxWriteCount = 0xFFFFFFFFu - 2047u;  // 2^32 - 2048
    state->TxReadCount = state->TxWriteCount;
    SendHellCharacter(*state, ' ');
    EXPECT_EQ(state->TxWriteCount, 10240u);
    EXPECT_EQ(TxSamplesWaiting(*state), 12288u);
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
    EXPECT_EQ(state->TxRing[0], state->SpaceTone[0]);
    EXPECT_EQ(state->TxRing[1], state->SpaceTone[1]);
    EXPECT_EQ(state->TxWriteCount, kTxRingSamples + 12288u);
}

}  // namespace
}  // namespace tarnwic
