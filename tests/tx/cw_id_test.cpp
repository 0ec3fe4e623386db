// The Morse identifier: the table against the published code, the element
// shaping, lengths and the callsigns refused.
#include "tx/cw_id.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/morse_table.h"
#include "support/engine_fixture.h"

namespace tarnwic {
namespace {

// The Morse table as published for operators, in sending order.
constexpr const char* kPublishedMorse = R"(
, --..--
- .-.-
. .-.-.-
/ -..-.
0 -----
1 .----
2 ..---
3 ...--
4 ....-
5 .....
6 -....
7 --...
8 ---..
9 ----.
: ..--
; .-.--
< .--..
= -...-
> .---.
? ..--..
@ .--.-
A .-
B -...
C -.-.
D -..
E .
F ..-.
G --.
H ....
I ..
J .---
K -.-
L .-..
M --
N -.
O ---
P .--.
Q --.-
R .-.
S ...
T -
U ..-
V ...-
W .--
X -..-
Y -.--
Z --..
)";

std::string ElementsOf(const MorseCode& code) {
    std::string elements;
    for (uint32_t e = code.count; e >= 1; --e)
        elements += ((static_cast<uint32_t>(code.pattern) >> (e - 1)) & 1u) ? '-' : '.';
    return elements;
}

// Samples one character takes: 536 or 1600 of tone and 536 of gap per
// element, then 1600 more.
uint64_t CharacterSamples(const std::string& elements) {
    uint64_t samples = 1600;
    for (char e : elements) samples += (e == '-' ? 1600 : 536) + 536;
    return samples;
}

TEST(MorseTable, EveryRowSendsItsPublishedElements) {
    std::istringstream lines(kPublishedMorse);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const char ch = line[0];
        const std::string elements = line.substr(2);
        EXPECT_EQ(ElementsOf(MorseTable[static_cast<uint8_t>(ch) - kFirstMorseCode]), elements)
            << ch;
        // "DE " takes 11752 samples; each character adds its own length.
        EXPECT_EQ(CwIdSamples(std::string(1, ch)), 11752u + CharacterSamples(elements)) << ch;
        ++rows;
    }
    EXPECT_EQ(rows, 47);
}

TEST(CwRamp, RisesFromNearZeroToOneAndJustPast) {
    auto state = testing::BuiltEngine();
    EXPECT_NEAR(state->CwRamp[0], 0.000987, 5e-7);
    EXPECT_FLOAT_EQ(state->CwRamp[24], 0.5f);
    EXPECT_EQ(state->CwRamp[49], 1.0f);
    EXPECT_NEAR(state->CwRamp[50], 0.999013, 5e-7);
}

TEST(CwId, ElementsAreShapedAtBothEnds) {
    auto state = testing::BuiltEngine();  // "DE ": D is dash, dot, dot
    const auto& wave = state->CwIdWave;
    const size_t dot = 1600 + 536;  // the first dot of D
    const std::vector<int16_t> head(wave.begin() + dot, wave.begin() + dot + 12);
    EXPECT_EQ(head,
              (std::vector<int16_t>{20, 118, 187, 0, -519, -1053, -1009, 0, 1651, 2864, 2434, 0}));
    const std::vector<int16_t> tail(wave.begin() + dot + 532, wave.begin() + dot + 536);
    EXPECT_EQ(tail, (std::vector<int16_t>{-187, -118, -20, 0}));
    EXPECT_EQ(wave[49], 30000);     // sample 50 of the dash
    EXPECT_EQ(wave[53], -30000);    // sample 54
    EXPECT_EQ(wave[dot + 536], 0);  // the gap after the element
}

TEST(CwId, LengthsAndBlocksOfCallsigns) {
    struct Case {
        const char* callsign;
        uint32_t samples;
        uint32_t blocks;
    };
    for (const Case& c : {Case{"", 11752, 6}, Case{"AB1CD", 48624, 24}}) {
        auto state = testing::BuiltEngine(c.callsign);
        EXPECT_EQ(CwIdSamples(c.callsign), c.samples) << c.callsign;
        EXPECT_EQ(state->CwIdBlocks, c.blocks) << c.callsign;
        // The identifier ends exactly at its length: the last tone sample before
        // the closing silence lies within it, everything after is 0.
        EXPECT_TRUE(std::all_of(state->CwIdWave.begin() + c.samples, state->CwIdWave.end(),
                                [](int16_t s) { return s == 0; }))
            << c.callsign;
    }
}

TEST(CwId, LowerCaseLettersAddNothing) {
    auto lower = testing::BuiltEngine("ab1cd");
    auto digit = testing::BuiltEngine("1");
    EXPECT_EQ(lower->CwIdWave, digit->CwIdWave);
    EXPECT_EQ(lower->CwIdBlocks, digit->CwIdBlocks);
}

TEST(CwId, CallsignsThatDoNotFitAreRefusedAndLeaveDeAlone) {
    auto empty = testing::BuiltEngine("");
    struct Case {
        const char* callsign;
        bool fits;
    };
    const Case cases[] = {
        {"Q1ABC", true},          {"000000000", true},  // nine of the second-longest character
        {",,,,,,,,,", true},                            // nine of the longest
        {"EEEEEEEEEEEE", true},                         // twelve characters, short ones
        {"EEEEEEEEEEEEE", false},  // thirteen: the text would pass 15 characters
        {",,,,,,,,,,", false},     // ten of the longest: 134632 samples, past 61 blocks
    };
    for (const Case& c : cases) {
        auto state = MakeEngineState();
        std::copy_n(c.callsign, std::strlen(c.callsign), state->Callsign.begin());
        BuildCwRamp(*state);
        EXPECT_EQ(CwIdFits(c.callsign), c.fits) << c.callsign;
        EXPECT_EQ(BuildCwId(*state, 1000.0f), c.fits) << c.callsign;
        EXPECT_LE((state->CwIdBlocks + 1) * kBlockSamples, kCwIdWaveSamples) << c.callsign;
        if (!c.fits) {
            EXPECT_EQ(state->CwIdWave, empty->CwIdWave) << c.callsign;
            EXPECT_EQ(state->CwIdBlocks, 6u) << c.callsign;
        }
    }
}

}  // namespace
}  // namespace tarnwic
