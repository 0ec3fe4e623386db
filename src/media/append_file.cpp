/*
 * Keeps a text file that ends on a line boundary. Open trims an unfinished last line and leaves
 * size_ as the offset of the next write. Append writes there with pwrite, so the descriptor's own
 * position plays no part, and moves size_ on only once the data is flushed. Without a successful
 * Open, Append fails with EBADF.
 */
#include "media/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "media/folder_sync.h"

namespace tarnwic::media {
namespace {

std::string Failure(const std::string& path, int reason) {
    return "cannot write " + path + ": " + std::strerror(reason);
}

// The length of the file's complete lines: up to and including its last
// newline.
int64_t CompleteLength(int fd, int64_t size) {
    char buffer[4096];
    int64_t end = size;
    // Searches backwards a block at a time, so a newline near the end costs one read even in a
    // long file. With 5000 bytes the first block starts at 904; a last newline at buffer index 95
    // gives 904 + 95 + 1 = 1000.
    while (end > 0) {
        const int64_t start = end > static_cast<int64_t>(sizeof buffer)
                                  ? end - static_cast<int64_t>(sizeof buffer)
                                  : 0;
        const ssize_t n = ::pread(fd, buffer, static_cast<size_t>(end - start), start);
        // A failed read reports the full size, so Open then cuts nothing off.
        if (n <= 0) return size;
        for (ssize_t i = n - 1; i >= 0; --i)
            if (buffer[i] == '\n') return start + i + 1;
        end = start;
    }
    return 0;
}

bool WriteAll(int fd, std::string_view text, int64_t at) {
    while (!text.empty()) {
        const ssize_t n = ::pwrite(fd, text.data(), text.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes no bytes sets no errno, so one is supplied for Append's message.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
        at += n;
    }
    return true;
}

}  // namespace

AppendFile::~AppendFile() {
    Close();
}

void AppendFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

bool AppendFile::Open(const std::string& path, std::string_view header, std::string& error) {
    error.clear();
    Close();
    path_ = path;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = Failure(path, errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = Failure(path, errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = CompleteLength(fd, info.st_size);
    if (size_ != info.st_size && ::ftruncate(fd, size_) != 0) {
        error = Failure(path, errno);
        Close();
        return false;
    }
    // Size 0 also covers a file that existed but was empty or held only an unfinished line; it
    // gets the header too.
    if (size_ == 0 && !header.empty()) {
        std::string first(header);
        first += '\n';
        if (!Append(first, error)) {
            Close();
            ::unlink(path.c_str());
            return false;
        }
        SyncFolderOf(path);  // the new file's name reaches the disk
    }
    return true;
}

bool AppendFile::Append(std::string_view text, std::string& error) {
    error.clear();
    if (fd_ < 0) {
        error = Failure(path_, EBADF);
        return false;
    }
    if (WriteAll(fd_, text, size_) && ::fdatasync(fd_) == 0) {
        size_ += static_cast<int64_t>(text.size());
        return true;
    }
    // Saved before the ftruncate below, which can overwrite errno.
    const int reason = errno;
    error = Failure(path_, reason);
    // Whatever part did arrive is taken back.
    if (::ftruncate(fd_, size_) == 0) ::fdatasync(fd_);
    return false;
}

}  // namespace tarnwic::media
