// The "Stacked Repeats" window: what the searches below a single pass find.
// The stack's newest line ("12:30:00Z  -29 dB  +12 Hz  x8  DE Q1ABC IO91")
// above its picture, painted as the Hell display paints; under them each pass
// of the expected beacon found, a row at a time; a Clear button, which sends
// FormEvents::OnStackClear. Closing the window sends OnStackWindowClosed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "port/picture.h"

namespace tarnwic::port {

class StackWindow {
  public:
    virtual ~StackWindow() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // The stack as it stands: its line and picture; an empty line and a
    // picture of no rows shows none.
    virtual void ShowStack(std::string_view line, const Picture& picture) = 0;
    virtual void AddPass(std::string_view row) = 0;
};

// "Expected Beacon...": asks for the text of the beacon to search for,
// showing the one in use. Returns the text (empty: no search), or nothing
// when cancelled.
class ExpectDialog {
  public:
    virtual ~ExpectDialog() = default;
    virtual std::optional<std::string> Ask(std::string_view current) = 0;
};

}  // namespace tarnwic::port
