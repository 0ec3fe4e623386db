// The waterfall: greys from magnitudes, the band markers, overload and
// scrolling.
#include "rx/display/waterfall.h"

#include <gtest/gtest.h>

#include <set>

#include "rx/receiver_fixture.h"
#include "rx/display/hell_display.h"

namespace tarnwic {
namespace {

using testing::Receiver;

// Red sits in the low byte of a colour, so cyan, which is green and blue, has the two upper bytes
// set.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kCyan = 0xFFFF00;
// The bottom row of the 20 row picture, where each new line is drawn.
constexpr int kNewest = 19;

// A receiver whose waterfall has been drawn on once, so it is white.
struct Waterfall : Receiver {
    using Receiver::Receiver;
    port::Picture& image = window.waterfall;
    void Draw(bool overload = false) {
        // Scrolling has to come first: it copies the bottom row up and leaves it in place, and the
        // new line then goes over it. Drawn first, the line would overwrite the previous row
        // before that had moved up.
        ScrollWaterfall(*state, image);
        DrawWaterfallLine(*state, image, overload);
    }
};

TEST(Waterfall, GainTurnsMagnitudesIntoGreys) {
    struct Case {
        int sens;  // waterfallSensitivity
        float magnitude;
        uint32_t colour;
    };
    // The grey is 255 less the magnitude times the gain, cut to a whole number, in all three
    // bytes. Position 3 has gain 10, so 25.0 gives 255 - 250 = 5, and 0.09 gives 0.9, cut to 0,
    // thus white. Position 1 has gain 0.5: 125 becomes 62, leaving 193 or 0xC1. The huge value
    // must be limited before it becomes an integer, as no int can hold it.
    const Case cases[] = {
        {3, 25.5f, 0x000000},  {3, 1e30f, 0x000000},  {3, 25.0f, 0x050505}, {3, 0.09f, kWhite},
        {1, 125.0f, 0xC1C1C1}, {2, 100.0f, 0x9B9B9B}, {4, 1.0f, 0xEBEBEB},  {5, 1.0f, 0xD7D7D7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sens) + " " +
                     ::testing::PrintToString(c.magnitude));
        Waterfall wf;
        UpdateWaterfallGain(*wf.state, c.sens);
        wf.state->Spectrum[101] = c.magnitude;  // position 101 is pixel x = 101
        wf.state->Spectrum[512] = 1000.0f;      // x = 512 lies outside the picture
        wf.Draw();
        EXPECT_EQ(wf.image.Pixel(101, kNewest), c.colour);
        // The neighbours stay white, so a strong value colours its own column alone.
        EXPECT_EQ(wf.image.Pixel(100, kNewest), kWhite);
        EXPECT_EQ(wf.image.Pixel(511, kNewest), kWhite);
    }
}

TEST(Waterfall, GainFollowsTheSliderAndIgnoresOtherPositions) {
    auto state = MakeEngineState();
    const float gains[] = {0.5f, 1.0f, 10.0f, 20.0f, 40.0f};
    for (int position = 1; position <= 5; ++position) {
        UpdateWaterfallGain(*state, position);
        EXPECT_EQ(state->WaterfallGain, gains[position - 1]);
    }
    // Positions outside 1 to 5 leave the gain as it was, here the 40 set by the last step of the
    // loop above.
    for (int position : {0, 6, -3}) {
        UpdateWaterfallGain(*state, position);
        EXPECT_EQ(state->WaterfallGain, 40.0f);
    }
}

TEST(Waterfall, SilentRowShowsOnlyTheMarkersOfTheChosenBand) {
    struct Case {
        int band;
        std::set<int> cyan;
    };
    // The cyan markers stand in pairs around the red lines at 192 and 256, 3, 6 or 12 columns to
    // either side: band 0 gives 192 - 3 = 189 and 192 + 3 = 195.
    const Case cases[] = {
        {0, {189, 195, 253, 259}},
        {1, {186, 198, 250, 262}},
        {2, {180, 204, 244, 268}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.band);
        ReceiveSettings settings;
        settings.bandIndex = c.band;
        Waterfall wf(settings);
        wf.Draw();
        for (int x = 0; x < 512; ++x) {
            const uint32_t expected =
                x == 192 || x == 256 ? kRed : (c.cyan.count(x) ? kCyan : kWhite);
            ASSERT_EQ(wf.image.Pixel(x, kNewest), expected) << x;
        }
    }
}

TEST(Waterfall, BandChangeMovesMarkersFromTheNextRowOn) {
    Waterfall wf;
    wf.Draw();
    // The receiver starts with the markers 12 columns out. Changing the edges repaints nothing, so
    // the row already drawn keeps its marker at 180 as it scrolls up.
    UpdateBandEdges(*wf.state, 0);
    wf.Draw();
    EXPECT_EQ(wf.image.Pixel(180, kNewest - 1), kCyan);
    EXPECT_EQ(wf.image.Pixel(180, kNewest), kWhite);
    EXPECT_EQ(wf.image.Pixel(189, kNewest), kCyan);
}

TEST(Waterfall, OverloadRowIsAllRedAndOnlyItReachesColumnZero) {
    Waterfall wf;
    wf.state->Spectrum[50] = 1000.0f;
    wf.Draw();
    EXPECT_EQ(wf.image.Pixel(0, kNewest), kWhite);
    wf.Draw(true);
    for (int x = 0; x < 512; ++x) ASSERT_EQ(wf.image.Pixel(x, kNewest), kRed) << x;
    wf.Draw();
    // The next row is normal again, except column 0, which keeps the red it
    // scrolled in with.
    EXPECT_EQ(wf.image.Pixel(50, kNewest), 0x000000u);
    // A normal line writes from column 1 on, over the red row the scroll left at the bottom.
    EXPECT_EQ(wf.image.Pixel(1, kNewest), kWhite);
    EXPECT_EQ(wf.image.Pixel(0, kNewest), kRed);
    EXPECT_EQ(wf.image.Pixel(50, kNewest - 1), kRed);
}

TEST(Waterfall, ScrollMovesEveryRowUpAndLeavesTheNewestInPlace) {
    Waterfall wf;
    for (int y = 0; y < 20; ++y) wf.image.SetPixel(7, y, static_cast<uint32_t>(y + 1));
    ScrollWaterfall(*wf.state, wf.image);
    // Row y held y + 1, so after moving up one it holds y + 2. The top row's value is lost, and 20
    // now stands in both of the last two rows.
    for (int y = 0; y < 19; ++y) EXPECT_EQ(wf.image.Pixel(7, y), static_cast<uint32_t>(y + 2)) << y;
    EXPECT_EQ(wf.image.Pixel(7, 19), 20u);
}

TEST(Waterfall, RectanglesFollowThePictureSize) {
    auto state = MakeEngineState();
    // Both rectangles are one row shorter than the picture, so source and target have equal size:
    // 19 rows here, 6 for a height of 7.
    BuildWaterfallRects(*state, port::Picture(512, 20));
    EXPECT_EQ(state->WaterfallSourceRect, (port::Rect{0, 1, 512, 20}));
    EXPECT_EQ(state->WaterfallDestRect, (port::Rect{0, 0, 512, 19}));
    BuildWaterfallRects(*state, port::Picture(300, 7));
    EXPECT_EQ(state->WaterfallSourceRect, (port::Rect{0, 1, 300, 7}));
    EXPECT_EQ(state->WaterfallDestRect, (port::Rect{0, 0, 300, 6}));
}

}  // namespace
}  // namespace tarnwic
