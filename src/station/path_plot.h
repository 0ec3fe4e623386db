// The picture of a day's path record: the SNR in 2500 Hz and the frequency
// offset of each minute against UTC, one above the other, with the hours
// along the bottom, drawn in the program's own five-row font. A minute with
// a signal present is a black mark, one without a grey one, so the openings
// of the path stand out at a glance; minutes with no reading stay blank.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "port/picture.h"
#include "station/text_lines.h"

namespace tarnwic {

inline constexpr int kPathPlotWidth = 800;
inline constexpr int kPathPlotHeight = 420;

class PathPlot {
  public:
    // Forgets every reading and starts the UTC day that holds utcMs.
    void Start(int64_t utcMs);
    // The day's start, in ms since 1970; INT64_MIN before Start.
    int64_t DayStartMs() const { return dayStartMs_; }
    bool Empty() const { return count_ == 0; }
    // A reading of the day, into its minute; readings of other days and
    // unknown ones are ignored.
    void Add(const PathReading& reading);
    // Draws the day into out, kPathPlotWidth x kPathPlotHeight.
    void Draw(port::Picture& out) const;
    // Draws it and writes it as a PNG picture, safely (beside, flushed,
    // renamed). False, with error set, on failure.
    bool Write(const std::string& path, std::string& error) const;

  private:
    static constexpr int kMinutes = 1440;
    struct Minute {
        float snrDb;
        float offsetHz;
        uint8_t state;  // 0 no reading, 1 no signal, 2 signal present
    };
    int64_t dayStartMs_ = INT64_MIN;
    int count_ = 0;
    std::array<Minute, kMinutes> minutes_{};
};

}  // namespace tarnwic
