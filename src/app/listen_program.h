// The unattended listener as a program: the station's listener
// (station/listener) on the real sound input (SoundChoice, run by a poll
// loop on the one thread), the system clock, and SIGINT or SIGTERM to end.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "app/listen_reports.h"
#include "rx/repeat/repeat_search.h"
#include "station/live_programs.h"

namespace tarnwic::app {

using tarnwic::ListenOptions;

// Listens until SIGINT or SIGTERM: each text line kept goes to out, the
// listener's notes to notes. False, with a note, when another listener holds
// the folder (FolderLock), the program was built without any sound library
// or the reports asked for cannot be made.
bool RunListener(const ListenOptions& options, std::ostream& out, std::ostream& notes);

}  // namespace tarnwic::app
