// The Transmit Buffer's key filter, the CQ, QRZ and Macro1 buttons and the
// Other Station box.
#include "ui/main_window.h"

namespace tarnwic {

void MainWindow::OnTransmitBufferKey(char& key) {
    key = UpperCase(key);
    // The Transmit Buffer is one stream of characters: no line breaks typed.
    if (key == '\n' || key == '\r') key = 0;
}

void MainWindow::OnOtherStationKey(char& key) {
    key = UpperCase(key);
}

void MainWindow::OnOtherStationDoubleClick() {
    station_.controls.otherStation->Clear();
}

void MainWindow::OnCq() {
    station_.controls.transmitBuffer->InsertAtCaret(station_.state.CqText.data());
    station_.controls.transmitBuffer->SetFocus();
}

void MainWindow::OnQrz() {
    station_.controls.transmitBuffer->InsertAtCaret(station_.state.QrzText.data());
    station_.controls.transmitBuffer->SetFocus();
}

void MainWindow::OnMacro() {
    port::TextBox& transmitBuffer = *station_.controls.transmitBuffer;
    port::TextBox& otherStation = *station_.controls.otherStation;
    if (otherStation.TextLength() == 0) return;
    transmitBuffer.InsertAtCaret(" ");
    otherStation.SelectAll();
    otherStation.CopyToClipboard();
    transmitBuffer.PasteFromClipboard();
    transmitBuffer.InsertAtCaret(" DE ");
    transmitBuffer.InsertAtCaret(station_.state.Callsign.data());
    transmitBuffer.SetFocus();
}

}  // namespace tarnwic
