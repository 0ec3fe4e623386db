// The unattended listener as a program: the station's listener
// (station/listener) on the real sound input (SoundChoice, run by a poll
// loop on the one thread), the system clock, and SIGINT or SIGTERM to end.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "rx/repeat/repeat_search.h"

namespace tarnwic::app {

struct ListenOptions {
    std::string input;             // empty: the system's default
    std::filesystem::path folder;  // the working folder, which exists
    bool diversity = false;
    bool record = false;         // the input kept in FLAC day files in folder/audio
    int keepDays = -1;           // day files older than this removed; -1: all kept
    bool keepAll = false;        // keepDays removes the received files too
    RepeatSearchOptions repeat;  // below a single pass: off unless asked for
};

// Listens until SIGINT or SIGTERM: each text line kept goes to out, the
// listener's notes to notes. False, with a note, when another listener holds
// the folder (FolderLock) or the program was built without any sound library.
bool RunListener(const ListenOptions& options, std::ostream& out, std::ostream& notes);

}  // namespace tarnwic::app
