/*
 * Keeps one FLAC file open for the current UTC day and deletes files by the day their names stand
 * for. Add opens a file only when a block needs one, and the day and retry time it stores carry
 * over between calls. Removal reads names, not file times, so it depends on the same date form
 * that Add writes.
 */
#include "station/audio_days.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "core/mode.h"
#include "station/page_log.h"
#include "station/path_plot.h"
#include "station/received_page.h"

namespace tarnwic {
namespace {

constexpr int64_t kDayMs = 86400000;

int64_t DayOf(int64_t utcMs) {
    // Division truncates toward zero, so negative times are shifted to round down: -1 ms gives day
    // -1, not 0.
    return utcMs >= 0 ? utcMs / kDayMs : (utcMs - kDayMs + 1) / kDayMs;
}

std::filesystem::path FreeName(const std::filesystem::path& folder, const std::string& date) {
    std::error_code ec;
    std::filesystem::path file = folder / (date + ".flac");
    for (int n = 2; std::filesystem::exists(file, ec); ++n)
        file = folder / (date + "-" + std::to_string(n) + ".flac");
    return file;
}

// The UTC day (days since 1970) of "YYYY-MM-DD" at the start of text.
bool DateDay(const std::string& text, int64_t& day) {
    int year = 0;
    unsigned month = 0, date = 0;
    // The length test comes first so that indexing 4 and 7 is valid; text after the date, such as
    // "-2.flac", is ignored.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        std::sscanf(text.c_str(), "%4d-%2u-%2u", &year, &month, &date) != 3)
        return false;
    const std::chrono::year_month_day ymd{std::chrono::year{year} / std::chrono::month{month} /
                                          std::chrono::day{date}};
    // Rejects dates that scan but don't exist, such as 2023-02-30.
    if (!ymd.ok()) return false;
    day = std::chrono::sys_days{ymd}.time_since_epoch().count();
    return true;
}

// The UTC day a file's name stands for: the day it begins with
// (YYYY-MM-DD), or the last day, a Sunday, of the ISO week it begins with
// (YYYY-Www); false for any other name.
bool NamedDay(const std::string& name, int64_t& day) {
    if (DateDay(name, day)) return true;
    int year = 0;
    unsigned week = 0;
    if (name.size() < 8 || name[4] != '-' || name[5] != 'W' ||
        std::sscanf(name.c_str(), "%4d-W%2u", &year, &week) != 2 || week < 1 || week > 53)
        return false;
    int64_t jan4 = 0;
    if (!DateDay(name.substr(0, 4) + "-01-04", jan4)) return false;
    // 4 January always lies in ISO week 1. For 2024-W02, week 1 starts on day 19723, and 19723 +
    // 14 - 1 = 19736, Sunday 14 January.
    day = DayOf(IsoWeekStartMs(jan4 * kDayMs)) + 7 * static_cast<int64_t>(week) - 1;
    return true;
}

int RemoveOlder(const std::filesystem::path& folder, int64_t firstKept) {
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        int64_t day = 0;
        if (!entry.is_regular_file(ec) || !NamedDay(entry.path().filename().string(), day) ||
            day >= firstKept)
            continue;
        if (std::filesystem::remove(entry.path(), ec)) ++removed;
    }
    return removed;
}

}  // namespace

bool AudioDays::Add(std::span<const int16_t> block, int64_t utcMs, std::string& error) {
    const int64_t day = DayOf(utcMs);
    // A new day clears the retry wait, so an earlier failure doesn't hold up its file.
    if (day != day_) {
        file_.reset();
        day_ = day;
        retryAtMs_ = INT64_MIN;
    }
    if (!file_) {
        if (utcMs < retryAtMs_) return true;
        // Counted from the attempt to open, not from a later write failure: a file that fails
        // after an hour is replaced at the next block. Blocks arriving during the wait are
        // dropped.
        retryAtMs_ = utcMs + kRetryMs;
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        current_ = FreeName(folder_, UtcDate(utcMs));
        file_ = media::WavRecorder::Create(current_.string(), kSampleRate, error,
                                           media::WavRecorder::Container::Flac);
        if (!file_) return false;
    }
    if (file_->Write(block)) return true;
    // Copied before the reset destroys the recorder that holds it.
    error = file_->Error();
    file_.reset();
    return false;
}

int RemoveOldDays(const std::filesystem::path& workingFolder, int keepDays, bool all,
                  int64_t nowUtcMs) {
    // With keepDays 7 on day 100, days 93 onward stay.
    const int64_t firstKept = DayOf(nowUtcMs) - keepDays;
    int removed = RemoveOlder(workingFolder / kAudioFolderName, firstKept);
    if (all) removed += RemoveOlder(workingFolder / kLogFolderName, firstKept);
    return removed;
}

}  // namespace tarnwic
