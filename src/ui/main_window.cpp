#include "ui/main_window.h"

#include "rx/analysis.h"
#include "rx/capture.h"
#include "rx/hell_display.h"
#include "rx/receive_tick.h"
#include "rx/waterfall.h"
#include "station/startup.h"
#include "station/switching.h"
#include "tx/cw_id_start.h"
#include "tx/playback.h"

namespace tarnwic {

std::string AboutText() {
    return std::string("tarnwic ") + kProgramVersion +
           "\nA very slow two-tone Hellschreiber station for tropospheric-scatter "
           "experiments.";
}

MainWindow::MainWindow(Station& station, port::Form& form)
    : station_(station), form_(form), matched_(std::make_unique<MatchedReceiver>()) {}

MainWindow::~MainWindow() = default;

void MainWindow::FormActivate() {
    // Later activations (a message box closed, the operator back from another
    // program) run nothing. The flag is set first: the sequence itself shows
    // message boxes, and the window is activated again when they close.
    if (activated_) return;
    activated_ = true;
    LoadOptions();
    LoadFileMenu();
    tarnwic::FormActivate(station_);
    if (afterStartUp) afterStartUp();
}

void MainWindow::Timer2Timer() {
    tarnwic::Timer2Timer(station_);
}

void MainWindow::Button11Click() {
    StartCwId(station_);
}

void MainWindow::TrackBar1Change() {
    UpdateWaterfallGain(station_.state, station_.controls.TrackBar1->Position());
    station_.controls.Memo4->SetFocus();
}

void MainWindow::TrackBar2Change() {
    UpdateDisplayGain(station_.state, station_.controls.TrackBar2->Position());
    station_.controls.Memo4->SetFocus();
}

void MainWindow::TrackBar3Change() {
    UpdateSamplingPhase(station_.state, station_.controls.TrackBar3->Position());
    port::MenuItem* automatic = station_.controls.AutomaticPhase1;
    if (!movingPhase_ && automatic != nullptr && automatic->Checked()) {
        automatic->SetChecked(false);
        AutomaticPhase1Click();
    }
}

void MainWindow::RadioGroup2Click() {
    UpdateBandEdges(station_.state, station_.controls.RadioGroup2->ItemIndex());
}

void MainWindow::Exit1Click() {
    form_.Close();
}

void MainWindow::Help1Click() {
    station_.services.help->Open(kHelpPage);
}

void MainWindow::About1Click() {
    station_.services.messages->Warning(AboutText(), kWindowCaption);
}

}  // namespace tarnwic
