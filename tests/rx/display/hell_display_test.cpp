// The double-printed Hell display: levels, gain, bands, and where each
// element is painted.
#include "rx/display/hell_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rx/receiver_fixture.h"

namespace tarnwic {
namespace {

using testing::Receiver;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0x0000FF;

struct Display : Receiver {
    using Receiver::Receiver;
    port::Picture& current = window.hellCurrent;
    port::Picture& previous = window.hellPrevious;
    void Paint() { PaintHellElement(*state, previous, current); }
    // Colour of the element just painted at the start position (column 0, row 24).
    uint32_t FirstElement() const { return current.Pixel(0, 24); }
};

TEST(HellDisplay, LevelComparesMarkWithSpace) {
    struct Case {
        const char* what;
        int sens;  // displaySensitivity
        float space;
        float mark;
        uint32_t colour;
    };
    const Case cases[] = {
        {"silence is level 64", 30, 0, 0, 0xBFBFBF},
        {"equal peaks are level 64", 30, 50, 50, 0xBFBFBF},
        {"a strong mark clamps to red", 30, 0, 125, kRed},
        {"mark level 253 is near black", 30, 0, 21, 0x020202},
        {"sensitivity 1: 64 + 1.25 is level 65", 1, 0, 125, 0xBEBEBE},
        {"space by 64 / gain or more is white", 30, 64.0f / 9.0f, 0, kWhite},
        {"space far stronger is white", 100, 125, 0, kWhite},
        {"space a little short of that is level 1", 30, 7, 0, 0xFEFEFE},
        {"a huge mark is still red", 100, 0, 1e30f, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiveSettings settings;
        settings.displaySens = c.sens;
        Display d(settings);
        d.state->Spectrum[192] = c.space;
        d.state->Spectrum[256] = c.mark;
        d.Paint();
        EXPECT_EQ(d.FirstElement(), c.colour);
    }
}

TEST(HellDisplay, GainIsTheSquareOfTheSliderOverAHundred) {
    auto state = MakeEngineState();
    for (const auto& [position, gain] :
         std::vector<std::pair<int, float>>{{30, 9.0f}, {1, 0.01f}, {100, 100.0f}, {7, 0.49f}}) {
        UpdateDisplayGain(*state, position);
        EXPECT_EQ(state->DisplayGain, gain) << position;
    }
}

TEST(HellDisplay, BandsAreScannedEdgeToEdgeInclusive) {
    struct Band {
        int index;
        int spaceFirst, spaceLast, markFirst, markLast;
    };
    const Band bands[] = {
        {0, 189, 195, 253, 259}, {1, 186, 198, 250, 262}, {2, 180, 204, 244, 268}};
    for (const Band& b : bands) {
        SCOPED_TRACE(b.index);
        ReceiveSettings settings;
        settings.bandIndex = b.index;
        struct Probe {
            int position;
            uint32_t colour;
        };
        const Probe probes[] = {
            {b.markFirst, kRed},          {b.markLast, kRed},          {b.markFirst - 1, 0xBFBFBF},
            {b.markLast + 1, 0xBFBFBF},   {b.spaceFirst, kWhite},      {b.spaceLast, kWhite},
            {b.spaceFirst - 1, 0xBFBFBF}, {b.spaceLast + 1, 0xBFBFBF},
        };
        for (const Probe& p : probes) {
            Display d(settings);
            EXPECT_EQ(d.state->SpaceBand.first, b.spaceFirst);
            EXPECT_EQ(d.state->MarkBand.last, b.markLast);
            d.state->Spectrum[p.position] = 125.0f;
            d.Paint();
            EXPECT_EQ(d.FirstElement(), p.colour) << p.position;
        }
    }
}

TEST(HellDisplay, NoBandChosenKeepsTheBands) {
    auto state = MakeEngineState();
    UpdateBandEdges(*state, 1);
    for (int index : {-1, 3}) {
        UpdateBandEdges(*state, index);
        EXPECT_EQ(state->SpaceBand.first, 186);
        EXPECT_EQ(state->SpaceBand.last, 198);
        EXPECT_EQ(state->MarkBand.first, 250);
        EXPECT_EQ(state->MarkBand.last, 262);
    }
}

// Which pixels of the current line hold the given colour, as "x,y" strings.
std::vector<std::string> PixelsOf(const port::Picture& p, uint32_t colour) {
    std::vector<std::string> found;
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x)
            if (p.Pixel(x, y) == colour)
                found.push_back(std::to_string(x) + "," + std::to_string(y));
    return found;
}

TEST(HellDisplay, ElementIsPrintedTwiceAndTheSeventhStartsTheNextColumn) {
    Display d;
    d.state->Spectrum[256] = 125.0f;  // red elements
    d.Paint();
    // First print: x 0..1, rows 21..24; second: x 2..3, rows 45..47 (row 48
    // is outside the picture). Everything else is white, with no outline.
    const std::vector<std::string> first = {"0,21", "1,21", "0,22", "1,22", "0,23", "1,23", "0,24",
                                            "1,24", "2,45", "3,45", "2,46", "3,46", "2,47", "3,47"};
    EXPECT_EQ(PixelsOf(d.current, kRed), first);
    EXPECT_EQ(PixelsOf(d.current, kWhite).size(), 512u * 48 - first.size());

    const int rows[] = {20, 16, 12, 8, 4, 24};
    for (int element = 1; element <= 6; ++element) {
        EXPECT_EQ(d.state->HellRow, rows[element - 1]);
        d.Paint();
    }
    // Six elements fill column 0 from row 24 up to row 4; the seventh went to
    // the bottom of the column at x = 2.
    EXPECT_EQ(d.current.Pixel(0, 1), kRed);
    EXPECT_EQ(d.current.Pixel(0, 0), kWhite);
    EXPECT_EQ(d.current.Pixel(2, 21), kRed);
    EXPECT_EQ(d.current.Pixel(2, 20), kWhite);
    EXPECT_EQ(d.state->HellColumn, 2);
    EXPECT_EQ(d.state->HellRow, 20);
}

TEST(HellDisplay, FullLineMovesToThePreviousLineAndTheCurrentIsBlanked) {
    Display d;
    int previousNotices = 0;
    d.previous.onRepaint = [&](bool) { ++previousNotices; };
    d.Paint();  // a grey element at the line's start
    d.state->HellColumn = 506;
    d.state->HellRow = 4;
    d.state->Spectrum[256] = 125.0f;
    d.Paint();  // the line's last element, red at x 506..507, rows 1..4
    EXPECT_EQ(d.state->HellColumn, 0);
    EXPECT_EQ(d.state->HellRow, 24);
    EXPECT_EQ(previousNotices, 1);

    // The previous line is the finished one: no outline on this first line.
    EXPECT_EQ(d.previous.Pixel(0, 24), 0xBFBFBFu);
    EXPECT_EQ(d.previous.Pixel(507, 1), kRed);
    EXPECT_EQ(d.previous.Pixel(509, 28), kRed);  // its second print, rows 25..28
    EXPECT_EQ(d.previous.Pixel(0, 0), kWhite);

    // The current line is white inside a one-pixel black outline.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 512; ++x) {
            const bool edge = x == 0 || x == 511 || y == 0 || y == 47;
            ASSERT_EQ(d.current.Pixel(x, y), edge ? kBlack : kWhite) << x << "," << y;
        }

