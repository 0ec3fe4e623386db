// One listener a folder: an exclusive lock (flock) on a file in the working
// folder, held while the listener runs and let go by the kernel however the
// process ends (SIGKILL included), so a stale lock never keeps a restarted
// listener out. The file holds the holder's PID, so that a second listener
// can say whose folder it is.
#pragma once

#include <filesystem>
#include <string>

namespace tarnwic::app {

class FolderLock {
  public:
    static constexpr const char* kFileName = ".tarnwic-listen.lock";

    // Takes the lock on folder; Held() says whether it was had.
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool Held() const { return held_; }
    // Why it is not held: "another listener (PID 1234) is using FOLDER" or
    // the error that kept the file from opening.
    const std::string& Error() const { return error_; }

  private:
    int fd_ = -1;
    bool held_ = false;
    std::string error_;
};

}  // namespace tarnwic::app
