// Reads back the pictures and recordings the program writes, for the tests
// to compare with what they expect.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/png_file.h"
#include "media/wav_file.h"

namespace tarnwic::testing {

struct PngPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xBBGGRR, row by row from the top
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline PngPicture ReadPicture(const std::string& path) {
    PngPicture png;
    std::string error;
    EXPECT_TRUE(media::ReadPng(path, png.width, png.height, png.pixels, error)) << error;
    return png;
}

// The samples of a WAV file the program wrote, which is always 8000 Hz mono.
inline std::vector<int16_t> ReadWav(const std::string& path) {
    media::WavInfo info;
    std::vector<int16_t> samples;
    std::string error;
    EXPECT_TRUE(media::ReadWholeWav(path, info, samples, error)) << error;
    EXPECT_EQ(info.sampleRate, 8000);
    EXPECT_EQ(info.channels, 1);
    return samples;
}

}  // namespace tarnwic::testing
