/*
 * Opens the folder part of the path, or the current folder when the path names none, and calls
 * fsync on it.
 */
#include "media/folder_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace tarnwic::media {

void SyncFolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace tarnwic::media
