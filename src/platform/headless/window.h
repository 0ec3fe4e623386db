// Every control of the main window in memory, at the state the window's
// design gives it, wired into a Controls record for the engine's handlers.
#pragma once

#include "core/station.h"
#include "platform/headless/controls.h"
#include "platform/picture.h"

namespace tarnwic::platform::headless {

struct Window {
    Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Clipboard clipboard;
    FocusOwner focus;

    Picture Image1{512, 20};
    Picture Image2{512, 48};
    Picture Image3{512, 48};
    Slider TrackBar1{1, 5, 3};
    Slider TrackBar2{1, 100, 30};
    Slider TrackBar3{0, 1023, 0};
    TextBox Memo1{clipboard, focus};
    TextBox Memo3{clipboard, focus};
    TextBox Memo4{clipboard, focus};
    TextBox Memo6{clipboard, focus};
    RadioGroup RadioGroup1{5, 4};
    RadioGroup RadioGroup2{3, 2};
    Button Button1{"Tx ON"};
    Button Button7{"CQ"};
    Button Button8{"QRZ"};
    Button Button10{"Macro1"};
    Button Button11{"CW ID"};
    Panel Panel1;
    MenuItem SetUp1;
    Timer Timer1{2, true};
    Timer Timer2{10, false};
    Timer Timer3{2, true};

    Controls controls;
};

}  // namespace tarnwic::platform::headless
