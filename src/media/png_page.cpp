/*
 * Compresses a growing picture once and writes it out as a PNG as often as wanted. AppendRows
 * filters each row against the one above, feeds it to a raw deflate stream that is never finished,
 * and gathers the output in body_ while adler_ keeps the running checksum. WriteFile leaves all of
 * that unchanged: it frames body_ as chunks and adds the closing bytes from a local buffer, so
 * more rows can follow. The pieces then go to WriteFileAtomically, which knows nothing of PNG.
 */
#include "media/png_page.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "media/folder_sync.h"

namespace tarnwic::media {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kFilterUp = 2;
constexpr size_t kIdatBytes = 1 << 20;  // compressed bytes per IDAT chunk

// PNG and zlib store numbers high byte first, so the shifts give the same bytes on any host:
// 0x01020304 becomes 01 02 03 04.
void PutBig32(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

// A chunk's length and type before its data, and its CRC after.
struct ChunkFrame {
    std::array<uint8_t, 8> head;
    std::array<uint8_t, 4> crc;
};

// The CRC covers the type and the data but not the length. An empty chunk skips the second call
// because zlib answers a null buffer with the starting value, which would discard the CRC of the
// type.
ChunkFrame Frame(const char* type, const uint8_t* data, size_t size) {
    ChunkFrame f{};
    PutBig32(f.head.data(), static_cast<uint32_t>(size));
    std::memcpy(f.head.data() + 4, type, 4);
    uLong crc = crc32(0L, f.head.data() + 4, 4);
    if (size > 0) crc = crc32_z(crc, data, size);
    PutBig32(f.crc.data(), static_cast<uint32_t>(crc));
    return f;
}

std::string Reason(int error) {
    return std::strerror(error);
}

}  // namespace

// Held through a pointer so that the z_stream keeps its address: zlib's internal state points back
// to it.
struct PngPage::Deflater {
    z_stream stream{};
    explicit Deflater(int level) {
        // A raw stream: the zlib header and the checksum are written here, so
        // the stream can stay open while the file is written again and again.
        if (deflateInit2(&stream, std::clamp(level, 0, 9), Z_DEFLATED, -15, 8,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            // Throwing here means the destructor does not run, so deflateEnd is not called on a
            // stream that never started.
            throw std::runtime_error("cannot start the PNG compressor");
        }
    }
    ~Deflater() { deflateEnd(&stream); }
};

// previousRow_ starts as zeros because PNG filters the first row against an all-zero row above it.
// row_ is one byte longer than the pixels, for the filter type in front.
PngPage::PngPage(int width, int compression)
    : width_(width),
      deflater_(std::make_unique<Deflater>(compression)),
      previousRow_(static_cast<size_t>(width) * 3, 0),
      row_(1 + static_cast<size_t>(width) * 3, 0) {
    // A zlib header read as one big-endian number must be a multiple of 31: 0x7801 is 30721, or 31
    // x 991. The window it declares matches the -15 given to deflateInit2.
    body_ = {0x78, 0x01};  // zlib header: deflate, 32 KiB window
}

PngPage::~PngPage() = default;

void PngPage::AppendRows(const uint32_t* pixels, int rows) {
    z_stream& z = deflater_->stream;
    for (int y = 0; y < rows; ++y) {
        const uint32_t* in = pixels + static_cast<size_t>(y) * width_;
        row_[0] = kFilterUp;
        for (int x = 0; x < width_; ++x) {
            const uint32_t p = in[x];
            const size_t at = static_cast<size_t>(x) * 3;
            const uint8_t rgb[3] = {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8),
                                    static_cast<uint8_t>(p >> 16)};
            // The difference wraps modulo 256 and the decoder's addition wraps back: 10 below 250
            // is stored as 16, and 250 + 16 gives 10 again. previousRow_ is overwritten only after
            // its old value has been used.
            for (int c = 0; c < 3; ++c) {
                row_[1 + at + c] = static_cast<uint8_t>(rgb[c] - previousRow_[at + c]);
                previousRow_[at + c] = rgb[c];
            }
        }
        // The checksum is taken over what the decoder inflates, so it includes the filter byte and
        // the filtered values, not the original pixels.
        adler_ = static_cast<uint32_t>(adler32_z(adler_, row_.data(), row_.size()));
        const bool last = y + 1 == rows;
        z.next_in = row_.data();
        z.avail_in = static_cast<uInt>(row_.size());
        // The last row of an addition ends on a byte boundary, so everything
        // so far is in body_ and a closing block can follow it directly.
        const int flush = last ? Z_SYNC_FLUSH : Z_NO_FLUSH;
        // A full output buffer may mean that deflate still holds bytes, so the loop goes on even
        // with the input used up; stopping there could cut the flush short.
        do {
            std::array<uint8_t, 16384> out;
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            body_.insert(body_.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_in > 0 || z.avail_out == 0);
        ++height_;
    }
}

bool PngPage::WriteFile(const std::string& path, std::string& error) const {
    error.clear();
    if (height_ == 0 || width_ <= 0) {
        error = "cannot write " + path + ": the picture is empty";
        return false;
    }
    // The last three bytes stay 0: deflate compression, the standard filter set and no
    // interlacing.
    std::array<uint8_t, 13> ihdr{};
    PutBig32(ihdr.data(), static_cast<uint32_t>(width_));
    PutBig32(ihdr.data() + 4, static_cast<uint32_t>(height_));
    ihdr[8] = 8;  // bits per channel
    ihdr[9] = 2;  // RGB
    const ChunkFrame ihdrFrame = Frame("IHDR", ihdr.data(), ihdr.size());

    // The stream closes with an empty final block and the checksum of every
    // row, in a last IDAT of its own.
    std::array<uint8_t, 6> tail{0x03, 0x00};
    PutBig32(tail.data() + 2, adler_);
    const ChunkFrame iend = Frame("IEND", nullptr, 0);

    std::vector<ChunkFrame> frames;
    frames.reserve(body_.size() / kIdatBytes + 2);
    // A decoder joins the IDAT data, so the cuts may fall anywhere: 2.5 MiB makes chunks of 1, 1
    // and 0.5 MiB.
    for (size_t at = 0; at < body_.size(); at += kIdatBytes)
        frames.push_back(Frame("IDAT", body_.data() + at, std::min(kIdatBytes, body_.size() - at)));
    const ChunkFrame tailFrame = Frame("IDAT", tail.data(), tail.size());

    // The pieces only point at their bytes, so body_, frames and the local arrays must stay
    // unchanged until the write returns. That is why frames is filled completely before this list
    // is built.
    std::vector<Bytes> pieces = {{kSignature, sizeof kSignature},
                                 {ihdrFrame.head.data(), 8},
                                 {ihdr.data(), ihdr.size()},
                                 {ihdrFrame.crc.data(), 4}};
    size_t i = 0;
    for (size_t at = 0; at < body_.size(); at += kIdatBytes, ++i) {
        pieces.push_back({frames[i].head.data(), 8});
        pieces.push_back({body_.data() + at, std::min(kIdatBytes, body_.size() - at)});
        pieces.push_back({frames[i].crc.data(), 4});
    }
    pieces.push_back({tailFrame.head.data(), 8});
    pieces.push_back({tail.data(), tail.size()});
    pieces.push_back({tailFrame.crc.data(), 4});
    pieces.push_back({iend.head.data(), 8});
    pieces.push_back({iend.crc.data(), 4});
    return WriteFileAtomically(path, pieces, error);
}

bool WriteFileAtomically(const std::string& path, const std::vector<Bytes>& pieces,
                         std::string& error) {
    error.clear();
    const std::string temporary = path + ".part";
    // The reason comes in as a value because the cleanup calls may overwrite errno.
    const auto fail = [&](int reason) {
        error = "cannot write " + path + ": " + Reason(reason);
        ::unlink(temporary.c_str());
        return false;
    };
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + path + ": " + Reason(errno);
        return false;
    }
    for (const Bytes& piece : pieces) {
        const uint8_t* at = piece.data;
        size_t left = piece.size;
        while (left > 0) {
            const ssize_t n = ::write(fd, at, left);
            if (n < 0 && errno == EINTR) continue;
            // A result of 0 sets no errno, so it is reported as a full disk. A short write is no
            // error: the loop continues with the bytes left.
            if (n <= 0) {
                const int reason = n < 0 ? errno : ENOSPC;
                ::close(fd);
                return fail(reason);
            }
            at += n;
            left -= static_cast<size_t>(n);
        }
    }
    // The data must be on the disk before the rename; otherwise a power cut could leave path
    // naming a file whose content never arrived.
    if (::fsync(fd) != 0) {
        const int reason = errno;
        ::close(fd);
        return fail(reason);
    }
    if (::close(fd) != 0) return fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
    SyncFolderOf(path);  // the rename itself reaches the disk
    return true;
}

}  // namespace tarnwic::media
