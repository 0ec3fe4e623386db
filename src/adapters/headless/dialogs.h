// Message boxes, the PTT method dialog and the help opener without a screen:
// every box is recorded and dismissed at once, the dialog answers as
// scripted, every help request is recorded.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "port/dialogs.h"
#include "port/stack_window.h"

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

// The PTT method dialog answers at once with what the test scripted.
class PttMethodDialog final : public port::PttMethodDialog {
  public:
    std::optional<port::PttMethod> Choose(const port::PttMethod& current,
                                          const std::vector<port::RigModel>& models) override {
        shown.push_back(current);
        modelsOffered = models.size();
        return answer;
    }
    // The operator's choice; nothing is Cancel.
    std::optional<port::PttMethod> answer;
    // The method the dialog opened with, each time.
    std::vector<port::PttMethod> shown;
    size_t modelsOffered = 0;
};

// "Expected Beacon..." answers at once with what the test scripted.
class ExpectDialog final : public port::ExpectDialog {
  public:
    std::optional<std::string> Ask(std::string_view current) override {
        shown.emplace_back(current);
        return answer;
    }
    std::optional<std::string> answer;  // nothing is Cancel
    std::vector<std::string> shown;     // the text the dialog opened with, each time
};

// Opens every page asked for, unless told where it looked instead.
class HelpOpener final : public port::HelpOpener {
  public:
    bool Open(std::string_view page, std::vector<std::string>& looked) override {
        opened.emplace_back(page);
        looked = missing;
        return missing.empty();
    }
    std::vector<std::string> opened;
    std::vector<std::string> missing;  // the files looked for, when the page is not there
};

// File dialogs answered from queues the caller fills: each call takes the
// next answer (nothing, as a cancelled dialog, when none is waiting) and
// records what was asked.
class FileDialogs final : public port::FileDialogs {
  public:
    std::optional<std::string> SaveFile(std::string_view title, std::string_view suggestedName,
                                        std::string_view) override {
        asked.emplace_back(std::string(title) + ": " + std::string(suggestedName));
        return Next(saveAnswers);
    }
    std::optional<port::ReplayChoice> ChooseRecording() override {
        asked.emplace_back("Play Recording");
        return Next(recordingAnswers);
    }

    std::deque<std::optional<std::string>> saveAnswers;
    std::deque<std::optional<port::ReplayChoice>> recordingAnswers;
    std::vector<std::string> asked;

  private:
    template <typename T>
    static std::optional<T> Next(std::deque<std::optional<T>>& answers) {
        if (answers.empty()) return std::nullopt;
        std::optional<T> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace tarnwic::headless
