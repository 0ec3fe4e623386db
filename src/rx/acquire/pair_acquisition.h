// Acquisition and loss of a keyed tone pair, for the matched receiver.
//
// PassbandSearch looks at every block over the whole passband for a tone
// pair whose energy moves between its tones element by element. Until it is
// sure, the receiver works around the offset it started from. Once sure, the
// receiver is acquired: it moves to the pair found unless the loop already
// runs there, and the coarse estimate's reach narrows. When the keying near
// the offset has stayed weak for 30 s, the receiver is no longer acquired
// and the search may take it anywhere again. A pair the search is sure of
// elsewhere, keyed four times as clearly as what the receiver hears, takes
// the receiver over at once.
#pragma once

#include <cstdint>

#include "rx/acquire/offset_loop.h"
#include "rx/acquire/passband_search.h"

namespace tarnwic {

class PairAcquisition {
  public:
    // What acquiring a pair, or being taken over by one, asks of the
    // elements measured so far.
    enum class Move : uint8_t {
        kNone,
        kMeasureAgain,  // the reader's held elements along the pair, the timing kept
        kNewTiming,     // moved to another pair: its timing starts again
    };

    // A keyed tone pair has been found and is followed.
    bool Acquired() const { return acquired_; }
    // A pair has been acquired since the timing last restarted.
    bool FoundSinceRestart() const { return foundSinceRestart_; }
    // The element timing starts again.
    void RestartTiming() { foundSinceRestart_ = false; }

    // Not acquired, and the search sure of a pair: the receiver takes it;
    // strayed says the elements the reader holds were measured away from it.
    Move Acquire(PassbandSearch& search, OffsetLoop& loop, bool strayed);
    // Acquired: a block later, the pair kept, lost, or another taking over;
    // with bands, the pair's keying is judged over its tones' bands too (a
    // spread path).
    Move Follow(PassbandSearch& search, OffsetLoop& loop, bool bands = false);

  private:
    bool acquired_ = false;
    bool foundSinceRestart_ = false;
    uint32_t weakBlocks_ = 0;  // blocks the keying near the offset has been weak
};

}  // namespace tarnwic
