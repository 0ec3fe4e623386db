#include "core/station_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/headless/dialogs.h"
#include "platform/headless/window.h"
#include "support/process.h"

namespace tarnwic {
namespace {

using platform::headless::ShownMessage;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

class StationFileTest : public ::testing::Test {
  protected:
    std::filesystem::path FilePath() const { return folder.Path() / kStationFileName; }
    std::string Callsign() const { return state->Callsign.data(); }
    std::string Port() const { return state->PttPortName.data(); }
    std::string Cq() const { return state->CqText.data(); }
    std::string Qrz() const { return state->QrzText.data(); }

    testing::ScratchFolder folder;
    std::unique_ptr<EngineState> state = MakeEngineState();
    platform::headless::Window window;
    platform::headless::MessageBoxes messages;
    Station station{*state, window.controls, {&messages, nullptr, nullptr, nullptr, folder.Path()}};
};

struct LoadCase {
    const char* name;
    std::optional<std::string> content;  // no file at all when empty
    bool found;
    std::string callsign;
    std::string port;
};

class LoadStationFileTest : public StationFileTest,
                            public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadStationFileTest, ReadsTheFirstTwoWords) {
    const LoadCase& c = GetParam();
    if (c.content) WriteFile(FilePath(), *c.content);
    EXPECT_EQ(LoadStationFile(station), c.found);
    EXPECT_EQ(Callsign(), c.callsign);
    EXPECT_EQ(Port(), c.port);
    if (c.found) {
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(Qrz(), "  QRZ QRZ QRZ DE  " + c.callsign + "  " + c.callsign + " K");
        EXPECT_EQ(Cq(), "  CQ CQ CQ CQ CQ DE  " + c.callsign + " " + c.callsign + " " + c.callsign +
                            " " + c.callsign + "  PSE K");
    } else {
        const ShownMessage warning{ShownMessage::Kind::Warning,
                                   "No Configuration File !\nRun Set Up if you want to Transmit",
                                   "Q0XYZ CW Program"};
        EXPECT_EQ(messages.shown, std::vector<ShownMessage>{warning});
        EXPECT_EQ(Cq(), "");
        EXPECT_EQ(Qrz(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadStationFileTest,
    ::testing::Values(LoadCase{"NoFile", std::nullopt, false, "", "NONE"},
                      LoadCase{"CallsignAndPort", "Q1ABC COM1", true, "Q1ABC", "COM1"},
                      LoadCase{"EmptySetup", "NOCALL  NONE", true, "NOCALL", "NONE"},
                      LoadCase{"SeparateLinesAndBlanks", "\r\n  Q1ABC\r\n\t\v\fCOM1 \r\n\r\n", true,
                               "Q1ABC", "COM1"},
                      LoadCase{"ThirdWordIgnored", "Q1ABC JO01 COM1", true, "Q1ABC", "JO01"},
                      LoadCase{"EmptyFile", "", true, "", ""},
                      LoadCase{"OneWord", "Q1ABC", true, "Q1ABC", ""},
                      LoadCase{"LowerCaseKept", "q1abc com1", true, "q1abc", "com1"},
                      LoadCase{"LongestCallsign", "Q1ABCDEFGHIJKL COM4", true, "Q1ABCDEFGHIJKL",
                               "COM4"},
                      // Over-long words are cut to their field; the rest of the word is
                      // not taken for the next word.
                      LoadCase{"OverLongWordsCut", "Q1ABCDEFGHIJKLMNOPQ COM12345 COM3", true,
                               "Q1ABCDEFGHIJKL", "COM1"},
                      LoadCase{"BytesAboveAscii", "\xC4\xD6 COM2", true, "\xC4\xD6", "COM2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StationFileTest, WorkedExampleAndFieldLimits) {
    WriteFile(FilePath(), "Q1ABC COM1");
    ASSERT_TRUE(LoadStationFile(station));
    EXPECT_EQ(Qrz(), "  QRZ QRZ QRZ DE  Q1ABC  Q1ABC K");
    EXPECT_EQ(Cq(), "  CQ CQ CQ CQ CQ DE  Q1ABC Q1ABC Q1ABC Q1ABC  PSE K");
    ReloadStationFile(station);
    EXPECT_EQ(Qrz(), "  QRZ QRZ QRZ DE  Q1ABC Q1ABC KKK");
    EXPECT_EQ(Cq(), "  CQ CQ CQ CQ CQ DE  Q1ABC Q1ABC Q1ABC Q1ABC  AR PSE KKKKK");

    // A 14-character callsign: the four texts are 50, 87, 51 and 94 long.
    WriteFile(FilePath(), "Q1ABCDEFGHIJKL COM1");
    ASSERT_TRUE(LoadStationFile(station));
    EXPECT_EQ(Qrz().size(), 50u);
    EXPECT_EQ(Cq().size(), 87u);
    ReloadStationFile(station);
    EXPECT_EQ(Qrz().size(), 51u);
    EXPECT_EQ(Cq().size(), 94u);
}

TEST_F(StationFileTest, EmptyFileBuildsTextsWithEmptyCallsign) {
    WriteFile(FilePath(), "");
    ASSERT_TRUE(LoadStationFile(station));
    EXPECT_EQ(Qrz(), "  QRZ QRZ QRZ DE     K");
}

TEST_F(StationFileTest, WordsTheFileLacksLeaveTheirFields) {
    WriteFile(FilePath(), "Q1ABC COM1");
    ASSERT_TRUE(LoadStationFile(station));
    WriteFile(FilePath(), "Q2DEF");
    ReloadStationFile(station);
    EXPECT_EQ(Callsign(), "Q2DEF");
    EXPECT_EQ(Port(), "COM1");
}

TEST_F(StationFileTest, UnreadableFileCountsAsMissing) {
    std::filesystem::create_directory(FilePath());
    EXPECT_FALSE(LoadStationFile(station));
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(Port(), "NONE");
}

TEST_F(StationFileTest, SaveWritesExactlyTheTextAndReloadReadsIt) {
    WriteFile(FilePath(), "Q9OLD COM4 and more");
    ASSERT_TRUE(SaveStationFile(station, "Q1ABC COM2"));
    EXPECT_EQ(ReadFile(FilePath()), "Q1ABC COM2");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              1)
        << "nothing but the station file is left behind";
    ReloadStationFile(station);
    EXPECT_EQ(Callsign(), "Q1ABC");
    EXPECT_EQ(Port(), "COM2");
    EXPECT_TRUE(messages.shown.empty());
}

// Every way the new file can fail to take the old one's place: the error box,
// and the station file as it was.
TEST_F(StationFileTest, FailedSaveKeepsTheOldFile) {
    const std::string cannot = "Cannot create file XYZTTONE.INI.";
    const ShownMessage error{ShownMessage::Kind::Error, cannot, "Q0XYZ CW Program"};

    // The new file cannot be created beside the old one.
    WriteFile(FilePath(), "Q9OLD COM4");
    std::filesystem::create_directory(folder.Path() / "XYZTTONE.INI.new");
    EXPECT_FALSE(SaveStationFile(station, "Q1ABC COM1"));
    EXPECT_EQ(ReadFile(FilePath()), "Q9OLD COM4");
    EXPECT_EQ(messages.shown, std::vector<ShownMessage>{error});
    std::filesystem::remove(folder.Path() / "XYZTTONE.INI.new");

    // The new file is written but cannot replace what stands there.
    std::filesystem::remove(FilePath());
    std::filesystem::create_directories(FilePath() / "inside");
    EXPECT_FALSE(SaveStationFile(station, "Q1ABC COM1"));
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "XYZTTONE.INI.new"));

    // The working folder is gone.
    Station elsewhere{
        *state, window.controls, {&messages, nullptr, nullptr, nullptr, folder.Path() / "missing"}};
    EXPECT_FALSE(SaveStationFile(elsewhere, "Q1ABC COM1"));
    EXPECT_EQ(messages.shown.size(), 3u);
    EXPECT_EQ(Callsign(), "");
}

TEST_F(StationFileTest, WriteProtectedFolder) {
    WriteFile(FilePath(), "Q9OLD COM4");
    std::filesystem::permissions(
        folder.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool protectedFolder = access(folder.Path().c_str(), W_OK) != 0;
    if (protectedFolder) {
        EXPECT_FALSE(SaveStationFile(station, "Q1ABC COM1"));
        EXPECT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(ReadFile(FilePath()), "Q9OLD COM4");
    }
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all);
    if (!protectedFolder) GTEST_SKIP() << "permissions do not bind this user (root)";
}

}  // namespace
}  // namespace tarnwic
