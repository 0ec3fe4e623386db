#include "station/text_lines.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace tarnwic {

TextLines::TextLines() {
    open_.text.reserve(kTextLineMost);
}

bool TextLines::Take(TextLine& line) {
    while (!open_.text.empty() && open_.text.back() == ' ') open_.text.pop_back();
    const bool any = !open_.text.empty();
    if (any) {
        line.startUtcMs = open_.startUtcMs;
        line.lastUtcMs = open_.lastUtcMs;
        line.text.assign(open_.text);
    }
    open_.text.clear();
    spaces_ = 0;
    return any;
}

bool TextLines::Add(const StampedCharacter& c, TextLine& line) {
    bool ended = false;
    if (!open_.text.empty() && c.utcMs - lastUtcMs_ > kLineGapMs) ended = Take(line);
    lastUtcMs_ = c.utcMs;
    const char ch = c.read.ch;
    if (ch == ' ') {
        if (open_.text.empty()) return ended;
        ++spaces_;
    } else {
        if (open_.text.empty()) open_.startUtcMs = c.utcMs;
        open_.lastUtcMs = c.utcMs;
        spaces_ = 0;
    }
    open_.text.push_back(ch);
    // At most one line ends per character: a gap leaves the character alone
    // in a new line, which neither rule below can end yet.
    if (!ended && (spaces_ >= kLineEndSpaces || open_.text.size() >= kTextLineMost))
        ended = Take(line);
    return ended;
}

bool TextLines::Finish(TextLine& line) {
    return Take(line);
}

PathReading ReadPath(const ReceivePipeline& pipeline, int64_t utcMs) {
    PathReading path;
    path.utcMs = utcMs;
    path.known = pipeline.Tracking();
    if (!path.known) return path;
    path.snrDb = pipeline.SnrDb();
    path.offsetHz = pipeline.matched().OffsetHz();
    path.clockPpm = pipeline.matched().ClockPpm();
    path.present = pipeline.SignalPresent();
    path.settled = pipeline.matched().SnrSettled();
    path.spreadHz = pipeline.matched().SpreadHz();
    return path;
}

void PathHistory::Add(const PathReading& reading) {
    readings_[count_ % kReadings] = reading;
    ++count_;
}

PathReading PathHistory::At(int64_t utcMs) const {
    if (count_ == 0) return {};
    const size_t kept = count_ < kReadings ? count_ : kReadings;
    // Oldest first; readings come in time order, so the first one late
    // enough is found by bisection.
    const auto nth = [&](size_t i) -> const PathReading& {
        return readings_[(count_ - kept + i) % kReadings];
    };
    size_t low = 0, high = kept;
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (nth(mid).utcMs < utcMs)
            low = mid + 1;
        else
            high = mid;
    }
    const size_t at = low < kept ? low : kept - 1;
    for (size_t i = at; i < kept; ++i)
        if (nth(i).settled) return nth(i);
    return nth(at);
}

namespace {

// 0 for -0.4: no "-0".
double Rounded(double v, double step) {
    const double r = std::round(v / step) * step;
    return r == 0 ? 0 : r;
}

}  // namespace

std::string FormatTextHead(int64_t startUtcMs, const PathReading& path) {
    std::string head = UtcTime(startUtcMs) + "Z  ";
    if (path.known) {
        char figures[48];
        std::snprintf(figures, sizeof figures, "%3.0f dB  %+3.0f Hz  ", Rounded(path.snrDb, 1),
                      Rounded(path.offsetHz, 1));
        head += figures;
    }
    return head;
}

std::string FormatTextLine(const TextLine& line, const PathReading& path) {
    return FormatTextHead(line.startUtcMs, path) + line.text;
}

bool TextLog::Add(const StampedCharacter& c) {
    if (!lines_.Add(c, line_)) return false;
    Format();
    return true;
}

bool TextLog::Finish() {
    if (!lines_.Finish(line_)) return false;
    Format();
    return true;
}

void TextLog::Format() {
    formatted_ = FormatTextLine(line_, history_.At(line_.lastUtcMs));
}

std::string TextLog::OpenHead() const {
    const TextLine& open = lines_.Open();
    return FormatTextHead(open.startUtcMs, history_.At(open.lastUtcMs));
}

std::string FormatPathRow(const PathReading& path, bool beaconColumn) {
    std::string row = UtcDate(path.utcMs) + "T" + UtcTime(path.utcMs) + "Z,";
    if (path.known) {
        char figures[64];
        std::snprintf(figures, sizeof figures, "%.1f,%+.1f,%+.1f,", Rounded(path.snrDb, 0.1),
                      Rounded(path.offsetHz, 0.1), Rounded(path.clockPpm, 0.1));
        row += figures;
    } else {
        row += ",,,";
    }
    row += path.present ? "yes," : "no,";
    if (path.known && path.spreadHz > 0) {
        char spread[16];
        std::snprintf(spread, sizeof spread, "%.1f", Rounded(path.spreadHz, 0.1));
        row += spread;
    }
    if (beaconColumn) {
        row += ',';
        if (path.beaconSnrDb) {
            char figure[24];
            std::snprintf(figure, sizeof figure, "%.1f", Rounded(*path.beaconSnrDb, 0.1));
            row += figure;
        }
    }
    return row;
}

namespace {

bool ParseNumber(std::string_view field, double& value) {
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc{} && end == field.data() + field.size();
}

}  // namespace

bool ParsePathRow(std::string_view row, PathReading& path) {
    // Five fields from an older build, six with the spread, seven with the
    // expected beacon's column too.
    std::string_view fields[7];
    size_t n = 0;
    while (n < 7) {
        const size_t comma = row.find(',');
        fields[n++] = row.substr(0, comma);
        if (comma == std::string_view::npos) break;
        row.remove_prefix(comma + 1);
        if (n == 7) return false;  // more fields than a row has
    }
    if (n < 5) return false;
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const std::string stamp(fields[0]);
    if (std::sscanf(stamp.c_str(), "%4d-%2u-%2uT%2u:%2u:%2uZ", &year, &month, &day, &hour, &minute,
                    &second) != 6)
        return false;
    const std::chrono::sys_days date{std::chrono::year{year} / std::chrono::month{month} /
                                     std::chrono::day{day}};
    path = PathReading{};
    path.utcMs = date.time_since_epoch().count() * int64_t{86400000} +
                 (hour * 3600 + minute * 60 + second) * int64_t{1000};
    path.present = fields[4] == "yes";
    double beacon = 0;
    if (n == 7 && ParseNumber(fields[6], beacon)) path.beaconSnrDb = beacon;
    if (fields[1].empty()) return fields[2].empty() && fields[3].empty() && fields[5].empty();
    path.known = ParseNumber(fields[1], path.snrDb) && ParseNumber(fields[2], path.offsetHz) &&
                 ParseNumber(fields[3], path.clockPpm);
    if (path.known && !fields[5].empty())
        path.known = ParseNumber(fields[5], path.spreadHz) && path.spreadHz >= 0;
    return path.known;
}

}  // namespace tarnwic
