// The picture of a day's or a week's path record: the SNR in 2500 Hz, the
// frequency offset and the sender's clock of each minute against UTC, one
// above the other, a strip below them where the input was lost or silent,
// and the hours (or the days) along the bottom, drawn in the program's own
// five-row font. A minute with a signal present is a black mark, one
// without a grey one, so the openings of the path stand out at a glance;
// minutes with no reading stay blank. The offset and clock panels are
// scaled to what was heard (at least +-50 Hz and +-50 ppm, at most the
// receiver's reach), so no minute is pinned to an edge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/picture.h"
#include "station/text_lines.h"

namespace tarnwic {

inline constexpr int kPathPlotWidth = 800;
inline constexpr int kPathPlotHeight = 480;

class PathPlot {
  public:
    // A day's picture, or (days 7) an ISO week's from its Monday.
    explicit PathPlot(int days = 1);
    // Forgets every reading and starts the UTC day (the week) that holds utcMs.
    void Start(int64_t utcMs);
    // The day's (the week's) start, in ms since 1970; INT64_MIN before Start.
    int64_t StartMs() const { return startMs_; }
    bool Empty() const { return count_ == 0; }
    // A reading of the period, into its minute; readings of other periods
    // and minutes with neither figures nor a state of the input are ignored.
    void Add(const PathReading& reading);
    // Draws the period into out, kPathPlotWidth x kPathPlotHeight.
    void Draw(port::Picture& out) const;
    // Draws it and writes it as a PNG picture, safely (beside, flushed,
    // renamed). False, with error set, on failure.
    bool Write(const std::string& path, std::string& error) const;

  private:
    struct Minute {
        float snrDb;
        float offsetHz;
        float clockPpm;
        uint8_t state;  // 0 no reading, 1 no signal, 2 signal present
        InputState input;
    };
    int days_;
    int64_t startMs_ = INT64_MIN;
    int count_ = 0;
    std::vector<Minute> minutes_;
};

// "2025-W01": the ISO week that holds utcMs, and the UTC start of its Monday.
std::string IsoWeek(int64_t utcMs);
int64_t IsoWeekStartMs(int64_t utcMs);

}  // namespace tarnwic
