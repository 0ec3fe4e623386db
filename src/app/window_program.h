// The station window program: the application, the window, the engine and
// the outside world put together, and the message loop.
#pragma once

#include <functional>
#include <optional>
#include <ostream>

namespace tarnwic::qt {
class MainForm;
}

namespace tarnwic::app {

// Exit status of a command line the program does not take.
inline constexpr int kExitUsage = 2;

// --help (-h) and --version, looked for before Qt starts, so they work with
// no display: prints the help or the version to out and gives the exit
// status; nothing when the window is to start.
std::optional<int> AnswerInfoOptions(int argc, char** argv, std::ostream& out);

// Runs the program until its main window is closed and returns its exit
// code. Qt takes its own options (-style, -platform, -session and the rest)
// from the command line; anything else is refused with a message and
// kExitUsage before a window opens. whenReady, if given, runs once the first
// activation's start-up sequence has returned, i.e. when the station is
// receiving.
int RunStationWindow(int argc, char** argv,
                     const std::function<void(qt::MainForm&)>& whenReady = {});

}  // namespace tarnwic::app
