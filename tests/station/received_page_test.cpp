// The received page's ring of lines and its UTC labels.
#include "station/received_page.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tarnwic {
namespace {

TEST(ReceivedPageTest, TheOldestLinesDropOffTheTop) {
    ReceivedPage page(3);
    for (int i = 0; i < 5; ++i) {
        PageLine line{};
        line.startUtcMs = i;
        line.levels[0] = static_cast<uint8_t>(i);
        page.Add(line);
    }
    ASSERT_EQ(page.LineCount(), 3u);
    EXPECT_EQ(page.Dropped(), 2u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(page.Line(i).startUtcMs, static_cast<int64_t>(i + 2));
        EXPECT_EQ(page.Line(i).levels[0], i + 2);
    }
}

// A week of continuous reception (lines of 1524 elements of 256 ms) fits the
// full-sized page.
static_assert(uint64_t{kPageMostLines} * 390144 >= uint64_t{7} * 86400 * 1000);

// Characters arrive half a minute after they began, so one may belong to a
// line already finished; one that began after the newest line waits for the
// line being painted; a line full of text takes no more.
TEST(ReceivedPageTest, TextGoesBesideTheLineItBeganIn) {
    ReceivedPage page(4);
    auto addLine = [&](int64_t start, int64_t end) {
        PageLine line{};
        line.startUtcMs = start;
        line.endUtcMs = end;
        page.Add(line);
    };
    EXPECT_FALSE(page.AddText(50, 'A'));  // before any line: the first one takes it
    addLine(0, 100);
    addLine(100, 200);
    EXPECT_TRUE(page.AddText(150, 'B'));
    EXPECT_TRUE(page.AddText(99, 'C'));    // decided late, into the older line
    EXPECT_TRUE(page.AddText(-5, 'D'));    // before the page began: the oldest line
    EXPECT_FALSE(page.AddText(200, 'E'));  // the line being painted
    EXPECT_FALSE(page.AddText(260, 'F'));
    addLine(300, 400);                    // a transmission between 200 and 300
    EXPECT_TRUE(page.AddText(250, 'G'));  // a gap goes with the earlier line

    EXPECT_EQ(page.LineText(0), "ACD");
    EXPECT_EQ(page.LineText(1), "BG");
    EXPECT_EQ(page.LineText(2), "EF");
    EXPECT_EQ(page.LineText(3), "");
    for (size_t i = 0; i < 2 * kPageLineTextMost; ++i) page.AddText(350, 'H');
    EXPECT_EQ(page.LineText(2).size(), kPageLineTextMost);
    for (size_t i = 0; i < 2 * kPageLineTextMost; ++i) page.AddText(450, 'I');
    addLine(400, 500);
    EXPECT_EQ(page.LineText(3), std::string(kPageLineTextMost, 'I'));
}

TEST(ReceivedPageTest, LabelsAreUtcDateAndTime) {
    struct Case {
        int64_t utcMs;
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        {0, "1970-01-01", "00:00:00"},
        {1741996799999, "2025-03-14", "23:59:59"},  // the last moment of a day
        {1741996800000, "2025-03-15", "00:00:00"},
        {951782400000, "2000-02-29", "00:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UtcDate(c.utcMs), c.date) << c.utcMs;
        EXPECT_EQ(UtcTime(c.utcMs), c.time) << c.utcMs;
    }
}

}  // namespace
}  // namespace tarnwic
