// The station window program: the application, the window, the engine and
// the outside world put together, and the message loop.
#pragma once

#include <functional>

namespace tarnwic::platform::qt {

class MainForm;

// Runs the program until its main window is closed and returns its exit
// code. whenReady, if given, runs once the first activation's start-up
// sequence has returned, i.e. when the station is receiving.
int RunStationWindow(int argc, char** argv, const std::function<void(MainForm&)>& whenReady = {});

}  // namespace tarnwic::platform::qt
