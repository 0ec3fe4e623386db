// Options > Reporting...: spots to the reception-report collector and
// messages to an MQTT broker, as the settings file keeps the choice (both
// off at first start).
#include <random>

#include "station/reporting_choice.h"
#include "ui/main_window.h"

namespace tarnwic {

void MainWindow::OnReporting() {
    const Services& services = station_.services;
    if (services.reportingDialog == nullptr || services.settings == nullptr) return;
    const ReportingChoice current = ReadReportingChoice(*services.settings);
    const std::string status = reports_ ? reports_->Status() : std::string("nothing is reported");
    const std::optional<ReportingChoice> chosen = services.reportingDialog->Choose(current, status);
    if (chosen) {
        WriteReportingChoice(*services.settings, *chosen);
        StartReporting();
    }
    if (station_.controls.transmitBuffer != nullptr) station_.controls.transmitBuffer->SetFocus();
}

// The reports as the settings file has them, made afresh: what the old
// ones held is sent first. The dial, when none is set, is read from a rig
// keyed by CAT now (at the start, and when the dialog is closed with OK).
void MainWindow::StartReporting() {
    StopReporting();
    const Services& services = station_.services;
    if (services.settings == nullptr || services.network == nullptr) return;
    ReportingChoice choice = ReadReportingChoice(*services.settings);
    if (!choice.spots && !choice.mqtt) return;
    // No dial set: the rig's, when it is keyed by CAT and says.
    if (choice.dialHz == 0 && station_.state.PttRig)
        choice.dialHz = station_.state.PttRig->DialHz().value_or(0);
    const std::string callsign = station_.state.Callsign.data();
    std::string problem = choice.spots ? SpotsMissing(callsign, choice) : std::string();
    std::unique_ptr<port::DatagramSender> collector;
    if (choice.spots && problem.empty())
        collector = services.network->MakeCollector(
            choice.collector.empty() ? kSpotCollector : choice.collector, problem);
    std::unique_ptr<port::Publisher> publisher;
    std::string publishing;
    if (choice.mqtt && callsign.empty()) publishing = "publishing needs the station's callsign";
    if (choice.mqtt && !callsign.empty())
        publisher = services.network->MakePublisher(choice, callsign, publishing);
    for (const std::string& p : {problem, publishing})
        if (!p.empty() && services.messages != nullptr)
            services.messages->Warning(p, port::kWindowCaption);
    if (!collector && !publisher) return;
    std::random_device random;
    reports_ =
        std::make_unique<WindowReports>(std::move(publisher), std::move(collector),
                                        ReportingSetup{callsign, choice.locator, choice.dialHz},
                                        NowSteadyMs(), static_cast<uint32_t>(random()));
}

void MainWindow::StopReporting() {
    if (reports_) reports_->Finish(NowSteadyMs(), NowUtcMs());
    reports_.reset();
}

void MainWindow::Report(std::span<const StampedCharacter> characters, const PathReading& path) {
    if (!reports_ || replay_) return;
    reports_->Block(characters, path, NowSteadyMs());
    const std::string note = reports_->TakeNote();
    if (!note.empty() && station_.services.messages != nullptr)
        station_.services.messages->Warning(note, port::kWindowCaption);
}

}  // namespace tarnwic
