// Options > "Stack Repeats" and "Expected Beacon...": the searches below a
// single pass on the live input, shown in the "Stacked Repeats" window and
// remembered in the settings file. Off until chosen.
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "station/repeat_report.h"
#include "ui/main_window.h"

namespace tarnwic {
namespace {

constexpr const char* kStackKey = "repeat/stack";
constexpr const char* kExpectKey = "repeat/expect";

bool Checked(const port::MenuItem* item) {
    return item != nullptr && item->Checked();
}

}  // namespace

void MainWindow::LoadRepeatSearch() {
    const port::Settings* settings = station_.services.settings;
    if (station_.controls.stackRepeatsItem != nullptr)
        station_.controls.stackRepeatsItem->SetChecked(settings != nullptr &&
                                                       settings->Flag(kStackKey, false));
    expectText_ = settings != nullptr ? settings->Text(kExpectKey) : std::string();
    StartRepeatSearch();
}

void MainWindow::StartRepeatSearch() {
    RepeatSearchOptions options;
    options.stack = Checked(station_.controls.stackRepeatsItem);
    options.expect = expectText_;
    port::StackWindow* window = station_.controls.stackWindow;
    if (!options.Any()) {
        repeat_.reset();
        if (window != nullptr) window->Hide();
        return;
    }
    repeat_ = std::make_unique<RepeatWatch>(options);
    if (window != nullptr) {
        window->ShowStack("", port::Picture(512, 0));
        window->Show();
    }
}

// Replays stay out of it: a recording played fast has no clock of its own.
void MainWindow::FeedRepeatSearch(std::span<const int16_t, kBlockSamples> block) {
    if (!repeat_ || replay_) return;
    const RepeatWatch::Found& found = repeat_->Block(block, NowUtcMs());
    port::StackWindow* window = station_.controls.stackWindow;
    if (window == nullptr) return;
    if (found.newest != nullptr)
        window->ShowStack(found.stackLines.back(), PaintStack(*found.newest));
    for (const std::string& row : found.passRows) window->AddPass(row);
}

void MainWindow::OnStackRepeats() {
    port::MenuItem* item = station_.controls.stackRepeatsItem;
    if (station_.services.settings != nullptr && item != nullptr)
        station_.services.settings->SetFlag(kStackKey, item->Checked());
    StartRepeatSearch();
}

void MainWindow::OnExpectedBeacon() {
    port::ExpectDialog* dialog = station_.services.expectDialog;
    if (dialog == nullptr) return;
    const std::optional<std::string> text = dialog->Ask(expectText_);
    // The same text again: the search and the stack go on as they are.
    if (!text || *text == expectText_) return;
    expectText_ = *text;
    if (station_.services.settings != nullptr)
        station_.services.settings->SetValue(kExpectKey, expectText_);
    StartRepeatSearch();
}

void MainWindow::OnStackClear() {
    if (repeat_) repeat_->ClearStack();
    if (station_.controls.stackWindow != nullptr)
        station_.controls.stackWindow->ShowStack("", port::Picture(512, 0));
}

// Closing the window ends both searches.
void MainWindow::OnStackWindowClosed() {
    if (station_.controls.stackRepeatsItem != nullptr)
        station_.controls.stackRepeatsItem->SetChecked(false);
    expectText_.clear();
    if (station_.services.settings != nullptr) {
        station_.services.settings->SetFlag(kStackKey, false);
        station_.services.settings->SetValue(kExpectKey, "");
    }
    StartRepeatSearch();
}

}  // namespace tarnwic
