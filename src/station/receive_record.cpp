/*
 * Keeps the day files and pictures of a receiving station. Text lines and path rows go through one
 * queue, which Write empties in order into the file of each entry's own day. Note turns the
 * running path figures into a row a minute and feeds the same row to the day and week pictures.
 * Stacks and passes are appended directly, without the queue, and a pass also leaves its SNR for
 * the next row.
 */
#include "station/receive_record.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "media/folder_sync.h"
#include "media/png_file.h"
#include "station/repeat_report.h"

namespace tarnwic {
namespace {

constexpr int64_t kDayMs = 86400000;
constexpr int64_t kMinuteMs = 60000;
constexpr int64_t kPlotEveryMs = 10 * kMinuteMs;

// Rounds down for times before 1970 too: -1 with a step of 60000 gives -60000, where plain
// division would give 0.
int64_t Floor(int64_t v, int64_t step) {
    return (v >= 0 ? v / step : (v - step + 1) / step) * step;
}

// A path record whose header is not the present one: rewritten beside it
// with the present header, each row read by its own and written in the
// present form, then renamed over it. Rows that do not read are kept as they
// are. A file with the beacon column keeps it (beacon is set then).
bool CarryOnPathFile(const std::filesystem::path& path, bool& beacon, std::string& error) {
    std::ifstream in(path);
    std::string header;
    if (!std::getline(in, header)) return true;
    const PathRowReader reader(header);
    // Settled before the headers are compared: a file that has the column keeps it though it was
    // not asked for, and one without it is rewritten when it was.
    beacon = beacon || header.find("beacon_snr_db") != std::string::npos;
    if (header == PathRecordHeader(beacon)) return true;
    std::vector<std::string> rows{PathRecordHeader(beacon)};
    for (std::string row; std::getline(in, row);) {
        PathReading reading;
        rows.push_back(reader.Read(row, reading) ? FormatPathRow(reading, beacon) : row);
    }
    const std::filesystem::path part = path.string() + ".part";
    {
        std::ofstream out(part, std::ios::trunc);
        for (const std::string& row : rows) out << row << '\n';
        // Writes are buffered, so a full disk may show only at the flush; the check after it
        // leaves the old record untouched when the copy is incomplete.
        out.flush();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(part, ec);
            error = "cannot write " + part.string();
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    if (ec) {
        error = "cannot write " + path.string() + ": " + ec.message();
        return false;
    }
    media::SyncFolderOf(path.string());
    return true;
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
    // Forgotten until the open succeeds, so that after a failure the next call tries again instead
    // of taking the day as open.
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

bool ReceiveRecord::Write(const Addition& a, std::string& error) {
    if (a.text)
        return OpenDay(text_, textDay_, a.utcMs, TextFile(a.utcMs), {}, error) &&
               text_.Append(a.line, error);
    const std::filesystem::path file = PathFile(a.utcMs);
    // The same test as in OpenDay, made ahead of it because the rewrite renames a new file into
    // place and must be done before the file is opened for appending. The column choice is fixed
    // here for as long as the file stays open, so its rows agree with its header even if
    // KeepBeaconColumn is called meanwhile.
    if (Floor(a.utcMs, kDayMs) != rowsDay_ || !rows_.IsOpen()) {
        rowsBeacon_ = beaconColumn_;
        std::error_code ec;
        if (std::filesystem::exists(file, ec) && !CarryOnPathFile(file, rowsBeacon_, error))
            return false;
    }
    return OpenDay(rows_, rowsDay_, a.utcMs, file, PathRecordHeader(rowsBeacon_), error) &&
           rows_.Append(FormatPathRow(a.row, rowsBeacon_) + "\n", error);
}

bool ReceiveRecord::Add(Addition addition, std::string& error) {
    // Room is made before the new entry goes in: with 20000 waiting the oldest is lost and the
    // count is 20000 again.
    if (waiting_.size() >= kWaitingMost) {
        waiting_.pop_front();
        ++dropped_;
    }
    waiting_.push_back(std::move(addition));
    while (!waiting_.empty()) {
        // A refused entry stays at the front, so the next Add begins with it and the order holds;
        // true means that nothing waits any more.
        if (!Write(waiting_.front(), error)) return false;
        waiting_.pop_front();
    }
    return true;
}

bool ReceiveRecord::AddLine(const std::string& formatted, int64_t startUtcMs, std::string& error) {
    error.clear();
    return Add({true, startUtcMs, formatted + "\n", {}}, error);
}

std::filesystem::path ReceiveRecord::WeekPlotFile(int64_t utcMs) const {
    return folder_ / (IsoWeek(utcMs) + "-path.png");
}

namespace {

// The rows of a day's path record, read by its header, into plot.
void AddRows(PathPlot& plot, const std::filesystem::path& file) {
    std::ifstream rows(file);
    std::string row;
    // A missing or empty file adds nothing, and rows that do not read are passed over.
    if (!std::getline(rows, row)) return;
    const PathRowReader reader(row);
    PathReading reading;
    while (std::getline(rows, row))
        if (reader.Read(row, reading)) plot.Add(reading);
}

}  // namespace

// Must run before the current minute's row is written, as Note does: the row is added to the
// pictures separately and would otherwise be counted twice. A failed last picture is reported but
// does not keep the new period from starting.
bool ReceiveRecord::StartPlots(int64_t utcMs, std::string& error) {
    bool ok = true;
    std::string failure;
    const int64_t day = Floor(utcMs, kDayMs);
    if (plot_.StartMs() != day) {
        if (plot_.StartMs() != INT64_MIN && !plot_.Empty() &&
            !plot_.Write(PlotFile(plot_.StartMs()).string(), failure))
            ok = false, error = failure;
        plot_.Start(utcMs);
        AddRows(plot_, PathFile(utcMs));
    }
    const int64_t week = IsoWeekStartMs(utcMs);
    if (week_.StartMs() != week) {
        if (week_.StartMs() != INT64_MIN && !week_.Empty() &&
            !week_.Write(WeekPlotFile(week_.StartMs()).string(), failure))
            ok = false, error = failure;
        week_.Start(utcMs);
        // From the first day of the week up to today: on a Wednesday three day files are read.
        for (int64_t d = week; d <= day; d += kDayMs) AddRows(week_, PathFile(d));
    }
    return ok;
}

bool ReceiveRecord::WritePlots(std::string& error) {
    bool ok = true;
    std::string failure;
    // A period not started or without rows makes no file. Each picture is tried whatever became of
    // the other, and error holds the later failure.
    if (plot_.StartMs() != INT64_MIN && !plot_.Empty() &&
        !plot_.Write(PlotFile(plot_.StartMs()).string(), failure))
        ok = false, error = failure;
    if (week_.StartMs() != INT64_MIN && !week_.Empty() &&
        !week_.Write(WeekPlotFile(week_.StartMs()).string(), failure))
        ok = false, error = failure;
    return ok;
}

bool ReceiveRecord::Note(const PathReading& now, std::string& error) {
    error.clear();
    const int64_t minute = Floor(now.utcMs, kMinuteMs);
    // The first call only sets the mark: at 13:28:20 it becomes 13:29:00, and the first call from
    // then on writes the 13:29 row. After a gap, a call at 13:33:05 writes 13:33 alone; the
    // minutes between get no row.
    if (nextRowMs_ == INT64_MIN) nextRowMs_ = minute + kMinuteMs;
    if (now.utcMs < nextRowMs_) return true;
    nextRowMs_ = minute + kMinuteMs;

    bool ok = StartPlots(minute, error);
    PathReading row = now;
    row.utcMs = minute;
    row.beaconSnrDb = beaconSnrDb_;
    // The figure now belongs to this row, which carries it along if it has to wait for the disk,
    // so the next row starts without one.
    beaconSnrDb_.reset();
    std::string failure;
    if (!Add({false, minute, {}, row}, failure)) {
        ok = false;
        error = failure;
    }
    plot_.Add(row);
    week_.Add(row);
    // Goes by the row's minute: 13:30 draws, 13:31 does not, and if no row falls on 13:30 the next
    // chance is 13:40.
    if (minute % kPlotEveryMs == 0 && !WritePlots(failure)) {
        ok = false;
        error = failure;
    }
    return ok;
}

bool ReceiveRecord::AddStack(const std::string& formatted, int64_t startUtcMs,
                             const port::Picture& picture, std::string& error) {
    error.clear();
    const std::string day = UtcDate(startUtcMs);
    // The text comes first, and when it is refused the picture is left as it was.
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
    // Kept before the file is tried, so the next row has the figure even if the pass list refuses
    // its line. Passes at -24 and -21.5 within a minute leave -21.5.
    beaconSnrDb_ = beaconSnrDb_ ? std::max(*beaconSnrDb_, snrDb) : snrDb;
    const std::string day = UtcDate(startUtcMs);
    return OpenDay(passes_, passesDay_, startUtcMs, folder_ / (day + "-expect.csv"), kExpectHeader,
                   error) &&
           passes_.Append(row + "\n", error);
}

bool ReceiveRecord::Finish(std::string& error) {
    error.clear();
    // Brings in the minutes since the last ten-minute drawing.
    return WritePlots(error);
}

}  // namespace tarnwic
