// PTT keying. By default through the DTR and RTS lines of a serial port,
// both together; the PTT method may instead move one line alone (either way
// up) or key the rig by CAT command, in which case no serial port is opened
// and the station file's port word is only kept.
#pragma once

#include "core/station.h"

namespace tarnwic {

inline constexpr const char* kCatFailure = "Cannot key the transmitter through CAT";

// The serial port named by the station file, left idle (lines as the PTT
// method has them while receiving).
void OpenPttPort(Station& station);
// Keys and unkeys the transmitter by the PTT method: the serial lines when a
// port is held, or the rig. A rig not yet held is opened to key it. A rig
// that does not answer is let go; PttKeyingFailed then tells, and an
// unanswered release is reported at once.
void RaisePttLines(Station& station);
void DropPttLines(Station& station);
// Moves to the port the station file now names (nothing with a CAT method).
void ReopenPttPort(Station& station);

// Opens the rig of the CAT method, warning when it does not answer.
void OpenPttRig(Station& station);
// True when the CAT method is chosen and no rig is held: the last attempt to
// key it failed.
bool PttKeyingFailed(const EngineState& s);
// Moves to another PTT method while receiving: a rig held so far is let go,
// and the station file's port or the new rig opened as the method needs.
void ChangePttMethod(Station& station, const port::PttMethod& method);
// At the end of the program: a rig that may still be keyed is unkeyed and
// let go. A serial port goes with the process.
void ReleasePtt(Station& station);

}  // namespace tarnwic
