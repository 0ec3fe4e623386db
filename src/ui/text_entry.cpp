// The Transmit Buffer's key filter, the CQ, QRZ and Macro1 buttons and the
// Other Station box.
#include "ui/main_window.h"

namespace tarnwic {

void MainWindow::Memo4KeyPress(char& key) {
    key = UpperCase(key);
    // The Transmit Buffer is one stream of characters: no line breaks typed.
    if (key == '\n' || key == '\r') key = 0;
}

void MainWindow::Memo6KeyPress(char& key) {
    key = UpperCase(key);
}

void MainWindow::Memo6DblClick() {
    station_.controls.Memo6->Clear();
}

void MainWindow::Button7Click() {
    station_.controls.Memo4->InsertAtCaret(station_.state.CqText.data());
    station_.controls.Memo4->SetFocus();
}

void MainWindow::Button8Click() {
    station_.controls.Memo4->InsertAtCaret(station_.state.QrzText.data());
    station_.controls.Memo4->SetFocus();
}

void MainWindow::Button10Click() {
    port::TextBox& memo4 = *station_.controls.Memo4;
    port::TextBox& memo6 = *station_.controls.Memo6;
    if (memo6.TextLength() == 0) return;
    memo4.InsertAtCaret(" ");
    memo6.SelectAll();
    memo6.CopyToClipboard();
    memo4.PasteFromClipboard();
    memo4.InsertAtCaret(" DE ");
    memo4.InsertAtCaret(station_.state.Callsign.data());
    memo4.SetFocus();
}

}  // namespace tarnwic
