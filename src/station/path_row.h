// The path record's rows (received/YYYY-MM-DD.csv): a header row naming the
// columns, then a row a minute. The columns are listed in one table
// (path_row.cpp), each with its form and how it is read back: a column is
// added there alone, after the others, and a file begun with fewer columns
// is read by its own header (PathRowReader) and carried on in the new form
// (ReceiveRecord).
//
// "2025-01-01T13:28:00Z,-21.3,+37.2,+12.5,yes,8.4,ok,-31.4": the minute, the
// SNR in 2500 Hz, the offset, the clock, whether a signal was present, the
// path's Doppler spread (empty until measured), how the input was (ok, lost,
// silent) and its level in dBFS. Unknown figures are
// empty: a minute the input was lost or silent has no path figures, and a
// minute the listener did not run has no row at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "station/text_lines.h"

namespace tarnwic {

// The header row of the present columns; with beaconColumn (while the
// expected beacon is sought) one more, beacon_snr_db, last: the strongest
// pass found since the row before, empty where none was.
const std::string& PathRecordHeader(bool beaconColumn = false);
std::string FormatPathRow(const PathReading& path, bool beaconColumn = false);

// Reads the rows of a file by its header: the columns it names that this
// build knows, in the order it has them; the others are left at their
// defaults.
class PathRowReader {
  public:
    // The present columns.
    PathRowReader();
    explicit PathRowReader(std::string_view header);
    // Whether the header was of a path record (it names the utc column).
    bool Valid() const { return valid_; }
    // Reads one row; false for a header, a row with another number of
    // fields, or a figure that does not read.
    bool Read(std::string_view row, PathReading& path) const;

  private:
    std::vector<int> columns_;  // each field's column in the table; -1: unknown
    bool valid_ = false;
};

// Reads a row of the present columns, with the beacon column or without.
bool ParsePathRow(std::string_view row, PathReading& path);

}  // namespace tarnwic
