// Message boxes and the help opener without a screen: every box is recorded
// and dismissed at once, every help request recorded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "port/dialogs.h"

namespace tarnwic::headless {

struct ShownMessage {
    enum class Kind { Warning, Error, Information } kind;
    std::string text;
    std::string caption;
    bool operator==(const ShownMessage&) const = default;
};

class MessageBoxes final : public port::MessageBoxes {
  public:
    void Warning(std::string_view text, std::string_view caption) override;
    void Error(std::string_view text, std::string_view caption) override;
    void Information(std::string_view text, std::string_view caption) override;

    std::vector<ShownMessage> shown;
    // Runs while a box is "on screen", before it is dismissed.
    std::function<void(const ShownMessage&)> whileShown;

  private:
    void Show(ShownMessage::Kind kind, std::string_view text, std::string_view caption);
};

class HelpOpener final : public port::HelpOpener {
  public:
    void Open(std::string_view page) override { opened.emplace_back(page); }
    std::vector<std::string> opened;
};

}  // namespace tarnwic::headless
