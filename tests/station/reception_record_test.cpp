// The reception record the window and the listener keep: every line read,
// a signal present or not, into the day's text file and to the front end;
// and a folder that cannot take them.
#include "station/reception_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace tarnwic {
namespace {

namespace fs = std::filesystem;
// 2025-01-01 13:00:00 UTC.
constexpr int64_t kStart = 1735689600000 + 13 * 3600000;

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "CQ DE Q1ABC" a character a block, then the three spaces that end it;
// present says, character by character, whether the receiver heard a signal
// as that one arrived ('+') or not ('.').
std::vector<std::string> Receive(ReceptionRecord& record, const std::string& present) {
    const std::string text = "CQ DE Q1ABC   ";
    std::vector<std::string> kept;
    for (size_t i = 0; i < text.size(); ++i) {
        const int64_t t = kStart + static_cast<int64_t>(i) * 3000;
        PathReading path;
        path.utcMs = t;
        path.known = path.settled = true;
        path.snrDb = -20;
        path.offsetHz = 23;
        path.present = i < present.size() && present[i] == '+';
        const StampedCharacter c{{text[i], text[i], 1.0f, 0}, t};
        record.Received({&c, 1}, path);
        kept.insert(kept.end(), record.LinesKept().begin(), record.LinesKept().end());
    }
    return kept;
}

TEST(ReceptionRecord, KeepsEveryLineReadSignalPresentOrNot) {
    struct Case {
        const char* name;
        std::string present;  // for "CQ DE Q1ABC": '+' signal present
    };
    const std::vector<Case> cases = {
        {"heard throughout", "+++++++++++"},
        {"present in the middle only (a signal in a fade)", "..+++++++.."},
        // A signal just above the presence threshold measures just below it,
        // and one read before the receiver found its pair measures as none.
        {"never present", "..........."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchFolder folder;
        ReceptionRecord record(folder.Path());
        const std::vector<std::string> kept = Receive(record, c.present);
        const std::vector<std::string> expected{"13:00:00Z  -20 dB  +23 Hz  CQ DE Q1ABC"};
        EXPECT_EQ(kept, expected);
        EXPECT_EQ(Lines(folder.Path() / "2025-01-01.txt"), expected);
    }

    // A line still open at the end is kept too.
    testing::ScratchFolder folder;
    ReceptionRecord record(folder.Path());
    Receive(record, "+");
    PathReading heard;
    heard.utcMs = kStart + 60000, heard.known = heard.settled = heard.present = true;
    heard.snrDb = -9, heard.offsetHz = -4;
    const StampedCharacter k{{'K', 'K', 1.0f, 0}, heard.utcMs};
    ASSERT_TRUE(record.Received({&k, 1}, heard));
    ASSERT_TRUE(record.Finish());
    EXPECT_EQ(record.LinesKept(), std::vector<std::string>{"13:01:00Z   -9 dB   -4 Hz  K"});
}

// Where the files cannot be written: false and why, the line still given
// to the front end; once they can, what waited is written first, in order.
TEST(ReceptionRecord, KeepsWhatTheDiskDidNotTakeAndWritesItLater) {
    testing::ScratchFolder scratch;
    const fs::path folder = scratch.Path() / "received";
    std::ofstream(folder) << "a file where the folder should be";
    ReceptionRecord record(folder);
    const std::vector<std::string> first = Receive(record, "+");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(record.Error().find(folder.string()), std::string::npos) << record.Error();
    PathReading now;
    now.utcMs = kStart + 120000;
    EXPECT_TRUE(record.NotePath(now));  // the first row is the next minute's
    now.utcMs += 60000;
    EXPECT_FALSE(record.NotePath(now));
    EXPECT_EQ(record.Waiting(), 2u);  // the line and the row
    fs::remove(folder);
    const std::vector<std::string> second = Receive(record, "+");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(Lines(folder / "2025-01-01.txt"), (std::vector<std::string>{first[0], second[0]}));
    EXPECT_EQ(Lines(folder / "2025-01-01.csv").size(), 2u);  // the header and the row
    EXPECT_EQ(record.Waiting(), 0u);
}

}  // namespace
}  // namespace tarnwic
