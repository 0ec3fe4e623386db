/*
 * Guards a folder with a non-blocking flock on a file in it. The constructor ends with no
 * descriptor, a descriptor without the lock, or the lock held, and the destructor undoes just as
 * much as fd_ and held_ show was reached.
 */
#include "app/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwic::app {

FolderLock::FolderLock(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / kFileName;
    fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = "cannot open " + file.string() + ": " + std::strerror(errno);
        return;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        if (failure != EWOULDBLOCK) {
            error_ = "cannot lock " + file.string() + ": " + std::strerror(failure);
            return;
        }
        char text[32] = {};
        // One byte is kept back as the closing zero that strcspn needs; "1234\n" yields "1234".
        const ssize_t n = pread(fd_, text, sizeof text - 1, 0);
        const std::string pid = n > 0 ? std::string(text, strcspn(text, "\n")) : "unknown";
        error_ = "another listener (PID " + pid + ") is using " + folder.string();
        return;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    // Should the PID not be written, the lock holds all the same.
    if (ftruncate(fd_, 0) == 0) (void)!pwrite(fd_, pid.data(), pid.size(), 0);
    held_ = true;
}

FolderLock::~FolderLock() {
    if (fd_ < 0) return;
    // Only the holder empties the file, and before close, while no successor can have written its
    // PID.
    if (held_) (void)!ftruncate(fd_, 0);
    close(fd_);
}

}  // namespace tarnwic::app
