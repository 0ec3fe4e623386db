/*
 * Formats what the repeat searches find as text lines, comma-separated rows and a picture,
 * borrowing the text log's line head, the page's UTC formatting and the display's own element
 * painting so that the results match the rest of the station's output.
 */
#include "station/repeat_report.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "port/picture.h"
#include "rx/display/hell_display.h"
#include "station/received_page.h"
#include "station/text_lines.h"

namespace tarnwic {

std::string FormatStackLine(int64_t startUtcMs, const StackedReading& reading) {
    PathReading path;
    path.known = true;
    path.snrDb = reading.snrDb;
    path.offsetHz = reading.offsetHz;
    return FormatTextHead(startUtcMs, path) + "x" + std::to_string(reading.repeats) + "  " +
           reading.text;
}

std::string FormatExpectRow(int64_t startUtcMs, const BeaconPass& pass) {
    char figures[64];
    std::snprintf(figures, sizeof figures, ",%.1f,%+.1f,%.2f", pass.snrDb, pass.offsetHz,
                  pass.score);
    return UtcDate(startUtcMs) + "T" + UtcTime(startUtcMs) + "Z" + figures;
}

std::string FormatPassLine(int64_t startUtcMs, const BeaconPass& pass, std::string_view text) {
    PathReading path;
    path.known = true;
    path.snrDb = pass.snrDb;
    path.offsetHz = pass.offsetHz;
    char score[32];
    std::snprintf(score, sizeof score, ", score %.2f", pass.score);
    return FormatTextHead(startUtcMs, path) + "expected " + std::string(text) + score;
}

port::Picture PaintStack(const StackedReading& reading) {
    // Rounds up to whole lines: at 1524 elements a line, 1525 levels give 2 lines. No levels at
    // all still give one blank line.
    const int lines = std::max<int>(
        1, static_cast<int>((reading.levels.size() + kHellLineElements - 1) / kHellLineElements));
    port::Picture line(512, 48);
    port::Picture out(512, 48 * lines);
    for (int l = 0; l < lines; ++l) {
        // The same picture serves for every line, so it is cleared first; otherwise a short last
        // line would show the one before it past its end.
        ClearHellLine(line);
        for (int e = 0; e < kHellLineElements; ++e) {
            const size_t i = static_cast<size_t>(l) * kHellLineElements + e;
            if (i >= reading.levels.size()) break;
            PaintHellLineElement(line, e, HellColour(reading.levels[i]));
        }
        // Copies the finished line row by row into its own 48-pixel strip.
        for (int y = 0; y < line.Height(); ++y)
            out.SetPixels(
                0, l * 48 + y,
                std::span<const uint32_t>(line.Row(y), static_cast<size_t>(line.Width())));
    }
    return out;
}

}  // namespace tarnwic
