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
// Blocks that come this much later than the stream's own time says (the
// input was closed while transmitting, the machine slept) start the search
// again: its repeats and timing are gone.
constexpr int64_t kLargestGapMs = 5000;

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
    repeat_ = std::make_unique<RepeatSearch>(options);
    repeatSamples_ = 0;
    if (window != nullptr) {
        window->ShowStack("", port::Picture(512, 0));
        window->Show();
    }
}

void MainWindow::FeedRepeatSearch(std::span<const int16_t, kBlockSamples> block) {
    if (!repeat_ || replay_) return;
    const int64_t now = NowUtcMs();
    const auto streamMs = static_cast<int64_t>(repeatSamples_ * 1000 / kSampleRate);
    if (repeatSamples_ == 0 || now - (repeatOriginUtcMs_ + streamMs) > kLargestGapMs) {
        if (repeatSamples_ != 0) StartRepeatSearch();
        repeatOriginUtcMs_ = now - static_cast<int64_t>(kBlockSamples) * 1000 / kSampleRate;
    }
    repeatSamples_ += kBlockSamples;
    const RepeatSearch::Output& out = repeat_->Push(block);
    port::StackWindow* window = station_.controls.stackWindow;
    if (window == nullptr) return;
    const auto utc = [this](double streamS) {
        return repeatOriginUtcMs_ + std::llround(streamS * 1000);
    };
    for (const StackedReading& r : out.stacked)
        window->ShowStack(FormatStackLine(utc(r.startS), r), PaintStack(r));
    for (const BeaconPass& p : out.passes) window->AddPass(FormatExpectRow(utc(p.startS), p));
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
    if (!text) return;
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
