#include "station/text_lines.h"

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

}  // namespace tarnwic
