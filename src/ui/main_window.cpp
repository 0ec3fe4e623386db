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
    tarnwic::FormActivate(station_);
    if (afterStartUp) afterStartUp();
}

void MainWindow::Timer1Timer() {
    const ReceiverChoice choice = Receiver();
    if (!choice.Tracked()) {
        tracking_ = false;
        tarnwic::Timer1Timer(station_);
        return;
    }
    if (!tracking_) {
        matched_->Restart();
        // The element stream broke: whatever the reader still holds is read
        // now, and it reads on from the new stream.
        if (reader_) ShowText(reader_->Flush());
    }
    tracking_ = true;
    const uint64_t before = station_.state.CaptureReadCount;
    // The tick may move TrackBar3 itself; that is not the operator's move.
    movingPhase_ = true;
    tarnwic::Timer1Timer(station_, *matched_, choice);
    movingPhase_ = false;
    if (reader_ && station_.state.CaptureReadCount != before) {
        for (const MatchedElement& e : matched_->Elements())
            ShowText(reader_->Push(likelihood_.Llr(e)));
    }
}

void MainWindow::Timer2Timer() {
    tarnwic::Timer2Timer(station_);
}

void MainWindow::Timer3Timer() {
    tarnwic::Timer3Timer(station_);
}

void MainWindow::Button1Click() {
    tarnwic::Button1Click(station_);
    // Either way the received stream breaks, and its timing is unknown after.
    tracking_ = false;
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
