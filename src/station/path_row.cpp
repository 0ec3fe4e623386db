/*
 * Writes path readings as comma-separated rows and reads them back, both driven by one table,
 * kColumns, which pairs a column's name with its writer and its reader. PathRecordHeader and
 * FormatPathRow walk the table in order, so header and rows agree only when given the same
 * beaconColumn. PathRowReader maps the names in a given header to table entries, so a file with
 * another column order can be read, while ParsePathRow tries the table's own layouts. Figures that
 * are not known are empty fields.
 */
#include "station/path_row.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace tarnwic {
namespace {

// 0 for -0.04: no "-0.0".
double Rounded(double v, double step) {
    const double r = std::round(v / step) * step;
    return r == 0 ? 0 : r;
}

// Rounding comes before printing, so -0.04 with the form "%+.1f" comes out as "+0.0".
void AddFigure(std::string& row, const char* form, double v) {
    char text[32];
    std::snprintf(text, sizeof text, form, Rounded(v, 0.1));
    row += text;
}

bool ParseNumber(std::string_view field, double& value) {
    // from_chars takes no leading plus, which the "%+.1f" columns write. The whole field must be a
    // number: "12x" and an empty field fail.
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc{} && end == field.data() + field.size();
}

bool ParseStamp(std::string_view field, PathReading& path) {
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // sscanf needs a terminated string, and a view into a row has no terminator of its own.
    const std::string stamp(field);
    if (std::sscanf(stamp.c_str(), "%4d-%2u-%2uT%2u:%2u:%2uZ", &year, &month, &day, &hour, &minute,
                    &second) != 6)
        return false;
    const std::chrono::sys_days date{std::chrono::year{year} / std::chrono::month{month} /
                                     std::chrono::day{day}};
    // 1970-01-02T00:01:00Z gives 1 x 86400000 + 60 x 1000 = 86460000.
    path.utcMs = date.time_since_epoch().count() * int64_t{86400000} +
                 (hour * 3600 + minute * 60 + second) * int64_t{1000};
    return true;
}

// A path figure: empty exactly where the figures are not known.
bool ParsePathFigure(std::string_view field, PathReading& path, double& value) {
    // Once the SNR has been read, known is true, so an empty offset is refused.
    if (field.empty()) return !path.known;
    if (!ParseNumber(field, value)) return false;
    path.known = true;
    return true;
}

// Indexed by the value of InputState when writing and searched for it when reading, so the order
// here must match the enum.
constexpr const char* kInputNames[] = {"", "ok", "lost", "silent"};

struct Column {
    const char* name;
    void (*format)(const PathReading&, std::string&);
    bool (*parse)(std::string_view, PathReading&);
    bool beacon = false;  // only while the expected beacon is sought
};

// The columns, in the order of the file. New columns go at the end (a file
// of an older build is carried on by its header, whatever its order).
const Column kColumns[] = {
    {"utc",
     [](const PathReading& p, std::string& row) {
         row += UtcDate(p.utcMs) + "T" + UtcTime(p.utcMs) + "Z";
     },
     ParseStamp},
    {"snr_db_2500hz",
     [](const PathReading& p, std::string& row) {
         if (p.known) AddFigure(row, "%.1f", p.snrDb);
     },
     [](std::string_view f, PathReading& p) { return ParsePathFigure(f, p, p.snrDb); }},
    {"offset_hz",
     [](const PathReading& p, std::string& row) {
         if (p.known) AddFigure(row, "%+.1f", p.offsetHz);
     },
     [](std::string_view f, PathReading& p) { return ParsePathFigure(f, p, p.offsetHz); }},
    // Empty, the path's figures known, until the clock has been averaged
    // over enough (TextChain::ClockKnown).
    {"clock_ppm",
     [](const PathReading& p, std::string& row) {
         if (p.known && p.clockKnown) AddFigure(row, "%+.1f", p.clockPpm);
     },
     [](std::string_view f, PathReading& p) {
         p.clockKnown = !f.empty();
         // A clock figure without the path's figures is refused, which works because Read parses
         // the SNR first.
         return f.empty() || (p.known && ParseNumber(f, p.clockPpm));
     }},
    {"signal_present",
     [](const PathReading& p, std::string& row) { row += p.present ? "yes" : "no"; },
     [](std::string_view f, PathReading& p) {
         p.present = f == "yes";
         return f == "yes" || f == "no";
     }},
    {"spread_hz",
     [](const PathReading& p, std::string& row) {
         if (p.known && p.spreadHz > 0) AddFigure(row, "%.1f", p.spreadHz);
     },
     // Only with the path's figures, and never negative.
     [](std::string_view f, PathReading& p) {
         return f.empty() || (p.known && ParseNumber(f, p.spreadHz) && p.spreadHz >= 0);
     }},
    {"input",
     [](const PathReading& p, std::string& row) { row += kInputNames[static_cast<int>(p.input)]; },
     [](std::string_view f, PathReading& p) {
         for (int i = 0; i < 4; ++i)
             if (f == kInputNames[i]) {
                 p.input = static_cast<InputState>(i);
                 return true;
             }
         return false;
     }},
    {"input_dbfs",
     [](const PathReading& p, std::string& row) {
         if (std::isfinite(p.inputDbfs)) AddFigure(row, "%.1f", p.inputDbfs);
     },
     [](std::string_view f, PathReading& p) { return f.empty() || ParseNumber(f, p.inputDbfs); }},
    {"beacon_snr_db",
     [](const PathReading& p, std::string& row) {
         if (p.beaconSnrDb) AddFigure(row, "%.1f", *p.beaconSnrDb);
     },
     [](std::string_view f, PathReading& p) {
         // Parsed aside, so that only a good number sets beaconSnrDb; an empty field leaves it
         // unset.
         double v = 0;
         if (f.empty()) return true;
         if (!ParseNumber(f, v)) return false;
         p.beaconSnrDb = v;
         return true;
     },
     true},
};
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));

