/*
 * Turns window events into work on the station: the handlers read a control's position or forward
 * to a free function that takes the station. The constructor also gives the received page a way to
 * ask for the line still being painted, taken from the pipeline in use at that moment. The first
 * activation restores the options and the File menu, then runs the station's start-up sequence,
 * and last calls afterStartUp.
 */
#include "ui/main_window.h"

#include "rx/classic/analysis.h"
#include "rx/classic/receive_tick.h"
#include "rx/display/hell_display.h"
#include "rx/display/waterfall.h"
#include "station/capture.h"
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
    : station_(station), form_(form), pipeline_(ReceivePipeline::ReadTiming::AsMeasured) {
    page_.SetLineInProgress([this](PageLine* line) {
        const port::Picture* current = station_.controls.hellCurrent;
        if (current == nullptr) return false;
        // A null line asks only whether a line has begun; otherwise the line is filled in and the
        // result says whether there is one.
        if (line == nullptr) return LineWatcher::LineBegun(station_.state);
        if (!Pipeline().LineInProgress(station_.state, *current, *line)) return false;
        if (replayReading_) *line = replayReading_->OnPage(*line, NowUtcMs());
        return true;
    });
}

MainWindow::~MainWindow() = default;

void MainWindow::OnActivate() {
    // Later activations (a message box closed, the operator back from another
    // program) run nothing. The flag is set first: the sequence itself shows
    // message boxes, and the window is activated again when they close.
    if (activated_) return;
    activated_ = true;
    LoadOptions();
    LoadFileMenu();
    tarnwic::OnActivate(station_);
    if (afterStartUp) afterStartUp();
}

void MainWindow::OnRefillTimer() {
    tarnwic::OnRefillTimer(station_);
}

void MainWindow::OnCwId() {
    StartCwId(station_);
}

void MainWindow::OnWaterfallSensitivity() {
    UpdateWaterfallGain(station_.state, station_.controls.waterfallSensitivity->Position());
    // The keyboard goes back to the transmit text, so typing can carry on once the control has
    // been moved.
    station_.controls.transmitBuffer->SetFocus();
}

void MainWindow::OnDisplaySensitivity() {
    UpdateDisplayGain(station_.state, station_.controls.displaySensitivity->Position());
    station_.controls.transmitBuffer->SetFocus();
}

void MainWindow::OnSamplingPhase() {
    UpdateSamplingPhase(station_.state, station_.controls.samplingPhase->Position());
    port::MenuItem* automatic = station_.controls.automaticPhaseItem;
    if (!movingPhase_ && automatic != nullptr && automatic->Checked()) {
        // Unchecked first, because OnAutomaticPhase stores the item's state as it finds it; in the
        // other order the settings file would keep the automatic phase on.
        automatic->SetChecked(false);
        OnAutomaticPhase();
    }
}

void MainWindow::OnBandwidth() {
    UpdateBandEdges(station_.state, station_.controls.bandwidth->ItemIndex());
}

void MainWindow::OnExit() {
    form_.Close();
}

void MainWindow::OnHelp() {
    // Set before Open, so a failure during the call already finds its handler. It reports a guide
    // that could not be opened; a false return from Open is told below as one not found, with the
    // places looked in.
    station_.services.help->onFailed = [this](const std::string& file, const std::string& why) {
        station_.services.messages->Warning(
            std::string("The operator's guide ") + file + " could not be opened: " + why + ".",
            kWindowCaption);
    };
    std::vector<std::string> looked;
    if (station_.services.help->Open(kHelpPage, looked)) return;
    std::string text = std::string("The operator's guide ") + kHelpPage + " was not found.";
    if (!looked.empty()) text += "\nLooked for:";
    for (const std::string& file : looked) text += "\n" + file;
    station_.services.messages->Warning(text, kWindowCaption);
}

void MainWindow::OnAbout() {
    station_.services.messages->Warning(AboutText(), kWindowCaption);
}

}  // namespace tarnwic
