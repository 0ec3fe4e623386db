/*
 * Turns minute-by-minute path readings into a picture of one UTC day or one ISO week. Start fixes
 * the period and clears the minute slots, and until then Add drops what it is given. Add files
 * each reading under its minute, Draw lays the slots out as three panels, a strip for input
 * trouble and a time axis, and Write draws afresh and saves the result as PNG. Drawing changes no
 * slot, so a period can be written again as readings come in.
 */
#include "station/path_plot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "media/png_page.h"
#include "station/received_page.h"

namespace tarnwic {
namespace {

constexpr int64_t kDayMs = 86400000;
constexpr int kDayMinutes = 1440;
constexpr int kScale = 2;  // font pixels drawn 2 x 2: 10 pixels tall
constexpr int kLeft = 60;  // the plot area
// At 720 pixels an hour of the day's picture is exactly 30 wide, and the right edge, 60 + 720 =
// 780, stays inside the picture's 800.
constexpr int kAreaWidth = 720;
constexpr uint32_t kGrid = 0xDDDDDD;
constexpr uint32_t kAbsent = 0xA0A0A0;
// Colours as the picture holds them, 0xBBGGRR: red and amber.
constexpr uint32_t kLost = 0x3030D0;
constexpr uint32_t kSilent = 0x00A0E0;

// Rounds towards minus infinity, where plain division rounds towards zero: -1 ms falls in day -1,
// not day 0. step must be positive.
int64_t FloorDiv(int64_t v, int64_t step) {
    return v >= 0 ? v / step : (v - step + 1) / step;
}

// A panel: its area and the range of values it shows.
struct Panel {
    int top;
    int height;
    double low;
    double high;
    double gridStep;
    double labelStep;
    // The row of v, with high at the top and values outside the range held at the nearer edge. In
    // kSnr, -10 dB is halfway: 0.5 x 159 rounds to 80, so row 24 + 159 - 80 = 103. high must
    // differ from low, which is the divisor.
    int Y(double v) const {
        const double f = (std::clamp(v, low, high) - low) / (high - low);
        return top + height - 1 - static_cast<int>(std::lround(f * (height - 1)));
    }
};

constexpr Panel kSnr{24, 160, -35, 15, 5, 10};
// These tops leave room for the headings Draw puts between panels: the SNR area ends at row 183,
// the next heading takes rows 192 to 201, and the offset area starts at 210. A panel made taller
// needs the tops below it moved.
constexpr int kOffsetTop = 210;
constexpr int kClockTop = 356;
constexpr int kInputTop = 444;
constexpr int kHoursTop = 456;

// A panel symmetric about 0 wide enough for the largest value heard: the
// least of the steps that holds it.
Panel ScaledPanel(int top, int height, double largest) {
    struct Step {
        double bound, grid, label;
    };
    constexpr Step kSteps[] = {
        {50, 10, 25}, {100, 20, 50}, {200, 50, 100}, {400, 100, 200}, {1000, 250, 500}};
    // A largest value of 70 passes over 50 and takes 100: the panel runs from -100 to 100 with a
    // grid line each 20 and a label each 50. Above 1000 the last step serves, and Y holds the
    // marks at the edge.
    for (const Step& s : kSteps)
        if (largest <= s.bound) return {top, height, -s.bound, s.bound, s.grid, s.label};
    const Step& s = kSteps[std::size(kSteps) - 1];
    return {top, height, -s.bound, s.bound, s.grid, s.label};
}

void FillRect(port::Picture& out, int left, int top, int width, int height, uint32_t colour) {
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) out.SetPixel(x, y, colour);
}

void DrawFrame(port::Picture& out, int top, int height) {
    FillRect(out, kLeft - 1, top - 1, kAreaWidth + 2, 1, port::Picture::kBlack);
    FillRect(out, kLeft - 1, top + height, kAreaWidth + 2, 1, port::Picture::kBlack);
    FillRect(out, kLeft - 1, top - 1, 1, height + 2, port::Picture::kBlack);
    FillRect(out, kLeft + kAreaWidth, top - 1, 1, height + 2, port::Picture::kBlack);
}

// divisions: the hour (or day) lines across the area; major every majorEvery.
void DrawPanel(port::Picture& out, const Panel& p, int divisions, int majorEvery) {
    // The grid, the hour lines, then the frame over them.
    for (double v = p.low; v <= p.high; v += p.gridStep)
        FillRect(out, kLeft, p.Y(v), kAreaWidth, 1, kGrid);
    // Multiplying before dividing keeps rounding from adding up: a week's lines fall at 0, 102,
    // 205 and so on to 720. That last one lands on the frame's right column and is drawn over.
    for (int i = 0; i <= divisions; ++i)
        FillRect(out, kLeft + i * kAreaWidth / divisions, p.top, 1, p.height,
                 i % majorEvery == 0 ? 0xBBBBBB : kGrid);
    DrawFrame(out, p.top, p.height);
    // Values along the left, each with its tick.
    for (double v = p.low; v <= p.high; v += p.labelStep) {
        char text[16];
        std::snprintf(text, sizeof text, "%+.0f", v);
        // The form would print zero as "+0". The exact comparison holds because the bounds and
        // steps are whole numbers.
        const std::string label = v == 0 ? "0" : text;
        const int y = p.Y(v);
        FillRect(out, kLeft - 5, y, 4, 1, port::Picture::kBlack);
        DrawHellText(out, kLeft - 8 - HellTextWidth(label, kScale), y - 5, label, kScale,
                     port::Picture::kBlack);
    }
}

void Label(port::Picture& out, int y, const std::string& text) {
    DrawHellText(out, kLeft, y, text, kScale, port::Picture::kBlack);
}

// Along the bottom: every third hour, or each day's date.
void DrawTimeAxis(port::Picture& out, int64_t startMs, bool week, int divisions) {
    for (int i = 0; i < divisions; i += week ? 1 : 3) {
        char text[16];
        if (week)
            std::snprintf(text, sizeof text, "%s", UtcDate(startMs + i * kDayMs).substr(5).c_str());
        else
            std::snprintf(text, sizeof text, "%02d", i);
        const int x = kLeft + i * kAreaWidth / divisions;
        FillRect(out, x, kInputTop + 6, 1, 4, port::Picture::kBlack);
        const int textX = week ? x + kAreaWidth / divisions / 2 - HellTextWidth(text, kScale) / 2
                               : x - HellTextWidth(text, kScale) / 2;
        DrawHellText(out, textX, kHoursTop + 4, text, kScale, port::Picture::kBlack);
    }
    // The hour loop ends at 21, which leaves the right end free for this word, set flush with the
    // area's edge.
    if (!week)  // "UTC" stands at 24
        DrawHellText(out, kLeft + kAreaWidth - HellTextWidth("UTC", kScale), kHoursTop + 4, "UTC",
                     kScale, port::Picture::kBlack);
}

}  // namespace

