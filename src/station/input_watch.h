// What the listener knows of its sound input beside the path: how each
// minute of the path record found it (InputState, and its RMS level), and
// what to say of an input that is not there or gives exact silence: once
// when it begins, again every kRepeatMs while it lasts, and once when sound
// comes again.
//
// An input that is closed (it could not be opened, or its stream failed) is
// said so by the listener as it happens; one that is open but delivers no
// block for kMissingAfterMs (a source that never starts, a server that
// stalls) is said so here. Both are lost minutes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "station/text_lines.h"

namespace tarnwic {

class InputWatch {
  public:
    static constexpr int64_t kMissingAfterMs = 10000;
    static constexpr int64_t kSilentAfterMs = 10 * 60000;
    static constexpr int64_t kRepeatMs = 10 * 60000;

    // The watch begins (the listener starts) at steadyMs.
    explicit InputWatch(int64_t steadyMs);
    // A block the input delivered.
    void Block(std::span<const int16_t> samples, int64_t steadyMs);
    // The minute's row: the input's state and level since the last row
    // into row, its path figures left out where the input was lost or
    // silent. A first row too soon after the start to tell says nothing of
    // the input.
    void EndMinute(PathReading& row, int64_t steadyMs);
    // What to say now, if anything (empty: nothing); open is whether the
    // input is open.
    std::string Check(int64_t steadyMs, bool open);

  private:
    enum class Trouble { None, Closed, Nothing, Silence };
    // "12 minutes": from sinceMs to steadyMs.
    static std::string Minutes(int64_t sinceMs, int64_t steadyMs);

    int64_t lastRowMs_;
    int64_t lastBlockMs_;
    bool wasOpen_ = false;
    int64_t silentSinceMs_ = -1;  // the first of the exactly silent blocks in a row
    Trouble trouble_ = Trouble::None;
    int64_t troubleSinceMs_ = 0;
    int64_t nextRepeatMs_ = 0;
    // Since the last row.
    uint64_t blocks_ = 0;
    uint64_t soundBlocks_ = 0;
    double sumSquares_ = 0;
    uint64_t samples_ = 0;
};

}  // namespace tarnwic
