/*
 * Keeps one reading for each minute of a single UTC day and draws them as two panels, SNR above
 * frequency offset, over a shared time axis. Start fixes the day and blanks the minutes; until
 * then Add takes nothing, and afterwards it files readings by their distance from the day's start.
 * Draw only reads that record, turning values into rows through Panel::Y, and Write draws into a
 * picture of its own and compresses it to PNG.
 */
#include "station/path_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "media/png_page.h"
#include "station/received_page.h"

namespace tarnwic {
namespace {

constexpr int64_t kDayMs = 86400000;
constexpr int kScale = 2;  // font pixels drawn 2 x 2: 10 pixels tall
constexpr int kLeft = 60;  // the plot area: two minutes a pixel
// 1440 minutes at two a pixel, so an hour is 30 pixels wide: the 30 in the hour lines and labels
// depends on this.
constexpr int kAreaWidth = 720;
constexpr uint32_t kGrid = 0xDDDDDD;
constexpr uint32_t kAbsent = 0xA0A0A0;

// A panel: its area and the range of values it shows.
struct Panel {
    int top;
    int height;
    double low;
    double high;
    double gridStep;
    double labelStep;
    int Y(double v) const {
        // Values outside the range sit on the panel's edge rather than leaving it. The top row is
        // high and the bottom row low: for kSnr, 15 gives row 24, -35 gives row 203 and -10 gives
        // 24 + 179 - 90 = 113.
        const double f = (std::clamp(v, low, high) - low) / (high - low);
        return top + height - 1 - static_cast<int>(std::lround(f * (height - 1)));
    }
};

constexpr Panel kSnr{24, 180, -35, 15, 5, 10};
constexpr Panel kOffset{232, 160, -50, 50, 10, 25};
constexpr int kHoursTop = 400;

void FillRect(port::Picture& out, int left, int top, int width, int height, uint32_t colour) {
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) out.SetPixel(x, y, colour);
}

void DrawPanel(port::Picture& out, const Panel& p) {
    // The grid, the hour lines, then the frame over them.
    for (double v = p.low; v <= p.high; v += p.gridStep)
        FillRect(out, kLeft, p.Y(v), kAreaWidth, 1, kGrid);
    // Hour 24 falls on column 780, just past the area, where the frame's right side then covers
    // it.
    for (int hour = 0; hour <= 24; ++hour)
        FillRect(out, kLeft + hour * 30, p.top, 1, p.height, hour % 6 == 0 ? 0xBBBBBB : kGrid);
    FillRect(out, kLeft - 1, p.top - 1, kAreaWidth + 2, 1, port::Picture::kBlack);
    FillRect(out, kLeft - 1, p.top + p.height, kAreaWidth + 2, 1, port::Picture::kBlack);
    FillRect(out, kLeft - 1, p.top - 1, 1, p.height + 2, port::Picture::kBlack);
    FillRect(out, kLeft + kAreaWidth, p.top - 1, 1, p.height + 2, port::Picture::kBlack);
    // Values along the left, each with its tick.
    for (double v = p.low; v <= p.high; v += p.labelStep) {
        char text[16];
        std::snprintf(text, sizeof text, "%+.0f", v);
        // The format would give zero a sign, "+0". The steps are whole numbers, so v meets 0
        // exactly.
        const std::string label = v == 0 ? "0" : text;
        const int y = p.Y(v);
        FillRect(out, kLeft - 5, y, 4, 1, port::Picture::kBlack);
        DrawHellText(out, kLeft - 8 - HellTextWidth(label, kScale), y - 5, label, kScale,
                     port::Picture::kBlack);
    }
}

}  // namespace

void PathPlot::Start(int64_t utcMs) {
    // Division rounds toward zero, so times before 1970 are shifted to round down: -1 gives day
    // -1, not day 0.
    const int64_t day = utcMs >= 0 ? utcMs / kDayMs : (utcMs - kDayMs + 1) / kDayMs;
    dayStartMs_ = day * kDayMs;
    count_ = 0;
    minutes_.fill({});
}

void PathPlot::Add(const PathReading& reading) {
    // Without a day the subtraction below could overflow.
    if (!reading.known || dayStartMs_ == INT64_MIN) return;
    const int64_t into = reading.utcMs - dayStartMs_;
    if (into < 0 || into >= kDayMs) return;
    Minute& m = minutes_[static_cast<size_t>(into / 60000)];
    // count_ counts minutes filled, not readings: a second reading in a minute replaces the first.
    if (m.state == 0) ++count_;
    m.snrDb = static_cast<float>(reading.snrDb);
    m.offsetHz = static_cast<float>(reading.offsetHz);
    m.state = reading.present ? 2 : 1;
}

void PathPlot::Draw(port::Picture& out) const {
    FillRect(out, 0, 0, out.Width(), out.Height(), port::Picture::kWhite);
    const std::string date = dayStartMs_ == INT64_MIN ? std::string() : UtcDate(dayStartMs_);
    DrawHellText(out, kLeft, 6, date + "  SNR IN 2500 HZ (DB)", kScale, port::Picture::kBlack);
    DrawHellText(out, kLeft, kSnr.top + kSnr.height + 8, "OFFSET (HZ)", kScale,
                 port::Picture::kBlack);
    DrawPanel(out, kSnr);
    DrawPanel(out, kOffset);
    for (int hour = 0; hour < 24; hour += 3) {  // "UTC" stands at 24
        char text[8];
        std::snprintf(text, sizeof text, "%02d", hour);
        const int x = kLeft + hour * 30;
        FillRect(out, x, kOffset.top + kOffset.height, 1, 4, port::Picture::kBlack);
        DrawHellText(out, x - HellTextWidth(text, kScale) / 2, kHoursTop + 4, text, kScale,
                     port::Picture::kBlack);
    }
    DrawHellText(out, kLeft + kAreaWidth - HellTextWidth("UTC", kScale), kHoursTop + 4, "UTC",
                 kScale, port::Picture::kBlack);
    // Each minute as a mark 2 x 3 pixels (two minutes share a column), the
    // minutes with a signal drawn last so they stay on top.
    for (const uint8_t state : {uint8_t{1}, uint8_t{2}}) {
        const uint32_t colour = state == 2 ? port::Picture::kBlack : kAbsent;
        for (int i = 0; i < kMinutes; ++i) {
            const Minute& m = minutes_[static_cast<size_t>(i)];
            if (m.state != state) continue;
            // Minutes 0 and 1 both start at column 60, and the mark's second column is shared with
            // minutes 2 and 3.
            const int x = kLeft + i / 2;
            FillRect(out, x, kSnr.Y(m.snrDb) - 1, 2, 3, colour);
            FillRect(out, x, kOffset.Y(m.offsetHz) - 1, 2, 3, colour);
        }
    }
}

bool PathPlot::Write(const std::string& path, std::string& error) const {
    port::Picture picture(kPathPlotWidth, kPathPlotHeight);
    Draw(picture);
    media::PngPage png(kPathPlotWidth, 6);
    png.AppendRows(picture.Bits(), kPathPlotHeight);
    return png.WriteFile(path, error);
}

}  // namespace tarnwic
