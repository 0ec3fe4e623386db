// What the engine's handlers work on: the engine record, the main window's
// controls and the outside world, all reached through the port interfaces.
// The front end (Qt or headless) fills the controls and services in once it
// has made its controls.
#pragma once

#include "core/engine_state.h"
#include "port/window.h"

namespace tarnwic {

using Controls = port::Controls;
using Services = port::Services;

struct Station {
    EngineState& state;
    Controls controls;
    Services services;
};

}  // namespace tarnwic