std::string IsoWeek(int64_t utcMs) {
    using namespace std::chrono;
    const int64_t day = FloorDiv(utcMs, kDayMs);
    // The second + 7 and % 7 bring a negative remainder back into 0 to 6 for days before 1970.
    const int64_t weekday = ((day + 3) % 7 + 7) % 7;  // Monday 0; 1970-01-01 was a Thursday
    // A week belongs to the year of its Thursday. Monday 2024-12-30 has its Thursday on
    // 2025-01-02, one day after new year, so 1 / 7 + 1 gives 2025-W01.
    const sys_days thursday{days{day - weekday + 3}};
    const year_month_day ymd{thursday};
    const sys_days newYear{ymd.year() / January / 1};
    const int week = static_cast<int>((thursday - newYear).count() / 7 + 1);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-W%02d", static_cast<int>(ymd.year()), week);
    return text;
}

int64_t IsoWeekStartMs(int64_t utcMs) {
    const int64_t day = FloorDiv(utcMs, kDayMs);
    return (day - ((day + 3) % 7 + 7) % 7) * kDayMs;
}

PathPlot::PathPlot(int days) : days_(days), minutes_(static_cast<size_t>(days * kDayMinutes)) {}

void PathPlot::Start(int64_t utcMs) {
    startMs_ = days_ == 7 ? IsoWeekStartMs(utcMs) : FloorDiv(utcMs, kDayMs) * kDayMs;
    count_ = 0;
    std::fill(minutes_.begin(), minutes_.end(), Minute{});
}

void PathPlot::Add(const PathReading& reading) {
    const bool input = reading.input == InputState::Lost || reading.input == InputState::Silent;
    // The test for a period not started must come before the subtraction below, which can overflow
    // with INT64_MIN.
    if ((!reading.known && !input) || startMs_ == INT64_MIN) return;
    const int64_t into = reading.utcMs - startMs_;
    if (into < 0 || into >= days_ * kDayMs) return;
    Minute& m = minutes_[static_cast<size_t>(into / 60000)];
    // count_ is the number of slots filled: a second reading for the same minute replaces the
    // first and is not counted again.
    if (m.state == 0 && m.input == InputState::Unknown) ++count_;
    m.input = reading.input;
    // Without known figures the state is 0, so the minute shows only in the input strip, whatever
    // numbers are stored with it.
    m.state = reading.known ? (reading.present ? 2 : 1) : 0;
    m.snrDb = static_cast<float>(reading.snrDb);
    m.offsetHz = static_cast<float>(reading.offsetHz);
    m.clockPpm = static_cast<float>(reading.clockPpm);
}