    // The next element starts the fresh line at the bottom of column 0, and
    // the next finished line carries the outline into the previous line.
    d.Paint();
    EXPECT_EQ(d.current.Pixel(1, 24), kRed);
    for (int e = 1; e < 1524; ++e) d.Paint();
    EXPECT_EQ(previousNotices, 2);
    EXPECT_EQ(d.previous.Pixel(0, 0), kBlack);
    EXPECT_EQ(d.previous.Pixel(511, 47), kBlack);
    EXPECT_EQ(d.previous.Pixel(1, 24), kRed);
    EXPECT_EQ(d.previous.Pixel(510, 30), kWhite);  // columns 510..511 are never painted
}

TEST(HellDisplay, RectanglesAndPalette) {
    auto state = MakeEngineState();
    BuildHellRects(*state, port::Picture(512, 48), port::Picture(400, 30));
    EXPECT_EQ(state->PreviousLineRect, (port::Rect{0, 0, 512, 48}));
    EXPECT_EQ(state->HellLineRect, (port::Rect{0, 0, 400, 30}));
    BuildGreyPalette(*state);
    EXPECT_EQ(state->GreyPalette[0], 0x000000u);
    EXPECT_EQ(state->GreyPalette[191], 0xBFBFBFu);
    EXPECT_EQ(state->GreyPalette[255], 0xFFFFFFu);
}

}  // namespace
}  // namespace tarnwic
