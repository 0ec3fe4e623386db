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

std::string_view PortTextOf(int itemIndex) {
    if (itemIndex < 0 || itemIndex >= static_cast<int>(kPortNames.size())) return "NONE";
    return kPortNames[static_cast<size_t>(itemIndex)];
}

}  // namespace

void MainWindow::SetUp1Click() {
    const Controls& c = station_.controls;
    c.Panel1->SetEnabled(true);
    c.Panel1->SetVisible(true);
    c.Memo3->Clear();
    c.Memo3->InsertAtCaret(station_.state.Callsign.data());
    c.Memo3->SetFocus();
    const std::string_view port(station_.state.PttPortName.data());
    for (size_t i = 0; i < kPortNames.size(); ++i) {
        if (port == kPortNames[i]) c.RadioGroup1->SetItemIndex(static_cast<int>(i));
    }
}

void MainWindow::BitBtn1Click() {
    const Controls& c = station_.controls;
    c.Panel1->SetEnabled(false);
    c.Panel1->SetVisible(false);
    if (c.Memo3->TextLength() == 0) {
        c.Memo3->InsertAtCaret("NOCALL");
        c.Memo3->InsertAtCaret(" ");
    }
    const std::string_view portText = PortTextOf(c.RadioGroup1->ItemIndex());
    c.Memo3->InsertAtCaret(" ");
    c.Memo3->InsertAtCaret(portText);
    if (!SaveStationFile(station_, c.Memo3->Text())) return;
    ReloadStationFile(station_);
    ReopenPttPort(station_);
    c.Memo4->SetFocus();
}

void MainWindow::BitBtn2Click() {
    const Controls& c = station_.controls;
    c.Memo4->SetFocus();
    c.Panel1->SetEnabled(false);
    c.Panel1->SetVisible(false);
}

void MainWindow::Memo3KeyPress(char& key) {
    key = UpperCase(key);
}

}  // namespace tarnwic
