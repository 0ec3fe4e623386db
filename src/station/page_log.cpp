#include "station/page_log.h"

#include <system_error>
#include <vector>

#include "media/png_file.h"

namespace tarnwic {
namespace {

constexpr int64_t kDayMs = 86400000;
// zlib level of the day files: a day of noisy lines stays a few megabytes,
// and each addition compresses only its own 48 rows.
constexpr int kLogCompression = 6;

int64_t DayOf(int64_t utcMs) {
    return utcMs >= 0 ? utcMs / kDayMs : (utcMs - kDayMs + 1) / kDayMs;
}

// A name beside file that no file has yet, for a day file this program
// cannot carry on: it is kept, never overwritten.
std::filesystem::path AsideName(const std::filesystem::path& file) {
    for (int n = 1;; ++n) {
        std::filesystem::path aside = file;
        aside.replace_extension(".unreadable-" + std::to_string(n) + ".png");
        std::error_code ec;
        if (!std::filesystem::exists(aside, ec)) return aside;
    }
}

}  // namespace

std::filesystem::path PageLog::DayFile(int64_t utcMs) const {
    return folder_ / (UtcDate(utcMs) + ".png");
}

void PageLog::OpenDay(int64_t day, const std::filesystem::path& file) {
    day_ = day;
    png_ = std::make_unique<media::PngPage>(kPageLineWidth, kLogCompression);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    std::string ignored;
    if (media::ReadPng(file.string(), width, height, pixels, ignored) && width == kPageLineWidth &&
        height > 0) {
        png_->AppendRows(pixels.data(), height);
        return;
    }
    // Not a page this program wrote: keep it under another name.
    std::filesystem::rename(file, AsideName(file), ec);
}

bool PageLog::Add(const PageLine& line, std::string& error) {
    error.clear();
    const std::filesystem::path file = DayFile(line.startUtcMs);
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
        error = "cannot write " + file.string() + ": " + ec.message();
        return false;
    }
    const int64_t day = DayOf(line.startUtcMs);
    if (day != day_ || !png_) OpenDay(day, file);

    port::Picture drawn(kPageLineWidth, kPageLineHeight);
    DrawPageLine(line, drawn);
    png_->AppendRows(drawn.Bits(), kPageLineHeight);
    if (png_->WriteFile(file.string(), error)) return true;
    // The line stays in the picture held here but the file did not take it:
    // start from the file again next time.
    png_.reset();
    day_ = INT64_MIN;
    return false;
}

}  // namespace tarnwic
