// The station file: the words read from it, what is kept when saving fails,
// and the messages shown.
#include "core/station_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "adapters/headless/dialogs.h"
#include "adapters/headless/window.h"
#include "support/process.h"

namespace tarnwic {
namespace {

using headless::ShownMessage;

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
    headless::Window window;
    headless::MessageBoxes messages;
    Station station{*state, window.controls, {&messages, nullptr, nullptr, nullptr, folder.Path()}};
};

struct LoadCase {
    const char* name;
    std::optional<std::string> content;  // no file at all when empty
    bool found;
    std::string callsign;
    std::string port;
};

// A megabyte of every byte value in turn.
std::string EveryByte() {
    std::string bytes(1 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
    return bytes;
}

class LoadStationFileTest : public StationFileTest,
                            public ::testing::WithParamInterface<LoadCase> {};

// A field as a whole: its text, then zeros to the end of its array.
template <size_t N>
std::string WholeField(const std::array<char, N>& field) {
    return std::string(field.data(), N);
}
std::string Padded(const std::string& text, size_t size) {
    return text + std::string(size - text.size(), '\0');
}

TEST_P(LoadStationFileTest, ReadsTheFirstTwoWords) {
    const LoadCase& c = GetParam();
    if (c.content) WriteFile(FilePath(), *c.content);
    EXPECT_EQ(LoadStationFile(station), c.found);
    EXPECT_EQ(WholeField(state->Callsign), Padded(c.callsign, state->Callsign.size()));
    EXPECT_EQ(WholeField(state->PttPortName), Padded(c.port, state->PttPortName.size()));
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
    ::testing::Values(
        LoadCase{"NoFile", std::nullopt, false, "", "NONE"},
        LoadCase{"CallsignAndPort", "Q1ABC COM1", true, "Q1ABC", "COM1"},
        LoadCase{"EmptySetup", "NOCALL  NONE", true, "NOCALL", "NONE"},
        LoadCase{"SeparateLinesAndBlanks", "\r\n  Q1ABC\r\n\t\v\fCOM1 \r\n\r\n", true, "Q1ABC",
                 "COM1"},
        LoadCase{"ThirdWordIgnored", "Q1ABC JO01 COM1", true, "Q1ABC", "JO01"},
        LoadCase{"EmptyFile", "", true, "", ""}, LoadCase{"OneWord", "Q1ABC", true, "Q1ABC", ""},
        LoadCase{"LowerCaseKept", "q1abc com1", true, "q1abc", "com1"},
        LoadCase{"LongestCallsign", "Q1ABCDEFGHIJKL COM4", true, "Q1ABCDEFGHIJKL", "COM4"},
        // An over-long callsign is cut to its field; the rest of the word is
        // not taken for the next word. An over-long port word is refused,
        // never cut to the name of another port.
        LoadCase{"OverLongWords", "Q1ABCDEFGHIJKLMNOPQ COM12345 COM3", true, "Q1ABCDEFGHIJKL", ""},
        LoadCase{"FiveLetterPort", "Q1ABC COM12", true, "Q1ABC", ""},
        LoadCase{"BytesAboveAscii", "\xC4\xD6 COM2", true, "\xC4\xD6", "COM2"},
        // Hostile files: each loads, nothing is lost from the two
        // words and nothing is stored beyond the fields.
        LoadCase{"MegabyteOfBlanksFirst", std::string(1 << 20, ' ') + "\r\nQ1ABC\tCOM1", true,
                 "Q1ABC", "COM1"},
        LoadCase{"MegabyteAfterTheWords", "Q1ABC COM1 " + std::string(1 << 20, 'X'), true, "Q1ABC",
                 "COM1"},
        LoadCase{"MegabyteFirstWord", std::string(1 << 20, 'A') + " COM2", true,
                 std::string(14, 'A'), "COM2"},
        LoadCase{"BinaryBytes", "\x80\x81\xFE\xFF\x01\x1B\x7F\tC\xC4M\x02\n" + EveryByte(), true,
                 "\x80\x81\xFE\xFF\x01\x1B\x7F", "C\xC4M\x02"},
        // A NUL byte ends the text of its word, as in any C text.
        LoadCase{"NulBytesOnly", std::string(1 << 20, '\0'), true, "", ""},
        LoadCase{"NulInsideWords", std::string("Q1\0ABC COM1\0\0\0 COM3", 20), true, "Q1", "COM1"}),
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
    WriteFile(FilePath(), "Q1ABCDEFGH COM1");
    ASSERT_TRUE(LoadStationFile(station));
    WriteFile(FilePath(), "Q2DEF");
    ReloadStationFile(station);
    // Nothing of the longer callsign before it stays in the field.
    EXPECT_EQ(WholeField(state->Callsign), Padded("Q2DEF", 15));
    EXPECT_EQ(Port(), "COM1");
}

// A pipe or a device under the station file's name is not read: it could
// hold the start-up forever (a pipe without a writer) or never end.
TEST_F(StationFileTest, OnlyAPlainFileIsRead) {
    ASSERT_EQ(mkfifo(FilePath().c_str(), 0600), 0);
    EXPECT_FALSE(LoadStationFile(station));
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(Port(), "NONE");
    std::filesystem::remove(FilePath());

    std::filesystem::create_symlink("/dev/zero", FilePath());
    EXPECT_FALSE(LoadStationFile(station));
    EXPECT_EQ(messages.shown.size(), 2u);
    WriteFile(folder.Path() / "real.ini", "Q1ABC COM1");
    std::filesystem::remove(FilePath());
    std::filesystem::create_symlink(folder.Path() / "real.ini", FilePath());
    EXPECT_TRUE(LoadStationFile(station)) << "a link to a plain file is read";
    EXPECT_EQ(Callsign(), "Q1ABC");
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

// Makes the folder unwritable for this process. Its mode (read and search
// only) binds every user but root. Root, whom permissions never stop, is bound
// by a read-only bind mount of the folder in a mount namespace of the process's
// own, which vanishes with it; where root may not mount (a container without
// CAP_SYS_ADMIN), by giving the folder to the user "nobody" and becoming nobody.
bool ProtectFolder(const std::filesystem::path& folder) {
    const char* path = folder.c_str();
    const auto refused = [path] { return access(path, W_OK) != 0; };
    if (refused()) return true;
    if (unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount(path, path, nullptr, MS_BIND, nullptr) == 0 &&
        mount(nullptr, path, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0 && refused())
        return true;
    const passwd* nobody = getpwnam("nobody");
    return nobody != nullptr && chown(path, nobody->pw_uid, nobody->pw_gid) == 0 &&
           setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 &&
           setuid(nobody->pw_uid) == 0 && refused();
}

// A working folder the program may not write into: the save fails with the
// error box and the old file stands. The save runs in a child process, where
// the folder can be protected even from root (the test command runs as root).
TEST_F(StationFileTest, WriteProtectedFolder) {
    WriteFile(FilePath(), "Q9OLD COM4");
    std::filesystem::permissions(
        folder.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    struct Outcome {
        bool protectedFolder = false;
        bool saved = true;
        bool errorBox = false;  // the one message shown is the error box
    };
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        Outcome outcome;
        outcome.protectedFolder = ProtectFolder(folder.Path());
        if (outcome.protectedFolder) {
            outcome.saved = SaveStationFile(station, "Q1ABC COM1");
            outcome.errorBox =
                messages.shown ==
                std::vector<ShownMessage>{{ShownMessage::Kind::Error,
                                           "Cannot create file XYZTTONE.INI.", "Q0XYZ CW Program"}};
        }
        _exit(write(fds[1], &outcome, sizeof outcome) == sizeof outcome ? 0 : 1);
    }
    close(fds[1]);
    Outcome outcome;
    const bool reported = read(fds[0], &outcome, sizeof outcome) == sizeof outcome;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all);
    ASSERT_TRUE(reported && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(outcome.protectedFolder)
        << "nothing here can stop root from writing: neither a read-only mount nor another user "
           "is available";
    EXPECT_FALSE(outcome.saved);
    EXPECT_TRUE(outcome.errorBox);
    EXPECT_EQ(ReadFile(FilePath()), "Q9OLD COM4");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace tarnwic
