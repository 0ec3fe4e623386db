// The received page's ring of lines and its UTC labels.
#include "station/received_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/engine_state.h"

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

// Receive ticks painting the elements of each pattern in turn, as the
// matched receiver paints none, one, two or a few a block: every line ends
// once, when its last element is painted, stamped with the tick that
// painted its first, whatever tick that was ("0" at the last element
// ended a line once more before, a copy of the line before it).
TEST(LineWatcherTest, ALineEndsOnceWhateverATickPaints) {
    const std::vector<std::vector<int>> patterns = {{1}, {1, 0}, {2, 0}, {0, 1, 2, 1}, {3, 0, 0}};
    for (const std::vector<int>& pattern : patterns) {
        auto state = MakeEngineState();
        state->HellRow = 24;
        state->HellColumn = 0;
        port::Picture previous(512, 48);
        LineWatcher watcher;
        std::vector<int64_t> begun, ended;
        int64_t painted = 0;
        for (int64_t tick = 0; painted < 3 * kHellLineElements; ++tick) {
            const int n = pattern[tick % pattern.size()];
            // Lines whose first element this tick paints.
            for (int64_t k = (painted + kHellLineElements - 1) / kHellLineElements;
                 k * kHellLineElements < painted + n; ++k)
                begun.push_back(tick);
            watcher.BeforeTick(*state);
            painted += n;
            const int element = static_cast<int>(painted % kHellLineElements);
            state->HellColumn = element / 6 * 2;
            state->HellRow = 24 - element % 6 * 4;
            ++state->CaptureReadCount;
            PageLine line{};
            if (watcher.AfterTick(*state, previous, tick, false, line)) {
                EXPECT_EQ(line.startUtcMs, begun[ended.size()]) << "pattern of " << pattern.size();
                ended.push_back(tick);
            }
        }
        EXPECT_EQ(ended.size(), 3u) << "pattern of " << pattern.size() << " from " << pattern[0];
    }
}

// A week of continuous reception (lines of 1524 elements of 256 ms) fits the
// full-sized page.
static_assert(uint64_t{kPageMostLines} * 390144 >= uint64_t{7} * 86400 * 1000);

// Characters arrive half a minute after they began, so one may belong to a
// line already finished: each goes to the line it began in, counted since
// the first line ever added; one for the line being painted waits for it; a
// line dropped off the top takes none; a line full of text takes no more.
TEST(ReceivedPageTest, TextGoesBesideTheLineItBeganIn) {
    ReceivedPage page(3);
    auto addLine = [&] {
        PageLine line{};
        page.Add(line);
    };
    EXPECT_FALSE(page.AddText(0, 'A'));  // the line being painted
    addLine();
    addLine();
    EXPECT_TRUE(page.AddText(1, 'B'));
    EXPECT_TRUE(page.AddText(0, 'C'));  // decided late, into the older line
    EXPECT_FALSE(page.AddText(2, 'E'));
    EXPECT_EQ(page.LineText(2), "E");  // shown with the line in progress
    EXPECT_FALSE(page.AddText(2, 'F'));
    addLine();
    EXPECT_TRUE(page.AddText(1, 'G'));

    EXPECT_EQ(page.LineText(0), "AC");
    EXPECT_EQ(page.LineText(1), "BG");
    EXPECT_EQ(page.LineText(2), "EF");
    addLine();  // the first line drops off the top
    EXPECT_EQ(page.Dropped(), 1u);
    EXPECT_FALSE(page.AddText(0, 'H'));
    EXPECT_EQ(page.LineText(0), "BG");
    for (size_t i = 0; i < 2 * kPageLineTextMost; ++i) page.AddText(2, 'I');
    EXPECT_EQ(page.LineText(1).size(), kPageLineTextMost);
    for (size_t i = 0; i < 2 * kPageLineTextMost; ++i) page.AddText(4, 'J');
    addLine();
    EXPECT_EQ(page.LineText(2), std::string(kPageLineTextMost, 'J'));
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

// A line the matched receiver heard a signal in carries its SNR and offset
// in the label, a row of its own under the time, inside the label's width
// even at its widest; a line without them keeps the label it always had.
TEST(ReceivedPageTest, LabelsCarryTheSnrAndOffsetWhereKnown) {
    const auto blackIn = [](const port::Picture& p, int left, int right, int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += p.Pixel(x, y) == port::Picture::kBlack;
        return n;
    };
    PageLine line{};
    line.startUtcMs = 1741996799000;
    port::Picture plain(kPageLineWidth, kPageLineHeight);
    DrawPageLine(line, plain);
    EXPECT_EQ(blackIn(plain, 0, kPageLabelWidth, 28, kPageLineHeight), 0);

    line.pathKnown = true;
    line.snrDb = -38.4f;
    line.offsetHz = -399.6f;  // "-38 DB -400 HZ"
    port::Picture known(kPageLineWidth, kPageLineHeight);
    DrawPageLine(line, known);
    EXPECT_GT(blackIn(known, 0, kPageLabelWidth, 25, 35), 40);
    EXPECT_EQ(blackIn(known, kPageLabelWidth - 2, kPageLabelWidth, 0, kPageLineHeight),
              blackIn(plain, kPageLabelWidth - 2, kPageLabelWidth, 0, kPageLineHeight));
    // The date and time rows move up to make room, and stay whole.
    EXPECT_GT(blackIn(known, 0, kPageLabelWidth, 0, 11), 40);
}

}  // namespace
}  // namespace tarnwic
