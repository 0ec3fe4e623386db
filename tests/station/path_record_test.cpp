// The path record's rows and pictures: the columns read back, a file of an
// older build carried on under the present header, the weeks named as ISO
// names them, and the offset panel scaled to what was heard.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "station/path_plot.h"
#include "station/path_row.h"
#include "station/receive_record.h"
#include "support/process.h"

namespace tarnwic {
namespace {

namespace fs = std::filesystem;
constexpr int64_t kNewYear2025 = 1735689600000;
constexpr int64_t kMinute = 60000;

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each input state and the level round trip; a lost minute has no path
// figures.
TEST(PathRow, ReadsBackTheInputAndItsLevel) {
    PathReading ok;
    ok.utcMs = kNewYear2025 + 13 * 3600000;
    ok.known = ok.present = true;
    ok.snrDb = -21.34, ok.offsetHz = -150.0, ok.clockPpm = 25;
    ok.input = InputState::Ok, ok.inputDbfs = -31.44;
    EXPECT_EQ(FormatPathRow(ok), "2025-01-01T13:00:00Z,-21.3,-150.0,+25.0,yes,,ok,-31.4");
    PathReading lost;
    lost.utcMs = ok.utcMs;
    lost.input = InputState::Lost;
    EXPECT_EQ(FormatPathRow(lost), "2025-01-01T13:00:00Z,,,,no,,lost,");
    for (const PathReading& r : {ok, lost}) {
        PathReading back;
        ASSERT_TRUE(ParsePathRow(FormatPathRow(r), back));
        EXPECT_EQ(back.input, r.input);
        EXPECT_EQ(back.known, r.known);
        EXPECT_EQ(FormatPathRow(back), FormatPathRow(r));
    }
    PathReading back;
    EXPECT_FALSE(ParsePathRow(PathRecordHeader(), back));
    EXPECT_FALSE(ParsePathRow("2025-01-01T13:00:00Z,-21.3,-150.0,+25.0,yes", back));
    EXPECT_FALSE(ParsePathRow("2025-01-01T13:00:00Z,-21.3,,+25.0,yes,,ok,", back));
    EXPECT_FALSE(ParsePathRow("2025-01-01T13:00:00Z,,,,no,,gone,", back));
}

// A day's record begun by an older build (five columns) is rewritten once
// under the present header, its rows as they were with the new columns
// empty, and carried on.
TEST(PathRow, CarriesOnAFileOfFewerColumns) {
    testing::ScratchFolder folder;
    const fs::path file = folder.Path() / "2025-01-01.csv";
    std::ofstream(file) << "utc,snr_db_2500hz,offset_hz,clock_ppm,signal_present\n"
                           "2025-01-01T00:01:00Z,-12.0,+30.0,+20.0,yes\n"
                           "2025-01-01T00:02:00Z,,,,no\n";
    ReceiveRecord record(folder.Path());
    PathReading now;
    now.utcMs = kNewYear2025 + 3 * kMinute;
    now.input = InputState::Lost;
    std::string error;
    ASSERT_TRUE(record.Note(now, error)) << error;  // the first call: no row yet
    now.utcMs += kMinute;
    ASSERT_TRUE(record.Note(now, error)) << error;
    EXPECT_EQ(Lines(file), (std::vector<std::string>{
                               PathRecordHeader(),
                               "2025-01-01T00:01:00Z,-12.0,+30.0,+20.0,yes,,,",
                               "2025-01-01T00:02:00Z,,,,no,,,",
                               "2025-01-01T00:04:00Z,,,,no,,lost,",
                           }));
    ASSERT_TRUE(record.Finish(error)) << error;
    EXPECT_TRUE(fs::exists(folder.Path() / "2025-01-01-path.png"));
    EXPECT_TRUE(fs::exists(folder.Path() / "2025-W01-path.png"));
    // A file with the expected beacon's column keeps it, though this run
    // does not seek the beacon.
    const fs::path next = folder.Path() / "2025-01-02.csv";
    std::ofstream(next) << "utc,snr_db_2500hz,offset_hz,clock_ppm,signal_present,spread_hz,"
                           "beacon_snr_db\n"
                           "2025-01-02T00:01:00Z,-12.0,+30.0,+20.0,yes,,-25.5\n";
    now.utcMs = kNewYear2025 + 86400000 + 2 * kMinute;
    ASSERT_TRUE(record.Note(now, error)) << error;
    EXPECT_EQ(Lines(next), (std::vector<std::string>{
                               PathRecordHeader(true),
                               "2025-01-02T00:01:00Z,-12.0,+30.0,+20.0,yes,,,,-25.5",
                               "2025-01-02T00:02:00Z,,,,no,,lost,,",
                           }));
}

TEST(PathPlot, NamesWeeksAsIsoDoes) {
    struct Case {
        int64_t daysFrom2025;
        const char* week;
    };
    // 2025-01-01, 2024-12-30 (a Monday in 2025's first week), 2026-12-31,
    // 2027-01-04, 2021-01-03 (a Sunday in 2020's last week).
    const Case cases[] = {{0, "2025-W01"},
                          {-2, "2025-W01"},
                          {729, "2026-W53"},
                          {733, "2027-W01"},
                          {-1459, "2020-W53"}};
    for (const Case& c : cases) {
        const int64_t utcMs = kNewYear2025 + c.daysFrom2025 * 86400000 + 5 * 3600000;
        EXPECT_EQ(IsoWeek(utcMs), c.week) << c.daysFrom2025;
        EXPECT_EQ(IsoWeek(IsoWeekStartMs(utcMs)), c.week);
        EXPECT_EQ(IsoWeekStartMs(utcMs) % 86400000, 0);
        EXPECT_LE(utcMs - IsoWeekStartMs(utcMs), 7 * 86400000);
    }
}

// The rows of the offset panel (below the SNR panel) holding a mark for
// the minutes drawn at column x.
std::vector<int> MarkedRows(const port::Picture& p, int x) {
    std::vector<int> rows;
    for (int y = 211; y < 330; ++y)  // inside its frame
        if (p.Pixel(x, y) == port::Picture::kBlack) rows.push_back(y);
    return rows;
}

// An offset of -150 Hz and one of -40 Hz both stand inside the panel, apart,
// not pinned to its edge.
TEST(PathPlot, ScalesTheOffsetToWhatWasHeard) {
    PathPlot plot;
    plot.Start(kNewYear2025);
    for (const auto& [minute, offset] : {std::pair{600, -150.0}, std::pair{700, -40.0}}) {
        PathReading r;
        r.utcMs = kNewYear2025 + minute * kMinute;
        r.known = r.present = true;
        r.offsetHz = offset;
        r.snrDb = -10;
        plot.Add(r);
    }
    port::Picture picture(kPathPlotWidth, kPathPlotHeight);
    plot.Draw(picture);
    const std::vector<int> far = MarkedRows(picture, 60 + 300);
    const std::vector<int> near = MarkedRows(picture, 60 + 350);
    ASSERT_FALSE(far.empty());
    ASSERT_FALSE(near.empty());
    // Below the zero line, the farther lower, neither on the frame's bottom.
    EXPECT_GT(far.front(), near.back());
    EXPECT_LT(far.back(), 210 + 120 - 2);
}

}  // namespace
}  // namespace tarnwic
