// The received page's log: every finished line added, as it finishes, to a
// picture of its UTC day, received/YYYY-MM-DD.png in the working folder (a
// line that runs past midnight belongs to the day it began). The day's file
// is written again whole after each line, beside its name and renamed over
// it once it is safely on the disk, so a crash or a power cut leaves the
// previous complete picture. A day's file left by an earlier run is read
// once and carried on.
//
// Each line is compressed once, when it is added (media::PngPage), so adding
// a line costs the same early and late in the day.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "media/png_page.h"
#include "station/received_page.h"

namespace tarnwic {

inline constexpr const char* kLogFolderName = "received";

class PageLog {
  public:
    explicit PageLog(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Adds line to its day's file. False, with error set, when the file
    // cannot be written; the file on the disk is then as it was.
    bool Add(const PageLine& line, std::string& error);

    // The file of the UTC day that holds utcMs.
    std::filesystem::path DayFile(int64_t utcMs) const;
    // Compressed bytes held for the current day.
    size_t HeldBytes() const { return png_ ? png_->CompressedBytes() : 0; }

  private:
    // Starts the day's picture, from its file when an earlier run left one.
    void OpenDay(int64_t day, const std::filesystem::path& file);

    std::filesystem::path folder_;
    int64_t day_ = INT64_MIN;
    std::unique_ptr<media::PngPage> png_;
};

}  // namespace tarnwic
