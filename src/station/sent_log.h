// The record of what a beacon sent, day by day in UTC in the "sent" folder
// of the working folder: sent/YYYY-MM-DD.txt, a line a frame in the day the
// frame began, written whole and flushed to the disk as it is added
// (media::AppendFile), as the receiving station's day files are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "media/append_file.h"

namespace tarnwic {

inline constexpr const char* kSentFolderName = "sent";

// "YYYY-MM-DD HH:MM:SS HH:MM:SS TEXT": the frame's UTC start and end and the
// text it sent, then "  (cut short: WHY)" when it did not play to its end.
std::string FormatSentLine(int64_t startUtcMs, int64_t endUtcMs, std::string_view text,
                           std::string_view cutShort);

class SentLog {
  public:
    explicit SentLog(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // Adds a line (FormatSentLine) to the file of the day that holds
    // startUtcMs. False, with error set, when the file did not take it.
    bool Add(const std::string& line, int64_t startUtcMs, std::string& error);
    std::filesystem::path File(int64_t utcMs) const;

  private:
    std::filesystem::path folder_;
    media::AppendFile file_;
    std::string openDay_;
};

}  // namespace tarnwic
