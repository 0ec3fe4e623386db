// PNG writing for the command-line tool: a buffer of 0x00BBGGRR pixels, the
// display pictures' layout, written as an 8-bit RGB image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwic::media {

// Quick compression: the long pictures of an hour's recording are written in
// a fraction of the time the default level takes, for a somewhat larger file.
inline constexpr int kFastPngCompression = 1;

// Writes width x height pixels, rows top to bottom, each row width pixels
// long, to path exactly (no temporary name). compression is the zlib level
// 0..9. False, with error set, on failure.
bool WritePng(const std::string& path, const uint32_t* pixels, int width, int height,
              int compression, std::string& error);

// Reads a PNG back into 0x00BBGGRR pixels, rows top to bottom. False, with
// error set, when the file cannot be read as a picture.
bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels,
             std::string& error);

}  // namespace tarnwic::media
