#include "station/receive_record.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "media/png_file.h"
#include "station/repeat_report.h"

namespace tarnwic {
namespace {

constexpr int64_t kDayMs = 86400000;
constexpr int64_t kMinuteMs = 60000;
constexpr int64_t kPlotEveryMs = 10 * kMinuteMs;

int64_t Floor(int64_t v, int64_t step) {
    return (v >= 0 ? v / step : (v - step + 1) / step) * step;
}

}  // namespace

std::filesystem::path ReceiveRecord::TextFile(int64_t utcMs) const {
    return folder_ / (UtcDate(utcMs) + ".txt");
}

std::filesystem::path ReceiveRecord::PathFile(int64_t utcMs) const {
    return folder_ / (UtcDate(utcMs) + ".csv");
}

std::filesystem::path ReceiveRecord::PlotFile(int64_t utcMs) const {
    return folder_ / (UtcDate(utcMs) + "-path.png");
}

bool ReceiveRecord::OpenDay(media::AppendFile& file, int64_t& openDay, int64_t utcMs,
                            const std::filesystem::path& path, std::string_view header,
                            std::string& error) {
    const int64_t day = Floor(utcMs, kDayMs);
    if (day == openDay && file.IsOpen()) return true;
    openDay = INT64_MIN;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
        error = "cannot write " + path.string() + ": " + ec.message();
        return false;
    }
    if (!file.Open(path.string(), header, error)) return false;
    openDay = day;
    return true;
}

bool ReceiveRecord::AddLine(const std::string& formatted, int64_t startUtcMs, std::string& error) {
    error.clear();
    if (!OpenDay(text_, textDay_, startUtcMs, TextFile(startUtcMs), {}, error)) return false;
    return text_.Append(formatted + "\n", error);
}

void ReceiveRecord::StartPlot(int64_t utcMs) {
    plot_.Start(utcMs);
    std::ifstream rows(PathFile(utcMs));
    std::string row;
    PathReading reading;
    while (std::getline(rows, row))
        if (ParsePathRow(row, reading)) plot_.Add(reading);
}

bool ReceiveRecord::Note(const PathReading& now, std::string& error) {
    error.clear();
    const int64_t minute = Floor(now.utcMs, kMinuteMs);
    if (nextRowMs_ == INT64_MIN) nextRowMs_ = minute + kMinuteMs;
    if (now.utcMs < nextRowMs_) return true;
    nextRowMs_ = minute + kMinuteMs;

    bool ok = true;
    if (plot_.DayStartMs() != Floor(minute, kDayMs)) {
        // The day before gets its last picture.
        if (plot_.DayStartMs() != INT64_MIN && !plot_.Empty())
            ok = plot_.Write(PlotFile(plot_.DayStartMs()).string(), error);
        StartPlot(minute);
    }
    PathReading row = now;
    row.utcMs = minute;
    row.beaconSnrDb = beaconSnrDb_;
    beaconSnrDb_.reset();
    std::string failure;
    const std::string header =
        std::string(kPathRecordHeader) + (beaconColumn_ ? std::string(kBeaconColumn) : "");
    if (!OpenDay(rows_, rowsDay_, minute, PathFile(minute), header, failure) ||
        !rows_.Append(FormatPathRow(row, beaconColumn_) + "\n", failure)) {
        ok = false;
        error = failure;
    }
    plot_.Add(row);
    if (minute % kPlotEveryMs == 0 && !plot_.Write(PlotFile(minute).string(), failure)) {
        ok = false;
        error = failure;
    }
    return ok;
}

bool ReceiveRecord::AddStack(const std::string& formatted, int64_t startUtcMs,
                             const port::Picture& picture, std::string& error) {
    error.clear();
    const std::string day = UtcDate(startUtcMs);
    if (!OpenDay(stack_, stackDay_, startUtcMs, folder_ / (day + "-stack.txt"), {}, error) ||
        !stack_.Append(formatted + "\n", error))
        return false;
    // The newest stack beside its name, then over it.
    const std::filesystem::path png = folder_ / (day + "-stack-hell.png");
    const std::string part = png.string() + ".part";
    if (!media::WritePng(part, picture.Bits(), picture.Width(), picture.Height(),
                         media::kFastPngCompression, error))
        return false;
    std::error_code ec;
    std::filesystem::rename(part, png, ec);
    if (ec) error = "cannot write " + png.string() + ": " + ec.message();
    return !ec;
}

bool ReceiveRecord::AddPass(const std::string& row, int64_t startUtcMs, double snrDb,
                            std::string& error) {
    error.clear();
    beaconSnrDb_ = beaconSnrDb_ ? std::max(*beaconSnrDb_, snrDb) : snrDb;
    const std::string day = UtcDate(startUtcMs);
    return OpenDay(passes_, passesDay_, startUtcMs, folder_ / (day + "-expect.csv"), kExpectHeader,
                   error) &&
           passes_.Append(row + "\n", error);
}

bool ReceiveRecord::Finish(std::string& error) {
    error.clear();
    if (plot_.DayStartMs() == INT64_MIN || plot_.Empty()) return true;
    return plot_.Write(PlotFile(plot_.DayStartMs()).string(), error);
}

}  // namespace tarnwic
