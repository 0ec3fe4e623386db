// tarnwic-cli decode below a single pass, as a separate process: a beacon's
// repeats stacked (--stack) and an expected text sought (--expect) on
// synthetic paths (bench/channel), and the files they write.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "channel/path.h"
#include "media/wav_file.h"
#include "support/beacon_path.h"
#include "support/character_error_rate.h"
#include "support/media_files.h"
#include "support/process.h"

namespace tarnwic {
namespace {

using testing::RunProgram;
using testing::ScratchFolder;

constexpr char kBeacon[] = "DE Q3XKD Q3XKD JN47";

channel::Path WriteBeacon(const std::string& wav, int repeats, double snrDb, double offsetHz,
                          uint32_t seed) {
    const channel::PathOptions o =
        testing::BeaconPath(kBeacon, repeats, snrDb, offsetHz, seed, -50);
    channel::Path path = channel::MakePath(o);
    std::string error;
    EXPECT_TRUE(media::WriteWholeWav(wav, 8000, path.samples, error)) << error;
    return path;
}

std::vector<std::string> Lines(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Eight repeats at -28 dB, where a single pass reads most of the text wrong
// (about 80 %): the stack after the eighth reads it with at most three
// characters of the 19 wrong (9 % on average over paths), and
// each line is headed by its time, SNR, offset and count.
TEST(DecodeStack, EightRepeatsReadFarBelowOnePass) {
    ScratchFolder folder;
    const auto wav = folder / "beacon.wav";
    const channel::Path path = WriteBeacon(wav, 8, -28, 87, 3);
    const double period = path.transmissions[1].startS - path.transmissions[0].startS;
    const auto result = RunProgram(TARNWIC_CLI, {"decode", wav, "-o", folder / "out", "--text",
                                                 "--stack", "--period", std::to_string(period)});
    ASSERT_EQ(result.status, 0) << result.errors;
    const auto lines = Lines(folder / "out-stack.txt");
    ASSERT_EQ(lines.size(), 8u);
    const std::regex head(R"((\d\d):(\d\d):(\d\d)Z  +(-?\d+) dB  +([+-]\d+) Hz  x(\d+)  (.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines.back(), m, head)) << lines.back();
    EXPECT_EQ(m[6], "8");
    EXPECT_NEAR(std::stoi(m[4]), -28, 2);
    EXPECT_NEAR(std::stoi(m[5]), 87, 2);
    // The newest repeat's text began then.
    const double start = std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
    EXPECT_NEAR(start, path.transmissions[7].startS, 10);
    EXPECT_LE(testing::CharacterErrorRate(m[7].str(), kBeacon), 0.16) << lines.back();
    EXPECT_GE(
        testing::CharacterErrorRate(lines.front().substr(lines.front().find("x1") + 4), kBeacon),
        0.3)
        << "a single pass should be far from readable here: " << lines.front();
    EXPECT_TRUE(std::filesystem::exists(folder / "out-stack-hell.png"));
}

// Three passes at -29 dB with the timing unknown: each found, with its start,
// strength and offset, in the CSV the expected beacon writes.
TEST(DecodeExpect, FindsEachPassFarBelowReading) {
    ScratchFolder folder;
    const auto wav = folder / "beacon.wav";
    const channel::Path path = WriteBeacon(wav, 3, -29, -302, 8);
    const auto result =
        RunProgram(TARNWIC_CLI, {"decode", wav, "-o", folder / "out", "--expect", kBeacon});
    ASSERT_EQ(result.status, 0) << result.errors;
    const auto rows = Lines(folder / "out-expect.csv");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "utc,snr_db_2500hz,offset_hz,score");
    ASSERT_EQ(rows.size(), 4u);
    const std::regex row(R"(1970-01-01T(\d\d):(\d\d):(\d\d)Z,(-?[\d.]+),([+-][\d.]+),([\d.]+))");
    for (size_t i = 1; i < rows.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(rows[i], m, row)) << rows[i];
        const double start = std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
        EXPECT_NEAR(start, path.transmissions[i - 1].startS, 1.0) << rows[i];
        EXPECT_NEAR(std::stod(m[4]), -29, 2.0) << rows[i];
        EXPECT_NEAR(std::stod(m[5]), -302, 2.0) << rows[i];
    }
}

TEST(DecodeExpect, RefusesATextTheFontCannotSend) {
    ScratchFolder folder;
    const auto wav = folder / "beacon.wav";
    WriteBeacon(wav, 1, -10, 0, 1);
    const auto result =
        RunProgram(TARNWIC_CLI, {"decode", wav, "-o", folder / "out", "--expect", "~~~"});
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.errors.find("--expect"), std::string::npos) << result.errors;
}

}  // namespace
}  // namespace tarnwic
