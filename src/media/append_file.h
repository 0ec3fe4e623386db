// A text file that grows by whole lines, such as a day's record: each
// addition is written to the end of the file and flushed to the disk before
// the call returns. A crash or a power cut can at worst cut the last line
// short; opening the file again cuts such a line off, so the file always
// holds complete lines only. An addition that fails (a full disk) is taken
// back whole: the file is cut back to what it held before.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwic::media {

class AppendFile {
  public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens path for adding lines, made with header (a line, without its
    // newline; none when empty) when there is no such file. False, with
    // error set ("cannot write PATH: reason"), when it cannot be opened.
    bool Open(const std::string& path, std::string_view header, std::string& error);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    void Close();

    // Adds text (whole lines, each ending in a newline). False, with error
    // set and the file as it was, on failure.
    bool Append(std::string_view text, std::string& error);

  private:
    int fd_ = -1;
    std::string path_;
    int64_t size_ = 0;
};

}  // namespace tarnwic::media
