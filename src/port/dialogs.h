// Message boxes and the help page opener.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/ptt.h"

namespace tarnwic::port {

// The captions of the program's message boxes: the sound, file and station
// file messages carry the first, the PTT and identifier messages the second.
inline constexpr const char* kCwProgramCaption = "Q0XYZ CW Program";
inline constexpr const char* kTarnwickProgramCaption = "Q0XYZ Tarnwick Program";
// The main window's title.
inline constexpr const char* kWindowCaption = "Q0XYZ TARNWIC 3";

// Every box is shown without an owner window with one OK button; the call
// returns once the operator has dismissed it, while the main window and its
// timers carry on.
class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    virtual void Warning(std::string_view text, std::string_view caption) = 0;  // exclamation icon
    virtual void Error(std::string_view text, std::string_view caption) = 0;    // stop icon
    virtual void Information(std::string_view text, std::string_view caption) = 0;
};

// Opens a page of the working folder in the desktop's browser, without waiting
// for it and without a shell. A missing page opens nothing: Open then returns
// false, with every file it looked for, in order, in looked. A page found but
// not opened after all (no launcher, or one that says it failed) is told
// later, on the window's thread, through onFailed: the file and what went
// wrong.
class HelpOpener {
  public:
    virtual ~HelpOpener() = default;
    virtual bool Open(std::string_view page, std::vector<std::string>& looked) = 0;
    std::function<void(const std::string& file, const std::string& reason)> onFailed;
};

// A recording to play through the receiver, and at what pace.
struct ReplayChoice {
    std::string path;
    bool fast = false;  // as fast as the receiver takes it, not in real time
};

// Choosing files. Each call returns once the operator has answered: the
// chosen path, or nothing when the dialog was cancelled.
class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    // A file to write; suggestedName is offered in the working folder.
    // filter is such as "PNG pictures (*.png)".
    virtual std::optional<std::string> SaveFile(std::string_view title,
                                                std::string_view suggestedName,
                                                std::string_view filter) = 0;
    // "Play Recording": a sound file to open, with the "Fast" choice.
    virtual std::optional<ReplayChoice> ChooseRecording() = 0;
};

// The "PTT Method" dialog: shows the method in use and waits for the
// operator, who may pick a rig from models (an empty list leaves the model to
// be given by number). Returns the choice, or nothing when cancelled.
class PttMethodDialog {
  public:
    virtual ~PttMethodDialog() = default;
    virtual std::optional<PttMethod> Choose(const PttMethod& current,
                                            const std::vector<RigModel>& models) = 0;
};

}  // namespace tarnwic::port
