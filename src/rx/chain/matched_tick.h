// The receive tick when the matched receiver or the automatic sampling phase
// is chosen. Without either, the tick is ReceiveBlock / OnReceiveTimer exactly.
//
// The MatchedReceiver is held beside EngineState by whoever runs the tick,
// one for the whole run, and is fed every block the tick analyses, in order.
// When the stream is interrupted (a transmission), call its Restart() before
// the first block received afterwards.
#pragma once

#include <span>

#include "core/engine_state.h"
#include "rx/chain/text_chain.h"
#include "rx/classic/receive_tick.h"
#include "rx/diversity/diversity_receiver.h"
#include "rx/matched/matched_receiver.h"

namespace tarnwic {

struct ReceiverChoice {
    // Paint the matched receiver's elements instead of the classic analysis's.
    bool matched = false;
    // SamplingPhase (samplingPhase) follows the estimated element timing.
    bool autoPhase = false;
    // The matched receiver runs for a reader of its elements (the text
    // reader), whichever receiver paints.
    bool read = false;
    // The classic analysis runs for the waterfall's row. A front end with
    // no display (the listener) leaves it out while the matched receiver
    // paints: the waterfall then stands still. The classic receiver needs
    // it to paint, and runs it whatever this says.
    bool waterfall = true;
    bool Tracked() const { return matched || autoPhase || read; }
};

// The tick's work on the oldest waiting block: scroll the waterfall, feed the
// block to the matched receiver, with automatic phase set SamplingPhase from
// its timing estimate, run the classic analysis (waterfall row, with the
// tones marked where an acquired matched receiver hears them, and, for the
// classic receiver, its Hell element; left out with choice.waterfall off
// while the matched receiver paints), or paint each element the matched
// receiver completed through the Hell display's grey mapping. Counts the
// block as read. Returns the number of Hell elements painted: 1 for the
// classic receiver; 0, 1 or 2 for the matched one.
int ReceiveTrackedBlock(EngineState& state, MatchedReceiver& matched, ReceiveDisplays& displays,
                        const ReceiverChoice& choice);

// The same work on the oldest waiting block after the receiver (a
// TextChain's, one channel or two) has been fed it: all of it but the feeding.
int ShowTrackedBlock(EngineState& state, const DiversityReceiver& receiver,
                     ReceiveDisplays& displays, const ReceiverChoice& choice);

}  // namespace tarnwic
