// A page picture that grows line by line: every file it writes reads back as
// exactly the rows appended so far, and a write the disk refuses leaves the
// previous file whole.
#include "media/png_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "media/png_file.h"
#include "support/process.h"
#include "support/small_filesystem.h"

namespace tarnwic::media {
namespace {

std::vector<uint32_t> NoisyRows(int width, int rows, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * rows);
    for (uint32_t& p : pixels) p = random() & 0xFFFFFF;
    // Repeat rows in fours, as the Hell lines do, so the Up filter meets both.
    for (int y = 0; y < rows; ++y)
        if (y % 4 != 0)
            std::copy_n(pixels.begin() + (y - 1) * width, width, pixels.begin() + y * width);
    return pixels;
}

void ExpectFileHolds(const std::string& path, const std::vector<uint32_t>& pixels, int width) {
    int w = 0;
    int h = 0;
    std::vector<uint32_t> read;
    std::string error;
    ASSERT_TRUE(ReadPng(path, w, h, read, error)) << error;
    EXPECT_EQ(w, width);
    EXPECT_EQ(static_cast<size_t>(h), pixels.size() / width);
    EXPECT_TRUE(read == pixels) << "the picture read back differs from the rows appended";
}

TEST(PngPageTest, EveryWriteReadsBackAsTheRowsSoFar) {
    testing::ScratchFolder folder;
    const std::string path = folder / "page.png";
    constexpr int kWidth = 61;
    for (const int level : {0, 1, 6, 9}) {
        PngPage page(kWidth, level);
        std::vector<uint32_t> all;
        // Additions of one row, of many rows and of rows straddling the
        // compressor's output buffer.
        for (const int rows : {1, 48, 7, 300, 48}) {
            const auto piece = NoisyRows(kWidth, rows, static_cast<uint32_t>(all.size()));
            page.AppendRows(piece.data(), rows);
            all.insert(all.end(), piece.begin(), piece.end());
            std::string error;
            ASSERT_TRUE(page.WriteFile(path, error)) << error;
            ExpectFileHolds(path, all, kWidth);
        }
        EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    }
}

TEST(PngPageTest, RefusedWritesLeaveThePreviousFile) {
    std::string error;
    PngPage page(64, 0);  // stored, so the file grows by every row
    const auto rows = NoisyRows(64, 48, 1);
    page.AppendRows(rows.data(), 48);
    EXPECT_FALSE(page.WriteFile("/nonexistent-folder/page.png", error));
    EXPECT_EQ(error.rfind("cannot write /nonexistent-folder/page.png: ", 0), 0u) << error;

    testing::SmallFilesystem disk(64);
    ASSERT_TRUE(disk.Mounted()) << disk.Error();
    const std::string path = disk / "page.png";
    std::vector<uint32_t> written;
    std::vector<uint32_t> all = rows;
    while (page.WriteFile(path, error)) {
        written = all;
        const auto more = NoisyRows(64, 48, static_cast<uint32_t>(all.size()));
        page.AppendRows(more.data(), 48);
        all.insert(all.end(), more.begin(), more.end());
    }
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    ASSERT_FALSE(written.empty());
    ExpectFileHolds(path, written, 64);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

}  // namespace
}  // namespace tarnwic::media