std::vector<std::string_view> Fields(std::string_view row) {
    // Empty fields count: "a,,b" gives three and an empty row gives one. The views point into the
    // row's text, which must outlive them.
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t comma = row.find(',');
        fields.push_back(row.substr(0, comma));
        if (comma == std::string_view::npos) return fields;
        row.remove_prefix(comma + 1);
    }
}

}  // namespace

const std::string& PathRecordHeader(bool beaconColumn) {
    static const auto header = [](bool beacon) {
        std::string h;
        for (const Column& c : kColumns) {
            if (c.beacon && !beacon) continue;
            if (!h.empty()) h += ',';
            h += c.name;
        }
        return h;
    };
    static const std::string without = header(false), with = header(true);
    return beaconColumn ? with : without;
}

std::string FormatPathRow(const PathReading& path, bool beaconColumn) {
    std::string row;
    for (const Column& c : kColumns) {
        if (c.beacon && !beaconColumn) continue;
        // The comma goes by position, since a field before it may be empty: a lost input with no
        // figures and no level gives the stamp and then ",,,,no,,lost,".
        if (&c != kColumns) row += ',';
        c.format(path, row);
    }
    return row;
}

PathRowReader::PathRowReader() : PathRowReader(PathRecordHeader()) {}

PathRowReader::PathRowReader(std::string_view header) {
    if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
    for (const std::string_view name : Fields(header)) {
        int found = -1;
        for (int i = 0; i < kColumnCount; ++i)
            if (name == kColumns[i].name) found = i;
        // An unknown name is kept as -1, so the columns after it hold their positions and Read
        // skips its fields.
        columns_.push_back(found);
        // Entry 0 is utc, and a header without it leaves the reader invalid. Read relies in the
        // same way on entry 1 being the SNR, so these two must stay first in kColumns.
        if (found == 0) valid_ = true;
    }
}

bool PathRowReader::Read(std::string_view row, PathReading& path) const {
    if (!valid_) return false;
    const std::vector<std::string_view> fields = Fields(row);
    if (fields.size() != columns_.size()) return false;
    // Nothing of an earlier reading survives, and columns the header lacks keep their defaults. A
    // failure further on leaves path partly filled.
    path = PathReading{};
    // The SNR column first says whether the path's figures are known.
    for (size_t i = 0; i < fields.size(); ++i)
        if (columns_[i] == 1 && !kColumns[1].parse(fields[i], path)) return false;
    // A header may put clock_ppm before the SNR; in a single pass its number would be refused,
    // known being still false.
    for (size_t i = 0; i < fields.size(); ++i)
        if (columns_[i] >= 0 && columns_[i] != 1 && !kColumns[columns_[i]].parse(fields[i], path))
            return false;
    return true;
}

// The layouts have 8 and 9 fields, so the count check in Read lets at most one of the two readers
// take a row.
bool ParsePathRow(std::string_view row, PathReading& path) {
    static const PathRowReader without;
    static const PathRowReader with(PathRecordHeader(true));
    return without.Read(row, path) || with.Read(row, path);
}

}  // namespace tarnwic
