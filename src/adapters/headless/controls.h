// In-memory controls: the window's controls without a window. The command-line
// tool and the whole-program tests run the engine's handlers on these.
#pragma once

#include <string>
#include <string_view>

#include "port/controls.h"

namespace tarnwic::headless {

// The system clipboard, shared by every headless text box of one window.
struct Clipboard {
    std::string text;
};

// Which control of the window holds the keyboard focus, and whether the
// window is the active one.
struct FocusOwner {
    const void* focused = nullptr;
    bool windowActive = true;
    int activations = 0;  // times a focus change had to activate the window
};

class TextBox final : public port::TextBox {
  public:
    TextBox(Clipboard& clipboard, FocusOwner& focus) : clipboard_(clipboard), focus_(focus) {}

    std::string Text() const override { return text_; }
    void SetText(std::string_view text);  // as the operator would paste over everything
    void Clear() override;
    int TextLength() const override { return static_cast<int>(text_.size()); }
    void InsertAtCaret(std::string_view text) override;
    void SelectAll() override;
    int SelStart() const override { return selStart_; }
    void SetSelStart(int start) override;
    int SelLength() const override { return selLength_; }
    void SetSelLength(int length) override;
    std::string SelectedText() const override;
    void CutToClipboard() override;
    void CopyToClipboard() override;
    void PasteFromClipboard() override;
    void SetFocus() override;
    bool Focused() const override { return focus_.focused == this; }

  private:
    std::string text_;
    int selStart_ = 0;
    int selLength_ = 0;
    Clipboard& clipboard_;
    FocusOwner& focus_;
};

class Button final : public port::Button {
  public:
    explicit Button(std::string_view caption) : caption_(caption) {}
    std::string Caption() const override { return caption_; }
    void SetCaption(std::string_view caption) override { caption_ = caption; }
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }

  private:
    std::string caption_;
    bool enabled_ = true;
};

class MenuItem final : public port::MenuItem {
  public:
    explicit MenuItem(bool checkable = false, std::string_view caption = {})
        : checkable_(checkable), caption_(caption) {}
    std::string Caption() const override { return caption_; }
    void SetCaption(std::string_view caption) override { caption_ = caption; }
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool Checked() const override { return checked_; }
    void SetChecked(bool checked) override { checked_ = checkable_ && checked; }
    bool Checkable() const { return checkable_; }

  private:
    bool checkable_;
    std::string caption_;
    bool enabled_ = true;
    bool checked_ = false;
};

// A timer's switch and interval; whoever runs the headless window decides
// when a running timer ticks.
class Timer final : public port::Timer {
  public:
    Timer(int intervalMs, bool enabled) : intervalMs_(intervalMs), enabled_(enabled) {}
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    int IntervalMs() const { return intervalMs_; }

  private:
    int intervalMs_;
    bool enabled_;
};

class Slider final : public port::Slider {
  public:
    Slider(int min, int max, int position) : min_(min), max_(max), position_(position) {}
    int Position() const override { return position_; }
    void SetPosition(int position) override;

  private:
    int min_;
    int max_;
    int position_;
};

class RadioGroup final : public port::RadioGroup {
  public:
    RadioGroup(int items, int index) : items_(items), index_(index) {}
    int ItemIndex() const override { return index_; }
    void SetItemIndex(int index) override { index_ = (index >= -1 && index < items_) ? index : -1; }

  private:
    int items_;
    int index_;
};

class Panel final : public port::Panel {
  public:
    bool Visible() const override { return visible_; }
    void SetVisible(bool visible) override { visible_ = visible; }
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }

  private:
    bool visible_ = false;
    bool enabled_ = false;
};

}  // namespace tarnwic::headless
