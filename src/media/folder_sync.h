// Makes a file's entry in its folder (a new name, a rename) reach the disk.
#pragma once

#include <string>

namespace tarnwic::media {

// fsync of the folder holding path; a folder that cannot be opened is left
// as it is (the file itself is already on the disk).
void SyncFolderOf(const std::string& path);

}  // namespace tarnwic::media
