// The display pictures: copying, drawing and the changed area.
#include "port/picture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tarnwic {
namespace {

using port::Picture;
using port::Rect;

// A fixed seed yields the same pixels on each run, since the standard pins down the output of
// mt19937. The outline test relies on this: it calls again with the same size and seed to get back
// the picture as it was before drawing. The mask keeps the 24 colour bits.
Picture Random(int width, int height, uint32_t seed) {
    Picture p(width, height);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.SetPixel(x, y, rng() & 0xFFFFFF);
    return p;
}

// What a copy must produce: the whole source area read first (0 outside the
// source), then written where it lands inside the destination.
std::vector<uint32_t> Expected(const Picture& dest, const Rect& to, const Picture& src,
                               const Rect& from) {
    // Rectangles of unequal size share only their common part, anchored at both top left corners:
    // a 4 by 4 target and a 10 by 10 source give w = h = 4. An empty rectangle gives 0, and the
    // loops below then do nothing.
    const int w = std::min(to.right - to.left, from.right - from.left);
    const int h = std::min(to.bottom - to.top, from.bottom - from.top);
    std::vector<uint32_t> area;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) area.push_back(src.Pixel(from.left + x, from.top + y));
    // Starting from the destination's own pixels keeps whatever the copy does not reach.
    std::vector<uint32_t> out(dest.Bits(), dest.Bits() + dest.Width() * dest.Height());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Clipping drops pixels without shifting the rest, because area is still indexed by
            // the unclipped x and y. With the target at -3,-2 the pixel landing at 0,0 is the one
            // at x = 3, y = 2 of the area.
            const int dx = to.left + x, dy = to.top + y;
            if (dx >= 0 && dy >= 0 && dx < dest.Width() && dy < dest.Height())
                out[dy * dest.Width() + dx] = area[y * w + x];
        }
    return out;
}

std::vector<uint32_t> PixelsOf(const Picture& p) {
    return {p.Bits(), p.Bits() + p.Width() * p.Height()};
}

