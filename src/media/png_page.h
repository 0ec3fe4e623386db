// A PNG picture that grows at the bottom, for pages of received lines that
// are written out again after every line. The rows are compressed once, as
// they come: each addition deflates only its own rows and ends on a flush
// point, so writing the file is a copy of what is already compressed plus a
// few closing bytes, however tall the picture has grown.
//
// Pixels are 0x00BBGGRR, the display pictures' layout, and are stored as
// 8-bit RGB with the "Up" filter on every row (a row repeated below itself,
// as the Hell lines' rows are, costs almost nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwic::media {

class PngPage {
  public:
    // compression is the zlib level, 0..9.
    PngPage(int width, int compression);
    ~PngPage();
    PngPage(const PngPage&) = delete;
    PngPage& operator=(const PngPage&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Bytes of compressed picture held so far.
    size_t CompressedBytes() const { return body_.size(); }

    // Appends rows of width pixels each, top to bottom.
    void AppendRows(const uint32_t* pixels, int rows);

    // Writes the picture as it stands to path: into a file beside it, flushed
    // to the disk, then renamed over path, so path always holds either the
    // previous complete picture or the new one. False, with error set and
    // path untouched, on failure. An empty picture cannot be written.
    bool WriteFile(const std::string& path, std::string& error) const;

  private:
    struct Deflater;
    int width_;
    int height_ = 0;
    std::unique_ptr<Deflater> deflater_;
    std::vector<uint8_t> previousRow_;  // filtered against by the next row
    std::vector<uint8_t> row_;          // scratch: one filtered row
    std::vector<uint8_t> body_;         // the zlib stream so far, up to a flush point
    uint32_t adler_ = 1;                // of every filtered row so far
};

// Writes pieces, in order, as the whole content of path: beside it under a
// temporary name, flushed to the disk, renamed over path, and the folder
// flushed too. False, with error set ("cannot write PATH: reason") and path
// untouched, on failure.
struct Bytes {
    const uint8_t* data;
    size_t size;
};
bool WriteFileAtomically(const std::string& path, const std::vector<Bytes>& pieces,
                         std::string& error);

}  // namespace tarnwic::media
