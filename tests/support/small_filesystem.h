// A tiny filesystem of its own (tmpfs, a few kilobytes), so a test can fill
// it and see what a full disk does. Any user may have one: a child process
// mounts it in user and mount namespaces of its own and holds it there; the
// test reaches it through the child's view of the file tree
// (/proc/PID/root/...), and it goes away with the child.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/process.h"

namespace tarnwic::testing {

class SmallFilesystem {
  public:
    explicit SmallFilesystem(int kilobytes) {
        // Everything the child needs is made here: between fork and _exit it
        // only makes system calls.
        const std::string options = "size=" + std::to_string(kilobytes) + "k";
        const std::string uidMap = std::to_string(getuid()) + " " + std::to_string(getuid()) + " 1";
        const std::string gidMap = std::to_string(getgid()) + " " + std::to_string(getgid()) + " 1";
        const std::string folder = folder_.Path().string();
        int ready[2], hold[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) {
            error_ = std::string("pipe: ") + std::strerror(errno);
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            close(hold[1]);
            // The first step that failed and its errno; 0, 0 when mounted.
            int result[2] = {0, 0};
            const auto step = [&result](int number, bool done) {
                if (!done && result[0] == 0) result[0] = number, result[1] = errno;
                return done;
            };
            (void)(step(1, unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) &&
                   step(2, WriteFile("/proc/self/setgroups", "deny")) &&
                   step(3, WriteFile("/proc/self/uid_map", uidMap.c_str())) &&
                   step(4, WriteFile("/proc/self/gid_map", gidMap.c_str())) &&
                   step(5, mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) &&
                   step(6,
                        mount("tarnwic-test", folder.c_str(), "tmpfs", 0, options.c_str()) == 0));
            (void)!write(ready[1], result, sizeof result);
            char end = 0;
            (void)!read(hold[0], &end, 1);  // until the test closes its end
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        hold_ = hold[1];
        int result[2] = {-1, 0};
        if (child_ < 0 || read(ready[0], result, sizeof result) != sizeof result) result[0] = -1;
        close(ready[0]);
        static const char* const kSteps[] = {"",
                                             "unshare(CLONE_NEWUSER | CLONE_NEWNS)",
                                             "writing /proc/self/setgroups",
                                             "writing /proc/self/uid_map",
                                             "writing /proc/self/gid_map",
                                             "making the mounts private",
                                             "mounting tmpfs"};
        if (result[0] == 0) {
            path_ = "/proc/" + std::to_string(child_) + "/root" + folder;
        } else if (result[0] > 0) {
            error_ = std::string(kSteps[result[0]]) + ": " + std::strerror(result[1]);
        } else {
            error_ = "the child that mounts it did not start";
        }
    }
    ~SmallFilesystem() {
        if (hold_ >= 0) close(hold_);
        if (child_ > 0) waitpid(child_, nullptr, 0);
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool Mounted() const { return !path_.empty(); }
    // Why it is not mounted.
    const std::string& Error() const { return error_; }
    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ / name; }

  private:
    static bool WriteFile(const char* path, const char* text) {
        const int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const auto length = static_cast<ssize_t>(std::strlen(text));
        const bool written = write(fd, text, static_cast<size_t>(length)) == length;
        const int saved = errno;
        close(fd);
        errno = saved;
        return written;
    }

    ScratchFolder folder_;
    std::filesystem::path path_;
    std::string error_;
    pid_t child_ = -1;
    int hold_ = -1;
};

}  // namespace tarnwic::testing
