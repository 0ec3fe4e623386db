// The Options menu: receiver choices beyond the station file, each remembered
// in the settings file and unchecked until first chosen.
#include "ui/main_window.h"

namespace tarnwic {
namespace {

constexpr const char* kAutomaticPhaseKey = "receiver/automaticPhase";
constexpr const char* kMatchedReceiverKey = "receiver/matched";
constexpr const char* kReadTextKey = "text/read";
// An element lasts 256 ms.
constexpr int64_t kElementMs = 256;

void Remember(Station& station, const char* key, const port::MenuItem* item) {
    if (station.services.settings != nullptr && item != nullptr)
        station.services.settings->SetFlag(key, item->Checked());
}

void Restore(const Station& station, const char* key, port::MenuItem* item) {
    if (item == nullptr) return;
    const port::Settings* settings = station.services.settings;
    item->SetChecked(settings != nullptr && settings->Flag(key, false));
}

}  // namespace

void MainWindow::LoadOptions() {
    Restore(station_, kAutomaticPhaseKey, station_.controls.AutomaticPhase1);
    Restore(station_, kMatchedReceiverKey, station_.controls.MatchedReceiver1);
    Restore(station_, kReadTextKey, station_.controls.ReadText1);
    if (station_.controls.ReadText1 != nullptr && station_.controls.ReadText1->Checked())
        StartReading();
}

ReceiverChoice MainWindow::Receiver() const {
    const port::MenuItem* automatic = station_.controls.AutomaticPhase1;
    const port::MenuItem* matched = station_.controls.MatchedReceiver1;
    return {.matched = matched != nullptr && matched->Checked(),
            .autoPhase = automatic != nullptr && automatic->Checked(),
            .read = reader_ != nullptr};
}

void MainWindow::AutomaticPhase1Click() {
    Remember(station_, kAutomaticPhaseKey, station_.controls.AutomaticPhase1);
}

void MainWindow::MatchedReceiver1Click() {
    Remember(station_, kMatchedReceiverKey, station_.controls.MatchedReceiver1);
}

void MainWindow::ReadText1Click() {
    port::MenuItem* item = station_.controls.ReadText1;
    Remember(station_, kReadTextKey, item);
    if (item != nullptr && item->Checked()) {
        StartReading();
    } else {
        StopReading();
    }
}

void MainWindow::TextWindowClose() {
    port::MenuItem* item = station_.controls.ReadText1;
    if (item != nullptr) item->SetChecked(false);
    Remember(station_, kReadTextKey, item);
    StopReading();
}

// Reading starts afresh each time: the reader finds the character boundaries
// in whatever comes, and the first character read starts a new line.
void MainWindow::StartReading() {
    if (!reader_) reader_ = std::make_unique<TextReader>();
    lineCharacters_ = -1;
    if (station_.controls.TextWindow1 != nullptr) station_.controls.TextWindow1->Show();
}

void MainWindow::StopReading() {
    reader_.reset();
    if (station_.controls.TextWindow1 != nullptr) station_.controls.TextWindow1->Hide();
}

// A line is stamped with the time its first character's first element began
// to arrive: the reader decides a character some 108 elements (half a minute)
// after that.
void MainWindow::ShowText(std::span<const ReadCharacter> characters) {
    port::TextWindow* window = station_.controls.TextWindow1;
    if (window == nullptr || !reader_) return;
    const port::Clock* clock = station_.services.clock;
    for (const ReadCharacter& c : characters) {
        if (lineCharacters_ < 0 || lineCharacters_ >= kTextLineCharacters) {
            const int64_t now = clock != nullptr ? clock->NowUtcMs() : 0;
            const auto behind = static_cast<int64_t>(reader_->ElementsReceived() - c.element);
            window->NewLine(now - (behind + 1) * kElementMs);
            lineCharacters_ = 0;
        }
        window->Append(std::string_view(&c.ch, 1));
        ++lineCharacters_;
    }
}

}  // namespace tarnwic
