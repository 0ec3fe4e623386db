// The window's controls as the engine sees them. The engine and the window's
// handlers only ever talk to these interfaces; the Qt widgets and the headless
// in-memory controls both implement them.
#pragma once

#include <string>
#include <string_view>

namespace tarnwic::port {

class TextBox {
  public:
    virtual ~TextBox() = default;
    virtual std::string Text() const = 0;
    virtual void Clear() = 0;
    virtual int TextLength() const = 0;
    // Replaces the selection (or inserts at the caret) with text.
    virtual void InsertAtCaret(std::string_view text) = 0;
    virtual void SelectAll() = 0;
    virtual int SelStart() const = 0;
    virtual void SetSelStart(int start) = 0;  // collapses the selection
    virtual int SelLength() const = 0;
    virtual void SetSelLength(int length) = 0;
    virtual std::string SelectedText() const = 0;
    virtual void CutToClipboard() = 0;
    virtual void CopyToClipboard() = 0;
    virtual void PasteFromClipboard() = 0;
    // Makes this box the main window's focused control, activating the main
    // window first when it is not the active one.
    virtual void SetFocus() = 0;
    virtual bool Focused() const = 0;
};

class Button {
  public:
    virtual ~Button() = default;
    virtual std::string Caption() const = 0;
    virtual void SetCaption(std::string_view caption) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

class MenuItem {
  public:
    virtual ~MenuItem() = default;
    virtual std::string Caption() const = 0;
    virtual void SetCaption(std::string_view caption) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    // A checkable item shows a tick while checked; choosing it flips the tick
    // before its handler runs. Items that are not checkable stay unchecked.
    virtual bool Checked() const = 0;
    virtual void SetChecked(bool checked) = 0;
};

class Timer {
  public:
    virtual ~Timer() = default;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

class Slider {
  public:
    virtual ~Slider() = default;
    virtual int Position() const = 0;
    virtual void SetPosition(int position) = 0;
};

class RadioGroup {
  public:
    virtual ~RadioGroup() = default;
    virtual int ItemIndex() const = 0;  // -1 when nothing is chosen
    virtual void SetItemIndex(int index) = 0;
};

class Panel {
  public:
    virtual ~Panel() = default;
    virtual bool Visible() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

}  // namespace tarnwic::port
