#include "rx/acquire/pair_acquisition.h"

#include <algorithm>
#include <cmath>

namespace tarnwic {

namespace {

constexpr float kNearHz = 12.0f;         // the keying looked at about the offset ...
constexpr float kWeakKeying = 2.5f;      // ... is weak below this ...
constexpr uint32_t kLostBlocks = 117;    // ... and lost after this long (30 s)
constexpr float kTakeOverKeying = 4.0f;  // a sure pair this many times as keyed takes over

}  // namespace

PairAcquisition::Move PairAcquisition::Acquire(PassbandSearch& search, OffsetLoop& loop,
                                               bool strayed) {
    acquired_ = true;
    weakBlocks_ = 0;
    const float found = search.BestOffsetHz();
    const float rate = search.BestDriftHzPerMinute();
    search.SetSearching(false);
    const float move = std::abs(found - loop.OffsetHz());
    // What the reader has not yet taken may have been measured elsewhere
    // while the receiver roamed: it is then measured again along the pair.
    // A pair found again where it was lost (after a fade) was followed all
    // along: what was measured stands.
    const bool rewind = !foundSinceRestart_ && strayed;
    foundSinceRestart_ = true;
    // Within the keying's reach of where it was, the receiver was hearing
    // this pair already, and its timing holds.
    const Move moved = move > kNearHz ? Move::kNewTiming
                       : rewind       ? Move::kMeasureAgain
                                      : Move::kNone;
    loop.Acquire(found, rate);
    return moved;
}

PairAcquisition::Move PairAcquisition::Follow(PassbandSearch& search, OffsetLoop& loop,
                                              bool bands) {
    // Looked for back along the drift, where the search's means have the pair.
    const float lag = loop.SearchLagHz();
    const float keying = search.KeyingNear(loop.OffsetHz() - lag, kNearHz + std::abs(lag), bands);
    // A pair keyed far more clearly elsewhere takes over: the receiver was
    // caught by something that only looked keyed for a while (say, the mix
    // products of an overdriven input as the signal began).
    const float best = search.BestOffsetHz();
    if (search.Sure() && std::abs(best - loop.OffsetHz()) > kNearHz + 2.0f * std::abs(lag) &&
        search.BestKeying() > kTakeOverKeying * std::max(keying, kWeakKeying)) {
        weakBlocks_ = 0;
        loop.Retune(best);
        return Move::kNewTiming;
    }
    const bool weak = keying < kWeakKeying;
    weakBlocks_ = weak ? weakBlocks_ + 1 : 0;
    if (weakBlocks_ >= kLostBlocks) {
        // Lost: the receiver stays where it is, as at the start, until the
        // search is sure of a pair again.
        acquired_ = false;
        weakBlocks_ = 0;
        search.SetSearching(true);
        loop.Lose();
    }
    return Move::kNone;
}

}  // namespace tarnwic
