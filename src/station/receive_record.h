// What a receiving station keeps, beside the page log and day by day in UTC,
// of what it read and of the path (in the "received" folder):
// - YYYY-MM-DD.txt: every text line as read (FormatTextLine), in the day its
//   first character arrived;
// - YYYY-MM-DD.csv: the path record, a header row, then a row a minute
//   (FormatPathRow);
// - YYYY-MM-DD-path.png: the day's path record as a picture (PathPlot),
//   drawn again every ten minutes, at the change of day and at the end;
// - YYYY-Www-path.png: the same of the ISO week, from the week's day files.
// below a single pass, when asked for:
// - YYYY-MM-DD-stack.txt: a beacon's stacked text, a line a repeat
//   (FormatStackLine), and YYYY-MM-DD-stack-hell.png the newest stack;
// - YYYY-MM-DD-expect.csv: each pass of the expected beacon found
//   (FormatExpectRow), and its SNR in the path record's beacon column.
// The text and the path record grow by whole lines, each flushed to the disk
// as it is added (media::AppendFile); the picture is written beside its
// name and renamed over it. A day's files left by an earlier run are carried
// on, the picture from the rows already in the path record; a path record
// begun with fewer columns is rewritten once with the present header, its
// rows as they were and the new columns empty.
//
// A line or a row the disk does not take (a full disk) is kept, up to
// kWaitingMost of them (the oldest dropped beyond), and written in order
// before anything else once the disk takes them again: at the next line or
// the next minute's row.
//
// Work per call is bounded: a row a minute, a picture every ten minutes.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

#include "media/append_file.h"
#include "port/picture.h"
#include "station/path_plot.h"
#include "station/path_row.h"
#include "station/text_lines.h"

namespace tarnwic {

class ReceiveRecord {
  public:
    // Two weeks of rows, or some thousands of lines, held for a full disk.
    static constexpr size_t kWaitingMost = 20000;

    explicit ReceiveRecord(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Adds a line, formatted, to the text file of the day that holds
    // startUtcMs. False, with error set, when the file did not take it (or
    // what waited before it): it then waits, and is written later.
    bool AddLine(const std::string& formatted, int64_t startUtcMs, std::string& error);
    // The path as it stands now: at the first call in each new minute, its
    // row (stamped with the minute's start) and, every ten minutes, the
    // picture. False, with error set, when a file did not take it; the
    // picture still shows the minute.
    bool Note(const PathReading& now, std::string& error);
    // Whether Note at utcMs writes a row.
    bool RowDue(int64_t utcMs) const { return nextRowMs_ != INT64_MIN && utcMs >= nextRowMs_; }
    // Draws the day's picture now (at the end of a run).
    bool Finish(std::string& error);

    // Lines and rows waiting for the disk, and those dropped for want of room.
    size_t Waiting() const { return waiting_.size(); }
    uint64_t Dropped() const { return dropped_; }
    // Below a single pass: the path record gets the beacon column (before
    // its first row), and each pass found goes into the next row.
    void KeepBeaconColumn() { beaconColumn_ = true; }
    bool AddStack(const std::string& formatted, int64_t startUtcMs, const port::Picture& picture,
                  std::string& error);
    bool AddPass(const std::string& row, int64_t startUtcMs, double snrDb, std::string& error);

    std::filesystem::path TextFile(int64_t utcMs) const;
    std::filesystem::path PathFile(int64_t utcMs) const;
    std::filesystem::path PlotFile(int64_t utcMs) const;
    std::filesystem::path WeekPlotFile(int64_t utcMs) const;

  private:
    struct Addition {
        bool text;  // a text line; else a path record row
        int64_t utcMs;
        std::string line;  // a text line, with its newline
        PathReading row;   // a row, formatted as its file has its columns
    };
    // Keeps addition and writes everything waiting, in order, until the
    // disk refuses one.
    bool Add(Addition addition, std::string& error);
    bool Write(const Addition& addition, std::string& error);
    // The file of the day open in file, opened (made with header) when it
    // is another day's or none.
    bool OpenDay(media::AppendFile& file, int64_t& openDay, int64_t utcMs,
                 const std::filesystem::path& path, std::string_view header, std::string& error);
    // Starts the pictures of the day and of the week that hold utcMs from
    // their path records, where the period is another than the one drawn;
    // the period before gets its last picture. False, with error set, when
    // that did not take.
    bool StartPlots(int64_t utcMs, std::string& error);
    // Draws both pictures.
    bool WritePlots(std::string& error);

    std::filesystem::path folder_;
    media::AppendFile text_;
    media::AppendFile rows_;
    int64_t textDay_ = INT64_MIN;
    int64_t rowsDay_ = INT64_MIN;
    PathPlot plot_{1};
    PathPlot week_{7};
    int64_t nextRowMs_ = INT64_MIN;
    std::deque<Addition> waiting_;
    uint64_t dropped_ = 0;
    bool beaconColumn_ = false;
    bool rowsBeacon_ = false;            // the open path record has the beacon column
    std::optional<double> beaconSnrDb_;  // the strongest pass since the last row
    media::AppendFile stack_, passes_;
    int64_t stackDay_ = INT64_MIN, passesDay_ = INT64_MIN;
};

}  // namespace tarnwic
