// Message boxes and the help page opener on Qt.
#pragma once

#include <QString>
#include <filesystem>

#include "platform/dialogs.h"

namespace tarnwic::platform::qt {

// Boxes without an owner window and with one OK button. Each one waits for
// the operator in a local event loop, so the main window stays usable and its
// timers go on ticking while the caller waits.
class MessageBoxes final : public platform::MessageBoxes {
  public:
    void Warning(std::string_view text, std::string_view caption) override;
    void Error(std::string_view text, std::string_view caption) override;
    void Information(std::string_view text, std::string_view caption) override;
};

// Hands a page of the working folder to the desktop's browser through
// launcher (xdg-open), started detached and without a shell. A page that is
// not there, or a name that is not a plain file name, opens nothing.
class HelpOpener final : public platform::HelpOpener {
  public:
    explicit HelpOpener(std::filesystem::path folder, QString launcher = "xdg-open")
        : folder_(std::move(folder)), launcher_(std::move(launcher)) {}
    void Open(std::string_view page) override;

  private:
    std::filesystem::path folder_;
    QString launcher_;
};

}  // namespace tarnwic::platform::qt
