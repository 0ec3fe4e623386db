// The station setup panel: callsign and PTT port, saved to the station file.
#include <array>
#include <string_view>

#include "core/station_file.h"
#include "station/ptt.h"
#include "ui/main_window.h"

namespace tarnwic {
namespace {

// The port choice's items, by item index.
constexpr std::array<std::string_view, 5> kPortNames = {"COM1", "COM2", "COM3", "COM4", "NONE"};

// An index outside 0 to 4, such as -1, gives "NONE", the same text as the last item.
std::string_view PortTextOf(int itemIndex) {
    if (itemIndex < 0 || itemIndex >= static_cast<int>(kPortNames.size())) return "NONE";
    return kPortNames[static_cast<size_t>(itemIndex)];
}

}  // namespace

void MainWindow::OnSetup() {
    const Controls& c = station_.controls;
    c.setupPanel->SetEnabled(true);
    c.setupPanel->SetVisible(true);
    // Emptied first because the callsign goes in by insertion, and an earlier OK leaves the port
    // name in this box too.
    c.callsignBox->Clear();
    c.callsignBox->InsertAtCaret(station_.state.Callsign.data());
    c.callsignBox->SetFocus();
    const std::string_view port(station_.state.PttPortName.data());
    // A position in kPortNames is also the item index, so "COM3" selects item 2; a name not in the
    // table leaves the selection as it was.
    for (size_t i = 0; i < kPortNames.size(); ++i) {
        if (port == kPortNames[i]) c.pttPort->SetItemIndex(static_cast<int>(i));
    }
}

void MainWindow::OnSetupOk() {
    const Controls& c = station_.controls;
    c.setupPanel->SetEnabled(false);
    c.setupPanel->SetVisible(false);
    if (c.callsignBox->TextLength() == 0) {
        c.callsignBox->InsertAtCaret("NOCALL");
        c.callsignBox->InsertAtCaret(" ");
    }
    const std::string_view portText = PortTextOf(c.pttPort->ItemIndex());
    // The box itself carries the text to be saved: with the caret at its end, "Q1ABC" and item 1
    // become "Q1ABC COM2".
    c.callsignBox->InsertAtCaret(" ");
    c.callsignBox->InsertAtCaret(portText);
    // A failed save ends here, before the reload and the reopening of the PTT port, with the panel
    // already hidden.
    if (!SaveStationFile(station_, c.callsignBox->Text())) return;
    ReloadStationFile(station_);
    ReopenPttPort(station_);
    c.transmitBuffer->SetFocus();
}

void MainWindow::OnSetupCancel() {
    const Controls& c = station_.controls;
    c.transmitBuffer->SetFocus();
    c.setupPanel->SetEnabled(false);
    c.setupPanel->SetVisible(false);
}

void MainWindow::OnCallsignKey(char& key) {
    key = UpperCase(key);
}

}  // namespace tarnwic
