// Message boxes and the help page opener on Qt.
#pragma once

#include <QString>
#include <filesystem>

#include "port/dialogs.h"

namespace tarnwic::qt {

// Boxes without an owner window and with one OK button. Each one waits for
// the operator in a local event loop, so the main window stays usable and its
// timers go on ticking while the caller waits.
class MessageBoxes final : public port::MessageBoxes {
  public:
    void Warning(std::string_view text, std::string_view caption) override;
    void Error(std::string_view text, std::string_view caption) override;
    void Information(std::string_view text, std::string_view caption) override;
};

// Hands a page of the working folder to the desktop's browser through
// launcher (xdg-open), started without a shell; one that cannot be started,
// or ends with a status other than 0, is told through onFailed. When the working
// folder has no such page, the copy in installed (the folder the package puts
// the help page in, if any) is opened instead. A page found in neither, or a
// name that is not a plain file name, opens nothing.
class HelpOpener final : public port::HelpOpener {
  public:
    explicit HelpOpener(std::filesystem::path folder, QString launcher = "xdg-open",
                        std::filesystem::path installed = {})
        : folder_(std::move(folder)),
          launcher_(std::move(launcher)),
          installed_(std::move(installed)) {}
    bool Open(std::string_view page, std::vector<std::string>& looked) override;

  private:
    void Launch(const std::string& file);
    std::filesystem::path folder_;
    QString launcher_;
    std::filesystem::path installed_;
};

// File dialogs that start in the working folder. "Play Recording" is a
// small dialog of its own: the file (typed or found with "Browse...") and the
// "Fast" choice.
class FileDialogs final : public port::FileDialogs {
  public:
    explicit FileDialogs(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::optional<std::string> SaveFile(std::string_view title, std::string_view suggestedName,
                                        std::string_view filter) override;
    std::optional<port::ReplayChoice> ChooseRecording() override;

  private:
    std::filesystem::path folder_;
};

}  // namespace tarnwic::qt
