// Every control of the main window in memory, at the state the window's
// design gives it, wired into a Controls record for the engine's handlers.
// Closing it only counts the closes: the headless station has no event loop
// of its own to end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "adapters/headless/controls.h"
#include "port/form.h"
#include "port/picture.h"
#include "port/stack_window.h"
#include "port/text_window.h"
#include "port/window.h"

namespace tarnwic::headless {

// The "Received Text" window: whether it shows, and its lines joined by
// newlines, each head and text.
class TextWindow final : public port::TextWindow {
  public:
    void Show() override { visible_ = true; }
    void Hide() override { visible_ = false; }
    void NewLine(std::string_view head) override {
        if (!text_.empty()) text_ += '\n';
        lineStart_ = text_.size();
        headLength_ = head.size();
        text_ += head;
    }
    void SetHead(std::string_view head) override {
        text_.replace(lineStart_, headLength_, head);
        headLength_ = head.size();
    }
    void Append(std::string_view text) override { text_ += text; }
    bool Visible() const { return visible_; }
    const std::string& Text() const { return text_; }

  private:
    bool visible_ = false;
    std::string text_;
    size_t lineStart_ = 0;
    size_t headLength_ = 0;
};

// The "Stacked Repeats" window: whether it shows, the stack's line and
// picture as last shown, and every pass row.
class StackWindow final : public port::StackWindow {
  public:
    void Show() override { visible_ = true; }
    void Hide() override { visible_ = false; }
    void ShowStack(std::string_view line, const port::Picture& picture) override {
        line_ = line;
        if (!line.empty()) lines_.emplace_back(line);
        pictureRows_ = picture.Height();
    }
    void AddPass(std::string_view row) override { passes_.emplace_back(row); }
    bool Visible() const { return visible_; }
    const std::string& Line() const { return line_; }
    // Every line shown but the empty one.
    const std::vector<std::string>& Lines() const { return lines_; }
    int PictureRows() const { return pictureRows_; }
    const std::vector<std::string>& Passes() const { return passes_; }

  private:
    bool visible_ = false;
    std::string line_;
    std::vector<std::string> lines_;
    int pictureRows_ = 0;
    std::vector<std::string> passes_;
};

struct Window final : port::Form {
    Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Clipboard clipboard;
    FocusOwner focus;

    port::Picture waterfall{512, 20};
    port::Picture hellPrevious{512, 48};
    port::Picture hellCurrent{512, 48};
    Slider waterfallSensitivity{1, 5, 3};
    Slider displaySensitivity{1, 100, 30};
    Slider samplingPhase{0, 1023, 0};
    TextBox sentData{clipboard, focus};
    TextBox callsignBox{clipboard, focus};
    TextBox transmitBuffer{clipboard, focus};
    TextBox otherStation{clipboard, focus};
    RadioGroup pttPort{5, 4};
    RadioGroup bandwidth{3, 2};
    Button txButton{"Tx ON"};
    Button cqButton{"CQ"};
    Button qrzButton{"QRZ"};
    Button macroButton{"Macro1"};
    Button cwIdButton{"CW ID"};
    Panel setupPanel;
    MenuItem setupMenu{false, "&Set Up"};
    MenuItem automaticPhaseItem{true, "Automatic Sampling Phase"};
    MenuItem matchedReceiverItem{true, "Matched Receiver"};
    MenuItem diversityItem{true, "Diversity Reception (Left and Right)"};
    MenuItem receivedPageItem{false, "Received Page..."};
    MenuItem logReceivedPageItem{true, "Log Received Page"};
    MenuItem recordAudioItem{false, "Record Audio..."};
    MenuItem playRecordingItem{false, "Play Recording..."};
    MenuItem readTextItem{true, "Read Text"};
    TextWindow textWindow;
    MenuItem stackRepeatsItem{true, "Stack Repeats"};
    MenuItem expectedBeaconItem{false, "Expected Beacon..."};
    StackWindow stackWindow;
    MenuItem pttMethodItem{false, "PTT Method..."};
    MenuItem soundDevicesItem{false, "Sound Devices..."};
    Timer receiveTimer{2, true};
    Timer refillTimer{10, false};
    Timer captureTimer{2, true};

    port::Controls controls;

    void Close() override { ++closed; }
    int closed = 0;
};

}  // namespace tarnwic::headless
