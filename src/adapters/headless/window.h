// Every control of the main window in memory, at the state the window's
// design gives it, wired into a Controls record for the engine's handlers.
// Closing it only counts the closes: the headless station has no event loop
// of its own to end.
#pragma once

#include "adapters/headless/controls.h"
#include "port/form.h"
#include "port/picture.h"
#include "port/window.h"

namespace tarnwic::headless {

struct Window final : port::Form {
    Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Clipboard clipboard;
    FocusOwner focus;

    port::Picture Image1{512, 20};
    port::Picture Image2{512, 48};
    port::Picture Image3{512, 48};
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
    MenuItem AutomaticPhase1{true};
    MenuItem MatchedReceiver1{true};
    MenuItem SoundDevices1;
    Timer Timer1{2, true};
    Timer Timer2{10, false};
    Timer Timer3{2, true};

    port::Controls controls;

    void Close() override { ++closed; }
    int closed = 0;
};

}  // namespace tarnwic::headless
