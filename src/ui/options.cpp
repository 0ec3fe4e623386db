// The Options menu: receiver choices beyond the station file, each remembered
// in the settings file and unchecked until first chosen.
#include "ui/main_window.h"

namespace tarnwic {
namespace {

constexpr const char* kAutomaticPhaseKey = "receiver/automaticPhase";
constexpr const char* kMatchedReceiverKey = "receiver/matched";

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
    LoadSoundDevices();
}

void MainWindow::AutomaticPhase1Click() {
    Remember(station_, kAutomaticPhaseKey, station_.controls.AutomaticPhase1);
}

void MainWindow::MatchedReceiver1Click() {
    Remember(station_, kMatchedReceiverKey, station_.controls.MatchedReceiver1);
}

}  // namespace tarnwic
