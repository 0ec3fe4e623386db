// A tiny filesystem of its own (tmpfs, a few kilobytes) mounted on a scratch
// folder, so a test can fill it and see what a full disk does. Mounting
// needs root; where it is refused the test is skipped.
#pragma once

#include <sys/mount.h>

#include <string>

#include "support/process.h"

namespace tarnwic::testing {

class SmallFilesystem {
  public:
    explicit SmallFilesystem(int kilobytes) {
        const std::string options = "size=" + std::to_string(kilobytes) + "k";
        mounted_ =
            ::mount("tarnwic-test", folder_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFilesystem() {
        if (mounted_) ::umount2(folder_.Path().c_str(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool Mounted() const { return mounted_; }
    const std::filesystem::path& Path() const { return folder_.Path(); }
    std::string operator/(const std::string& name) const { return folder_ / name; }

  private:
    ScratchFolder folder_;
    bool mounted_ = false;
};

}  // namespace tarnwic::testing