void PathPlot::Draw(port::Picture& out) const {
    FillRect(out, 0, 0, out.Width(), out.Height(), port::Picture::kWhite);
    // The panels fit what was heard: the minutes with a signal, or every
    // minute with figures where none had one.
    const bool heard =
        std::any_of(minutes_.begin(), minutes_.end(), [](const Minute& m) { return m.state == 2; });
    // Both stay 0 when no minute has figures, and ScaledPanel then gives its narrowest range, 50
    // either way.
    double offsetMost = 0, clockMost = 0;
    for (const Minute& m : minutes_)
        if (m.state == 2 || (!heard && m.state == 1)) {
            offsetMost = std::max(offsetMost, std::abs(static_cast<double>(m.offsetHz)));
            clockMost = std::max(clockMost, std::abs(static_cast<double>(m.clockPpm)));
        }
    const Panel offset = ScaledPanel(kOffsetTop, 120, offsetMost);
    const Panel clock = ScaledPanel(kClockTop, 80, clockMost);

    const bool week = days_ == 7;
    const std::string period = startMs_ == INT64_MIN ? std::string()
                               : week                ? IsoWeek(startMs_)
                                                     : UtcDate(startMs_);
    Label(out, 6, period + "  SNR IN 2500 HZ (DB)");
    Label(out, kSnr.top + kSnr.height + 8, "OFFSET (HZ)");
    Label(out, offset.top + offset.height + 8, "CLOCK (PPM)");
    const int divisions = week ? 7 : 24;
    const int majorEvery = week ? 1 : 6;
    DrawPanel(out, kSnr, divisions, majorEvery);
    DrawPanel(out, offset, divisions, majorEvery);
    DrawPanel(out, clock, divisions, majorEvery);
    DrawFrame(out, kInputTop, 6);
    DrawHellText(out, kLeft - 8 - HellTextWidth("IN", kScale), kInputTop - 2, "IN", kScale,
                 port::Picture::kBlack);
    DrawTimeAxis(out, startMs_, week, divisions);
    // Each minute as a mark 2 x 3 pixels (a day: two minutes share a
    // column; a week: fourteen), the minutes with a signal drawn last so
    // they stay on top; the input's trouble in its strip.
    const int total = days_ * kDayMinutes;
    // Several minutes share a strip column, so the last troubled one sets its colour; an
    // untroubled minute paints nothing and cannot hide its neighbour's trouble.
    for (int i = 0; i < total; ++i) {
        const Minute& m = minutes_[static_cast<size_t>(i)];
        if (m.input != InputState::Lost && m.input != InputState::Silent) continue;
        FillRect(out, kLeft + i * kAreaWidth / total, kInputTop, 1, 6,
                 m.input == InputState::Lost ? kLost : kSilent);
    }
    for (const uint8_t state : {uint8_t{1}, uint8_t{2}}) {
        const uint32_t colour = state == 2 ? port::Picture::kBlack : kAbsent;
        for (int i = 0; i < total; ++i) {
            const Minute& m = minutes_[static_cast<size_t>(i)];
            if (m.state != state) continue;
            // Minute 754 of a day, 12:34, gives 754 x 720 / 1440 = 377, so column 437.
            const int x = kLeft + i * kAreaWidth / total;
            FillRect(out, x, kSnr.Y(m.snrDb) - 1, 2, 3, colour);
            FillRect(out, x, offset.Y(m.offsetHz) - 1, 2, 3, colour);
            FillRect(out, x, clock.Y(m.clockPpm) - 1, 2, 3, colour);
        }
    }
}

bool PathPlot::Write(const std::string& path, std::string& error) const {
    port::Picture picture(kPathPlotWidth, kPathPlotHeight);
    Draw(picture);
    // 6 is the zlib level, the same as for the page log's day files.
    media::PngPage png(kPathPlotWidth, 6);
    png.AppendRows(picture.Bits(), kPathPlotHeight);
    return png.WriteFile(path, error);
}

}  // namespace tarnwic
