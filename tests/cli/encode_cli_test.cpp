// tarnwic-cli encode as a separate process: the samples it writes, element
// for element, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>

#include "support/engine_fixture.h"
#include "support/media_files.h"
#include "support/process.h"
#include "support/text_elements.h"

namespace tarnwic {
namespace {

using testing::ReadWav;
using testing::RunProgram;
using testing::ScratchFolder;

// The elements of text built straight from the font, one block per element.
std::vector<int16_t> ExpectedHell(const EngineState& tables, const std::string& text) {
    std::vector<int16_t> out;
    // Each element adds a whole tone block, MarkTone for a nonzero mark and SpaceTone for zero, in
    // text order, so the result can be compared with the recording sample by sample.
    for (const uint8_t mark : testing::TextElements(text)) {
        const auto& tone = mark ? tables.MarkTone : tables.SpaceTone;
        out.insert(out.end(), tone.begin(), tone.end());
    }
    return out;
}

TEST(EncodeCommand, WritesSilenceThenEveryElementAndNothingMore) {
    ScratchFolder folder;
    const auto out = folder / "hi.wav";
    const auto result = RunProgram(TARNWIC_CLI, {"encode", "h\ni 1", "-o", out});
    // This stops the test when the program fails, so ReadWav isn't run on a file that may never
    // have been written.
    ASSERT_EQ(result.status, 0) << result.errors;
    const auto samples = ReadWav(out);
    auto tables = testing::BuiltEngine();
    // The program was given "h\ni 1" but is held to "HI 1": small letters go out as capitals, the
    // line break adds no element, and the space still counts.
    const auto hell = ExpectedHell(*tables, "HI 1");
    // The exact size rules out trailing samples. It must be an ASSERT, because the checks below
    // step 4096 samples in and would run past the end of a shorter recording.
    ASSERT_EQ(samples.size(), 4096 + hell.size());
    EXPECT_TRUE(
        std::all_of(samples.begin(), samples.begin() + 4096, [](int16_t s) { return s == 0; }));
    EXPECT_TRUE(std::equal(hell.begin(), hell.end(), samples.begin() + 4096));
}

TEST(EncodeCommand, IdentifierComesBetweenSilenceAndText) {
    ScratchFolder folder;
    const auto out = folder / "id.wav";
    const auto result = RunProgram(TARNWIC_CLI, {"encode", "E", "-o", out, "--cwid", "ab1cd"});
    ASSERT_EQ(result.status, 0) << result.errors;
    const auto samples = ReadWav(out);
    // The engine gets the callsign in capitals while the command line had "ab1cd", so a match also
    // shows that case doesn't matter.
    auto id = testing::BuiltEngine("AB1CD");
    // That makes 51200 samples, so the text is expected to start at 4096 + 51200 = 55296.
    const size_t idSamples = 25 * 2048;  // CwIdBlocks 24, plus one
    const auto hell = ExpectedHell(*id, "E");
    ASSERT_EQ(samples.size(), 4096 + idSamples + hell.size());
    EXPECT_TRUE(
        std::equal(id->CwIdWave.begin(), id->CwIdWave.begin() + idSamples, samples.begin() + 4096));
    EXPECT_TRUE(std::equal(hell.begin(), hell.end(), samples.begin() + 4096 + idSamples));
}

// Characters the font has no glyph for go out as nothing, as in the window,
// and standard error says once how many were left out.
TEST(EncodeCommand, SaysHowManyCharactersTheFontLacks) {
    ScratchFolder folder;
    const auto out = folder / "lacks.wav";
    // The three left out are characters, not bytes: one of two bytes (c3 84), the one-byte "~" and
    // one of three bytes (e2 82 ac).
    const auto result = RunProgram(TARNWIC_CLI, {"encode", "H\xc3\x84I~ 1\xe2\x82\xac", "-o", out});
    ASSERT_EQ(result.status, 0) << result.errors;
    // Comparing the whole of standard error means a repeated or additional message fails too.
    EXPECT_EQ(result.errors,
              "tarnwic-cli encode: left out 3 characters the Hell font has no "
              "glyph for\n");
    auto tables = testing::BuiltEngine();
    EXPECT_EQ(ReadWav(out).size(), 4096 + ExpectedHell(*tables, "HI 1").size());
}

TEST(EncodeCommand, BadInputIsRefusedWithStatusTwoAndNoFile) {
    ScratchFolder folder;
    const auto out = folder / "bad.wav";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string file;
        std::string said = "";  // in what it says, where that matters
    };
    // Status 2 alone would not tell one refusal from another, so the cases with a forbidden
    // character or an empty callsign also look for this wording. The two overlong callsigns use
    // only permitted characters and don't ask for it.
    const std::string notACall = "may hold only the letters A to Z, the digits and \"/\"";
    // The callsign of zeros has 11 characters against 13 in the one before it, but each zero is
    // five dashes in Morse. The literal "\xc3\x84" is split before "B1CD" because B is a hex digit
    // and would otherwise be read as part of the escape.
    const Case cases[] = {
        {"no text", {"encode", "", "-o", out}, out},
        {"only line breaks", {"encode", "\r\n", "-o", out}, out},
        {"missing text argument", {"encode", "-o", out}, out},
        {"unwritable path",
         {"encode", "HI", "-o", folder / "no/such/folder/x.wav"},
         folder / "no/such/folder/x.wav"},
        {"a folder as output", {"encode", "HI", "-o", folder.Path().string()}, ""},
        {"callsign too long", {"encode", "HI", "-o", out, "--cwid", "Q1ABCDEFGHIJK"}, out},
        {"callsign too long in Morse", {"encode", "HI", "-o", out, "--cwid", "00000000000"}, out},
        {"callsign with a letter Morse lacks",
         {"encode", "HI", "-o", out, "--cwid",
          "\xc3\x84"
          "B1CD"},
         out,
         notACall},
        {"callsign empty", {"encode", "HI", "-o", out, "--cwid", ""}, out, notACall},
        {"callsign a space", {"encode", "HI", "-o", out, "--cwid", " "}, out, notACall},
        {"callsign of two words", {"encode", "HI", "-o", out, "--cwid", "Q1 ABC"}, out, notACall},
        {"callsign with a comma", {"encode", "HI", "-o", out, "--cwid", "Q1,ABC"}, out, notACall},
    };
    // Most cases share one output path, so a file left behind by one also fails those after it;
    // look at the first label reported.
    for (const Case& c : cases) {
        const auto result = RunProgram(TARNWIC_CLI, c.args);
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_FALSE(result.errors.empty()) << c.what;
        EXPECT_NE(result.errors.find(c.said), std::string::npos) << c.what << ": " << result.errors;
        // The case that names a folder as output leaves this blank, since that folder exists
        // before the program runs.
        if (!c.file.empty()) {
            EXPECT_FALSE(std::filesystem::exists(c.file)) << c.what;
        }
        EXPECT_FALSE(std::filesystem::exists(out + ".part")) << c.what;
    }
}

}  // namespace
}  // namespace tarnwic
