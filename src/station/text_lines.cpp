#include "station/text_lines.h"

#include <cmath>
#include <cstdio>

#include "rx/matched/spread_meter.h"

namespace tarnwic {

TextLines::TextLines() {
    open_.reserve(kTextLineMost + 1);
    text_.reserve(kTextLineMost + 1);
}

void TextLines::Push(const StampedCharacter& c) {
    open_.push_back(c);
    text_.push_back(c.read.ch);
}

bool TextLines::Make(size_t first, size_t last, TextLine& line, bool tested) const {
    const auto kept = [this](size_t i) {
        return open_[i].read.ch != ' ' && open_[i].SignalHeard();
    };
    while (first < last && !kept(first)) ++first;
    while (last > first && !kept(last - 1)) --last;
    if (first == last) return false;
    TextLine made;
    made.startUtcMs = open_[first].utcMs;
    made.lastUtcMs = open_[last - 1].utcMs;
    for (size_t i = first; i < last; ++i) {
        made.text.push_back(open_[i].read.ch);
        made.signal.Add(open_[i]);
    }
    if (tested && !made.signal.morse && !made.signal.sure && made.signal.Z() < kLineZ) return false;
    // A text keys both tones: letters read from a station's idle white
    // columns (the space tone alone) and the noise are no line.
    if (tested && !made.signal.morse && made.signal.Measured() &&
        made.signal.WeakerToneZ() < kLineToneZ)
        return false;
    // A signal with nothing read in it (a station's idle columns, a tone
    // the reader made nothing of) is no line either.
    if (tested && made.text.find_first_not_of(" _") == std::string::npos) return false;
    line = std::move(made);
    return true;
}

TextLine TextLines::Open() const {
    TextLine line;
    Make(0, open_.size(), line, false);
    return line;
}

bool TextLines::Take(TextLine& line) {
    const bool any = Make(0, open_.size(), line);
    open_.clear();
    text_.clear();
    spaces_ = weak_ = 0;
    return any;
}

bool TextLines::Break(TextLine& line) {
    size_t gap = open_.size();
    while (gap > 0 && open_[gap - 1].read.ch != ' ') --gap;
    // The line up to the space, the next from after it; a word the length
    // of a line is cut.
    const size_t end = gap > 0 ? gap - 1 : kTextLineMost;
    const size_t next = gap > 0 ? gap : kTextLineMost;
    const bool any = Make(0, end, line);
    open_.erase(open_.begin(), open_.begin() + static_cast<std::ptrdiff_t>(next));
    text_.erase(0, next);
    // What is carried holds no space; its weak characters since the last
    // heard one are still counted.
    spaces_ = 0;
    weak_ = 0;
    for (const StampedCharacter& c : open_) weak_ = c.SignalHeard() ? 0 : weak_ + 1;
    return any;
}

bool TextLines::Add(const StampedCharacter& c, TextLine& line) {
    bool ended = false;
    if (!open_.empty() && (c.newStream || c.utcMs - lastUtcMs_ > kLineGapMs)) ended = Take(line);
    lastUtcMs_ = c.utcMs;
    if (c.read.ch == ' ') {
        if (open_.empty()) return ended;
        ++spaces_;
    } else if (!c.SignalHeard()) {
        if (open_.empty()) return ended;  // a line begins with a signal heard
        spaces_ = 0;
        ++weak_;
    } else {
        spaces_ = weak_ = 0;
    }
    Push(c);
    // At most one line ends per character: a new stream leaves the
    // character alone in a new line, which no rule below can end yet.
    if (ended) return true;
    if (spaces_ >= kLineEndSpaces || weak_ >= kWeakRun) return Take(line);
    if (open_.size() > kTextLineMost) return Break(line);
    return false;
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
    path.clockKnown = pipeline.ClockKnown();
    path.clockPpm = pipeline.ClockPpm();
    path.present = pipeline.SignalPresent();
    path.settled = pipeline.matched().SnrSettled();
    path.spreadHz = pipeline.matched().SpreadHz();
    return path;
}

void PathHistory::Add(const PathReading& reading) {
    // A ring: once 1024 readings are held, the next one overwrites the oldest. Readings must
    // arrive in time order, as At searches by bisection.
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
    // Negative zero compares equal to 0 and is replaced by plain 0. With a step of 0.1, -0.04 thus
    // prints as "+0.0" and not "-0.0".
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
    // The offset the receiver followed as the character arrived (its loop
    // holds it better than any one element's measurement tells it), and its
    // SNR and spread then.
    StampedCharacter followed = c;
    const PathReading then = history_.At(c.utcMs);
    if (then.known) {
        // Before the receiver followed a pair its loop roamed elsewhere: a
        // character it measured again along the pair keeps the offset its
        // elements were measured at.
        if (then.present || c.elements == 0) followed.offsetHz = static_cast<float>(then.offsetHz);
        followed.pathSnrDb = static_cast<float>(then.snrDb);
        // Wide enough that an element's measure misses much of the signal.
        followed.spreadPath = then.spreadHz >= SpreadMeter::kWideLagsHz;
    }
    if (!lines_.Add(followed, line_)) return false;
    Format();
    return true;
}

bool TextLog::Finish() {
    if (!lines_.Finish(line_)) return false;
    Format();
    return true;
}

namespace {

// The path as the line's last character arrived, with the line's own
// figures where its characters were measured.
PathReading HeadPath(const TextLine& line, const PathHistory& history) {
    PathReading path = history.At(line.lastUtcMs);
    if (path.known && line.signal.Measured()) {
        path.snrDb = line.signal.SnrDb();
        path.offsetHz = line.signal.OffsetHz();
    }
    return path;
}

}  // namespace

void TextLog::Format() {
    formatted_ = FormatTextLine(line_, LineFigures());
}

PathReading TextLog::LineFigures() const {
    return HeadPath(line_, history_);
}

std::string TextLog::OpenHead() const {
    const TextLine open = lines_.Open();
    return FormatTextHead(open.startUtcMs, HeadPath(open, history_));
}

}  // namespace tarnwic
