// A recording written as it is made: readable at every moment, with every
// sample so far, and still whole after the disk refuses a write.
#include "media/wav_recorder.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "media/wav_file.h"
#include "support/process.h"
#include "support/small_filesystem.h"

namespace tarnwic::media {
namespace {

std::vector<int16_t> Block(int n) {
    std::vector<int16_t> block(2048);
    std::iota(block.begin(), block.end(), static_cast<int16_t>(n * 2048));
    return block;
}

std::vector<int16_t> ReadBack(const std::string& path) {
    WavInfo info;
    std::vector<int16_t> samples;
    std::string error;
    EXPECT_TRUE(ReadWholeWav(path, info, samples, error)) << error;
    EXPECT_EQ(info.sampleRate, 8000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(static_cast<size_t>(info.frames), samples.size());
    return samples;
}

TEST(WavRecorderTest, TheFileIsWholeWhileItGrows) {
    testing::ScratchFolder folder;
    const std::string path = folder / "rec.wav";
    std::string error;
    auto recorder = WavRecorder::Create(path, 8000, error);
    ASSERT_TRUE(recorder) << error;
    std::vector<int16_t> expected;
    for (int n = 0; n < 5; ++n) {
        const auto block = Block(n);
        ASSERT_TRUE(recorder->Write(block));
        expected.insert(expected.end(), block.begin(), block.end());
        // Read while the recorder still has the file open, as after a crash.
        EXPECT_EQ(ReadBack(path), expected) << "after block " << n;
    }
    recorder.reset();
    EXPECT_EQ(ReadBack(path), expected);
    EXPECT_FALSE(WavRecorder::Create(folder / "no/such/folder.wav", 8000, error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// The disk fills, by a limit on the file or for real on a small filesystem:
// the write fails, later ones too, and the file holds every block before it.
TEST(WavRecorderTest, AFullDiskLeavesAWholeFile) {
    testing::ScratchFolder folder;
    testing::SmallFilesystem disk(32);
    ASSERT_TRUE(disk.Mounted()) << disk.Error();
    struct Case {
        std::string path;
        int64_t limit;
    };
    const Case cases[] = {{folder / "limited.wav", 44 + 5 * 4096 + 100}, {disk / "full.wav", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        auto recorder = WavRecorder::Create(c.path, 8000, error);
        ASSERT_TRUE(recorder) << error;
        recorder->LimitFileBytes(c.limit);
        std::vector<int16_t> expected;
        int n = 0;
        for (; n < 100; ++n) {
            const auto block = Block(n);
            if (!recorder->Write(block)) break;
            expected.insert(expected.end(), block.begin(), block.end());
        }
        ASSERT_LT(n, 100);
        EXPECT_NE(recorder->Error().find("No space left on device"), std::string::npos)
            << recorder->Error();
        EXPECT_FALSE(recorder->Write(Block(0)));
        EXPECT_EQ(ReadBack(c.path), expected);  // still open
        recorder.reset();
        EXPECT_EQ(ReadBack(c.path), expected);
    }
}

}  // namespace
}  // namespace tarnwic::media
