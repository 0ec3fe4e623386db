/*
 * Turns the reporting options into the objects that send. Start merges the stored choice with the
 * options, takes the callsign from the station file, and checks each target asked for before
 * creating its sender or publisher. Only when all checks pass is reporting_ built, on plain
 * pointers to the objects that sender_ and publisher_ own. Close then ends both.
 */
#include "app/listen_reports.h"

#include <random>

#include "adapters/mqtt/mqtt_publisher.h"
#include "adapters/posix/udp_sender.h"
#include "core/station_file.h"
#include "station/reporting_choice.h"
#ifdef TARNWIC_HAVE_SETTINGS
#include "adapters/settings/ini_settings.h"
#endif

namespace tarnwic::app {
namespace {

// How long the end waits for the broker to take what is queued.
constexpr int kCloseWaitMs = 5000;

// The station file's missing-file warning is the window's business.
class Silent final : public port::MessageBoxes {
    void Warning(std::string_view, std::string_view) override {}
    void Error(std::string_view, std::string_view) override {}
    void Information(std::string_view, std::string_view) override {}
};

// Loads the station file into a throwaway engine state with no window controls, and copies the
// callsign out before that state is freed.
std::string StationCallsign(const std::filesystem::path& folder) {
    std::unique_ptr<EngineState> state = MakeEngineState();
    Silent silent;
    Station station{*state, {}, {}};
    station.services.messages = &silent;
    station.services.workingFolder = folder;
    LoadStationFile(station);
    return state->Callsign.data();
}

}  // namespace

ListenReports::ListenReports() = default;
ListenReports::~ListenReports() {
    // Runs after an explicit Close as well, so the publisher and the sender must bear being closed
    // twice.
    Close();
}

bool ListenReports::Start(const ReportOptions& options, const std::filesystem::path& folder,
                          const port::Clock& clock, std::string& error) {
    // --pskreporter with no value leaves the collector empty.
    const bool spots = options.spots;
    // Nothing asked for counts as success, with reporting_ left empty and no file read.
    if (!spots && options.mqtt.empty()) return true;
    ReportingChoice choice;
    std::string settingsFile;
#ifdef TARNWIC_HAVE_SETTINGS
    settings::IniSettings settings;
    choice = ReadReportingChoice(settings);
    settingsFile = settings.File().string();
#endif
    // An option replaces the stored value only when it isn't empty. This comes before setup is
    // built, which takes the merged values.
    if (!options.locator.empty()) choice.locator = options.locator;
    if (!options.dial.empty()) choice.dialHz = ParseDialHz(options.dial);
    const std::string callsign = StationCallsign(folder);
    ReportingSetup setup{callsign, choice.locator, choice.dialHz};
    if (spots) {
        // An empty answer means that nothing the spots need is missing.
        error = SpotsMissing(callsign, choice);
        if (!error.empty()) return false;
        const std::string address = options.collector.empty() ? kSpotCollector : options.collector;
        const std::optional<posix::HostPort> collector = posix::ParseHostPort(address);
        if (!collector) {
            error = "--pskreporter takes HOST:PORT, not " + address;
            return false;
        }
        sender_ = std::make_unique<posix::UdpSender>(*collector);
        summary_ = "spots of " + callsign + " at " + choice.locator + " to " + address;
    }
    if (!options.mqtt.empty()) {
        // Checked here too, because publishing can be asked for without spots, and then the check
        // above was skipped.
        if (callsign.empty()) {
            error = "publishing needs the station's callsign: run Set Up";
            return false;
        }
        const std::optional<mqtt::BrokerAddress> broker = mqtt::ParseBrokerUrl(options.mqtt, error);
        if (!broker) return false;
        // The settings file must pass the privacy check only when it supplied a password;
        // otherwise its permissions don't matter.
        if (!choice.mqttPassword.empty() && !posix::PrivateFile(settingsFile, error)) return false;
        publisher_ = std::make_unique<mqtt::MqttPublisher>(
            mqtt::PublisherSetup{*broker, callsign, choice.mqttUser, choice.mqttPassword});
        // The separator is added only when spots have already put their part in the summary.
        if (!summary_.empty()) summary_ += "; ";
        summary_ += "publishing to " + broker->host + ":" + std::to_string(broker->port) +
                    " under " + publisher_->Topic("");
    }
    std::random_device random;
    // A target not asked for is passed as a null pointer.
    reporting_.emplace(setup, publisher_.get(), sender_.get(), clock.NowSteadyMs(),
                       static_cast<uint32_t>(random()));
    return true;
}

void ListenReports::Close() {
    // The publisher goes first and may hold up the end by as much as kCloseWaitMs, 5 s, while its
    // queue empties.
    if (publisher_) publisher_->Close(kCloseWaitMs);
    if (sender_) sender_->Close();
}

}  // namespace tarnwic::app
