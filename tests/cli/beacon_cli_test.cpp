// tarnwic-cli beacon as a separate process, for what it refuses before it
// opens anything: a frame that cannot fit its period (given, or from the
// settings file's Options > Beacon), no callsign, no text. And encode's
// carrier, which a beacon's frame ends with.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/engine_fixture.h"
#include "support/media_files.h"
#include "support/process.h"

namespace tarnwic {
namespace {

using testing::RunProgram;
using testing::ScratchFolder;

TEST(BeaconCommand, RefusesAFrameItCannotSendWithStatusTwo) {
    ScratchFolder folder;
    const std::filesystem::path config = folder.Path() / "config";
    std::filesystem::create_directories(config / "tarnwic");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::ofstream(folder / "XYZTTONE.INI") << "Q1ABC NONE";
    const std::string dir = folder.Path().string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string settings;
        const char* says;
    } cases[] = {
        {"oversize",
         {"beacon", "TEST TEST TEST", "--every", "1", "--folder", dir},
         "",
         "a frame of 117 s does not fit a period of 1 min"},
        {"oversize with its carrier",
         {"beacon", "E", "--every", "1", "--carrier", "40", "--folder", dir},
         "",
         "does not fit"},
        {"oversize from the settings",
         {"beacon", "--folder", dir},
         "[beacon]\ntext=TEST TEST TEST\nperiod=1\n",
         "does not fit a period of 1 min"},
        {"no text", {"beacon", "--every", "10", "--folder", dir}, "", "no text"},
        {"no callsign",
         {"beacon", "E", "--every", "10", "--folder", config.string()},
         "",
         "no callsign"},
        {"callsign too long",
         {"beacon", "E", "--every", "10", "--cwid", "Q1ABCDEFGHIJK", "--folder", dir},
         "",
         "does not fit the identifier"},
        {"period of no minutes", {"beacon", "E", "--every", "0", "--folder", dir}, "", "every"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(config / "tarnwic" / "tarnwic.ini") << c.settings;
        const auto result = RunProgram(TARNWIC_CLI, c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.errors.find(c.says), std::string::npos) << result.errors;
        EXPECT_FALSE(std::filesystem::exists(folder.Path() / "sent"));
    }
    unsetenv("XDG_CONFIG_HOME");
}

TEST(EncodeCommand, CarrierIsSteadyMarkToneAfterTheText) {
    ScratchFolder folder;
    const auto plain = folder / "plain.wav";
    const auto carried = folder / "carrier.wav";
    ASSERT_EQ(RunProgram(TARNWIC_CLI, {"encode", "E", "-o", plain, "--cwid", "Q1ABC"}).status, 0);
    ASSERT_EQ(
        RunProgram(TARNWIC_CLI, {"encode", "E", "-o", carried, "--cwid", "Q1ABC", "--carrier", "2"})
            .status,
        0);
    const auto without = testing::ReadWav(plain);
    const auto with = testing::ReadWav(carried);
    // Two seconds, the last block filled up with silence.
    ASSERT_EQ(with.size(), without.size() + 8 * 2048);
    EXPECT_TRUE(std::equal(without.begin(), without.end(), with.begin()));
    auto tables = testing::BuiltEngine();
    for (size_t i = 0; i < 16000; ++i)
        ASSERT_EQ(with[without.size() + i], tables->MarkTone[i % 2048]) << i;
    for (size_t i = without.size() + 16000; i < with.size(); ++i) ASSERT_EQ(with[i], 0) << i;
}

}  // namespace
}  // namespace tarnwic
