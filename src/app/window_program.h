// The station window program: the application, the window, the engine and
// the outside world put together, and the message loop.
#pragma once

#include <functional>

namespace tarnwic::qt {
class MainForm;
}

namespace tarnwic::app {

// Runs the program until its main window is closed and returns its exit
// code. whenReady, if given, runs once the first activation's start-up
// sequence has returned, i.e. when the station is receiving.
int RunStationWindow(int argc, char** argv,
                     const std::function<void(qt::MainForm&)>& whenReady = {});

}  // namespace tarnwic::app
