// What a receiving station keeps, beside the page log and day by day in UTC,
// of what it read and of the path (in the "received" folder):
// - YYYY-MM-DD.txt: every text line as read (FormatTextLine), in the day its
//   first character arrived;
// - YYYY-MM-DD.csv: the path record, a header row, then a row a minute
//   (FormatPathRow);
// - YYYY-MM-DD-path.png: the day's path record as a picture (PathPlot),
//   drawn again every ten minutes, at the change of day and at the end;
// below a single pass, when asked for:
// - YYYY-MM-DD-stack.txt: a beacon's stacked text, a line a repeat
//   (FormatStackLine), and YYYY-MM-DD-stack-hell.png the newest stack;
// - YYYY-MM-DD-expect.csv: each pass of the expected beacon found
//   (FormatExpectRow), and its SNR in the path record's beacon column.
// The text and the path record grow by whole lines, each flushed to the disk
// as it is added (media::AppendFile); the picture is written beside its
// name and renamed over it. A day's files left by an earlier run are carried
// on, the picture from the rows already in the path record.
//
// Work per call is bounded: a row a minute, a picture every ten minutes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "media/append_file.h"
#include "port/picture.h"
#include "station/path_plot.h"
#include "station/text_lines.h"

namespace tarnwic {

class ReceiveRecord {
  public:
    explicit ReceiveRecord(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Adds a line, formatted, to the text file of the day that holds
    // startUtcMs. False, with error set, when the file did not take it.
    bool AddLine(const std::string& formatted, int64_t startUtcMs, std::string& error);
    // The path as it stands now: at the first call in each new minute, its
    // row (stamped with the minute's start) and, every ten minutes, the
    // picture. False, with error set, when a file did not take it; the
    // picture still shows the minute.
    bool Note(const PathReading& now, std::string& error);
    // Draws the day's picture now (at the end of a run).
    bool Finish(std::string& error);

    // Below a single pass: the path record gets the beacon column (before
    // its first row), and each pass found goes into the next row.
    void KeepBeaconColumn() { beaconColumn_ = true; }
    bool AddStack(const std::string& formatted, int64_t startUtcMs, const port::Picture& picture,
                  std::string& error);
    bool AddPass(const std::string& row, int64_t startUtcMs, double snrDb, std::string& error);

    std::filesystem::path TextFile(int64_t utcMs) const;
    std::filesystem::path PathFile(int64_t utcMs) const;
    std::filesystem::path PlotFile(int64_t utcMs) const;

  private:
    // The file of the day open in file, opened (made with header) when it
    // is another day's or none.
    bool OpenDay(media::AppendFile& file, int64_t& openDay, int64_t utcMs,
                 const std::filesystem::path& path, std::string_view header, std::string& error);
    // Starts the picture of the day that holds utcMs from its path record.
    void StartPlot(int64_t utcMs);

    std::filesystem::path folder_;
    media::AppendFile text_;
    media::AppendFile rows_;
    int64_t textDay_ = INT64_MIN;
    int64_t rowsDay_ = INT64_MIN;
    PathPlot plot_;
    int64_t nextRowMs_ = INT64_MIN;
    bool beaconColumn_ = false;
    std::optional<double> beaconSnrDb_;  // the strongest pass since the last row
    media::AppendFile stack_, passes_;
    int64_t stackDay_ = INT64_MIN, passesDay_ = INT64_MIN;
};

}  // namespace tarnwic
