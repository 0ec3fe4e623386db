/*
 * Formats a line for each frame sent and appends it to a file named for the UTC day the frame
 * began. SentLog keeps one day's file open and changes over when a line of another day arrives.
 */
#include "station/sent_log.h"

#include <system_error>

#include "station/received_page.h"

namespace tarnwic {

std::string FormatSentLine(int64_t startUtcMs, int64_t endUtcMs, std::string_view text,
                           std::string_view cutShort) {
    std::string line = UtcDate(startUtcMs) + " " + UtcTime(startUtcMs) + " " + UtcTime(endUtcMs);
    line += " ";
    line += text;
    if (!cutShort.empty()) {
        line += "  (cut short: ";
        line += cutShort;
        line += ")";
    }
    return line;
}

std::filesystem::path SentLog::File(int64_t utcMs) const {
    return folder_ / (UtcDate(utcMs) + ".txt");
}

bool SentLog::Add(const std::string& line, int64_t startUtcMs, std::string& error) {
    error.clear();
    const std::string day = UtcDate(startUtcMs);
    if (day != openDay_ || !file_.IsOpen()) {
        // Forgotten until the new file is open, so that after a failure the next Add tries the
        // folder and the file again.
        openDay_.clear();
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        if (ec) {
            error = "cannot write " + File(startUtcMs).string() + ": " + ec.message();
            return false;
        }
        if (!file_.Open(File(startUtcMs).string(), {}, error)) return false;
        openDay_ = day;
    }
    // The line and its end go in one Append.
    return file_.Append(line + "\n", error);
}

}  // namespace tarnwic
