// The "Received Text" window: the characters the text reader reads, line by
// line, each line headed with its UTC time, the SNR and the offset
// (FormatTextHead). The operator can select and copy the text but not edit
// it; closing the window sends FormEvents::OnTextWindowClosed.
#pragma once

#include <string_view>

namespace tarnwic::port {

class TextWindow {
  public:
    virtual ~TextWindow() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Starts a new line with head before its text.
    virtual void NewLine(std::string_view head) = 0;
    // Puts head in place of the current line's head (its figures as the
    // line ended).
    virtual void SetHead(std::string_view head) = 0;
    // Adds characters to the end of the current line.
    virtual void Append(std::string_view text) = 0;
    // Puts line in place of the whole current line (head and text as the
    // line was decided: noise read after the signal left out).
    virtual void SetLine(std::string_view line) = 0;
    // Takes the current line away (it held nothing but noise).
    virtual void RemoveLine() = 0;
};

}  // namespace tarnwic::port
