// Every control of the main window in memory, at the state the window's
// design gives it, wired into a Controls record for the engine's handlers.
// Closing it only counts the closes: the headless station has no event loop
// of its own to end.
#pragma once

#include <string>
#include <string_view>

#include "adapters/headless/controls.h"
#include "port/form.h"
#include "port/picture.h"
#include "port/text_window.h"
#include "port/window.h"

namespace tarnwic::headless {

// The "Received Text" window: whether it shows, and its lines joined by
// newlines, each "stamp  text".
class TextWindow final : public port::TextWindow {
  public:
    void Show() override { visible_ = true; }
    void Hide() override { visible_ = false; }
    void NewLine(int64_t utcMs) override {
        if (!text_.empty()) text_ += '\n';
        text_ += port::UtcStamp(utcMs) + "  ";
    }
    void Append(std::string_view text) override { text_ += text; }
    bool Visible() const { return visible_; }
    const std::string& Text() const { return text_; }

  private:
    bool visible_ = false;
    std::string text_;
};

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
    MenuItem SetUp1{false, "&Set Up"};
    MenuItem AutomaticPhase1{true, "Automatic Sampling Phase"};
    MenuItem MatchedReceiver1{true, "Matched Receiver"};
    MenuItem ReceivedPage1{false, "Received Page..."};
    MenuItem LogReceivedPage1{true, "Log Received Page"};
    MenuItem RecordAudio1{false, "Record Audio..."};
    MenuItem PlayRecording1{false, "Play Recording..."};
    MenuItem ReadText1{true, "Read Text"};
    TextWindow TextWindow1;
    MenuItem PttMethod1{false, "PTT Method..."};
    MenuItem SoundDevices1{false, "Sound Devices..."};
    Timer Timer1{2, true};
    Timer Timer2{10, false};
    Timer Timer3{2, true};

    port::Controls controls;

    void Close() override { ++closed; }
    int closed = 0;
};

}  // namespace tarnwic::headless