TEST(Picture, CopiesAsIfTheSourceWereReadFirst) {
    struct Case {
        const char* what;
        Rect to;
        Rect from;
    };
    // Right and bottom are exclusive and the pictures are 16 by 10. In the case whose source is
    // partly outside, columns 16 and 17 and rows 10 to 12 do not exist, so columns 8 and 9 and
    // rows 3 to 5 of the target must become 0 rather than keep their old pixels.
    const Case cases[] = {
        {"one row up, the waterfall's scroll", {0, 0, 16, 9}, {0, 1, 16, 10}},
        {"one row down", {0, 1, 16, 10}, {0, 0, 16, 9}},
        {"right and down, overlapping", {3, 2, 15, 9}, {1, 1, 13, 8}},
        {"left and up, overlapping", {1, 1, 13, 8}, {3, 2, 15, 9}},
        {"within a row, to the right", {2, 4, 16, 5}, {0, 4, 14, 5}},
        {"destination partly outside", {-3, -2, 10, 6}, {0, 0, 13, 8}},
        {"source partly outside reads as 0", {0, 0, 10, 6}, {8, 7, 18, 13}},
        {"unequal sizes copy the common part", {0, 0, 4, 4}, {5, 5, 15, 15}},
        {"empty", {4, 4, 4, 9}, {0, 0, 0, 5}},
        {"wholly outside", {20, 0, 30, 5}, {0, 0, 10, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture same = Random(16, 10, 1);
        // The expectation has to be taken before the copy, which overwrites its own source here. A
        // copy walking the rows in the wrong direction would read pixels it had already replaced.
        const auto expected = Expected(same, c.to, same, c.from);
        same.CopyRect(c.to, same, c.from);
        EXPECT_EQ(PixelsOf(same), expected);

        // Different seeds make a pixel wrongly kept distinguishable from one wrongly copied.
        Picture dest = Random(16, 10, 2);
        const Picture src = Random(16, 10, 3);
        const auto expectedOther = Expected(dest, c.to, src, c.from);
        dest.CopyRect(c.to, src, c.from);
        EXPECT_EQ(PixelsOf(dest), expectedOther);
    }
}

TEST(Picture, FirstDrawingMakesItWhiteAndOutsidePixelsAreIgnored) {
    Picture p(4, 3);
    EXPECT_FALSE(p.Drawn());
    EXPECT_EQ(p.Pixel(0, 0), 0u);
    p.SetPixel(-1, 0, 0x123456);
    // In row order both this pixel and 0,3 would fall on index 12, one past the 12 pixels, so the
    // bounds must be checked per coordinate as well as by index.
    p.SetPixel(4, 2, 0x123456);
    p.SetPixel(0, 3, 0x123456);
    EXPECT_TRUE(p.Drawn());
    EXPECT_EQ(PixelsOf(p), std::vector<uint32_t>(12, Picture::kWhite));
    p.SetPixel(3, 2, 0x123456);
    EXPECT_EQ(p.Pixel(3, 2), 0x123456u);
    // Outside reads stay 0 even after the whitening, which reaches only real pixels.
    EXPECT_EQ(p.Pixel(4, 2), 0u);
}

TEST(Picture, OutlinedRectangleIsWhiteInsideABlackBorder) {
    Picture p = Random(8, 6, 4);
    p.DrawOutlinedRect({1, 1, 7, 5});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x < 7 && y >= 1 && y < 5;
            if (!inside) continue;
            // The border lies within the rectangle: with right 7 and bottom 5 exclusive, its last
            // column is 6 and its last row 4.
            const bool edge = x == 1 || x == 6 || y == 1 || y == 4;
            EXPECT_EQ(p.Pixel(x, y), edge ? Picture::kBlack : Picture::kWhite) << x << "," << y;
        }
    const Picture untouched = Random(8, 6, 4);
    EXPECT_EQ(p.Pixel(0, 0), untouched.Pixel(0, 0));
    EXPECT_EQ(p.Pixel(7, 5), untouched.Pixel(7, 5));
}

// Whoever shows a picture redraws only the area drawn on since it last asked,
// so every drawing operation must count in it, cut to the picture.
TEST(Picture, ChangedAreaCoversEveryDrawingSinceItWasLastTaken) {
    Picture p(8, 6);
    EXPECT_EQ(p.TakeChanged(), (Rect{}));
    p.SetPixel(9, 9, 0);  // outside, but the first drawing whitens it all
    EXPECT_EQ(p.TakeChanged(), (Rect{0, 0, 8, 6}));
    EXPECT_EQ(p.TakeChanged(), (Rect{}));

    p.SetPixel(2, 3, 0);
    p.SetPixel(5, 1, 0);
    p.SetPixel(-1, 0, 0);
    // The area is one bounding box with exclusive ends: columns 2 to 5 and rows 1 to 3. The pixel
    // at -1,0 must not count, or left and top would both drop to 0.
    EXPECT_EQ(p.TakeChanged(), (Rect{2, 1, 6, 4}));

    p.DrawOutlinedRect({6, 4, 10, 9});
    EXPECT_EQ(p.TakeChanged(), (Rect{6, 4, 8, 6}));

    const Picture other = Random(3, 3, 5);
    p.CopyRect({-1, 2, 4, 7}, other, {0, 0, 3, 3});  // 3 by 3 lands at -1,2
    EXPECT_EQ(p.TakeChanged(), (Rect{0, 2, 2, 5}));
    p.CopyRect({0, 0, 0, 5}, other, {0, 0, 3, 3});  // nothing to copy
    EXPECT_EQ(p.TakeChanged(), (Rect{}));
}

// A row written in one go is the same picture, and the same changed area,
// as its pixels set one by one.
TEST(Picture, RowWritesAreTheirPixelsSetOneByOne) {
    struct Case {
        const char* what;
        int x;
        int y;
        int count;
    };
    // The picture is 8 by 6. A cut on the left must also skip colours: from x = -3 the first three
    // are lost, and colours[3] lands in column 0.
    const Case cases[] = {
        {"inside", 2, 3, 4},
        {"the whole row", 0, 1, 8},
        {"cut on the left", -3, 2, 5},
        {"cut on the right", 6, 0, 9},
        {"left of the picture", -9, 2, 4},
        {"below the picture", 1, 6, 3},
        {"nothing", 2, 2, 0},
    };
    // An undrawn picture turns white at the first pixel set, even one outside it, but not at a row
    // of no pixels, so both starting states are needed.
    for (const bool drawn : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<uint32_t> colours(static_cast<size_t>(c.count));
            for (int i = 0; i < c.count; ++i) colours[i] = 0x010203u * (i + 1);
            const auto start = [&] {
                Picture p = drawn ? Random(8, 6, 3) : Picture(8, 6);
                // Filling the random picture marks it as changed; taking that area here leaves
                // only the writes under test to compare.
                p.TakeChanged();
                return p;
            };
            Picture one = start(), row = start(), filled = start(), fill = start();
            for (int i = 0; i < c.count; ++i) {
                one.SetPixel(c.x + i, c.y, colours[i]);
                filled.SetPixel(c.x + i, c.y, 0xABCDEF);
            }
            row.SetPixels(c.x, c.y, colours);
            fill.FillPixels(c.x, c.y, c.count, 0xABCDEF);
            EXPECT_EQ(row.Drawn(), one.Drawn());
            EXPECT_EQ(PixelsOf(row), PixelsOf(one));
            EXPECT_EQ(row.TakeChanged(), one.TakeChanged());
            EXPECT_EQ(PixelsOf(fill), PixelsOf(filled));
            EXPECT_EQ(fill.TakeChanged(), filled.TakeChanged());
        }
    }
}

}  // namespace
}  // namespace tarnwic
