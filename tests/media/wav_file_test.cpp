// The WAV writer's 64-bit form: what a transmission past 4 GiB is written as.
#include "media/wav_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace tarnwic::media {
namespace {

TEST(WavWriter, Rf64HoldsTheSamplesAndReadsBack) {
    testing::ScratchFolder folder;
    const std::string path = folder / "long.wav";
    std::vector<int16_t> samples(5000);
    // The ramp runs from -9000 to 25993, inside int16_t, so both signs occur and no value repeats:
    // a lost, shifted or swapped sample fails the comparison.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7 - 9000);
    std::string error;
    // The final true asks for the 64-bit form outright, so 10,000 bytes of samples stand in for
    // gigabytes.
    auto writer = WavWriter::Create(path, 8000, error, true);
    ASSERT_NE(writer, nullptr) << error;
    ASSERT_TRUE(writer->Write(samples));
    ASSERT_TRUE(writer->Commit(error)) << error;

    // Checked on the raw bytes, since a successful read alone would not show which form was
    // written.
    std::string magic(4, '\0');
    std::ifstream(path, std::ios::binary).read(magic.data(), 4);
    EXPECT_EQ(magic, "RF64");
    WavInfo info;
    std::vector<int16_t> read;
    ASSERT_TRUE(ReadWholeWav(path, info, read, error)) << error;
    EXPECT_EQ(info.sampleRate, 8000);
    EXPECT_EQ(info.channels, 1);
    // Zero here even though 5000 samples are read back.
    EXPECT_EQ(info.claimedFrames, 0);
    EXPECT_EQ(read, samples);
}

}  // namespace
}  // namespace tarnwic::media
