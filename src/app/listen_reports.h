// The listener's reports to the network, as its options ask: spots to the
// reception-report collector (--pskreporter, with --locator and --dial-hz or
// the settings file's), text lines, path rows and spots to an MQTT broker
// (--mqtt URL, the user and password from the settings file alone, which
// must then be readable by its owner only). Nothing is reported unless
// asked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "port/clock.h"
#include "station/live_programs.h"
#include "station/reporting.h"

namespace tarnwic::mqtt {
class MqttPublisher;
}
namespace tarnwic::posix {
class UdpSender;
}

namespace tarnwic::app {

using tarnwic::ReportOptions;

class ListenReports {
  public:
    ListenReports();
    ~ListenReports();
    // Sets up what options ask for, the station's callsign taken from the
    // station file in folder. False, with error set, when something is
    // missing or wrong (nothing is then reported).
    bool Start(const ReportOptions& options, const std::filesystem::path& folder,
               const port::Clock& clock, std::string& error);
    // The reporting to give the listener, or none when nothing is asked.
    Reporting* reporting() { return reporting_ ? &*reporting_ : nullptr; }
    // What is reported, for the start-up line; empty when nothing.
    const std::string& Summary() const { return summary_; }
    // After the listener's Stop: the queued messages sent (for a few
    // seconds at most), the broker told "offline".
    void Close();

  private:
    std::unique_ptr<mqtt::MqttPublisher> publisher_;
    std::unique_ptr<posix::UdpSender> sender_;
    std::optional<Reporting> reporting_;
    std::string summary_;
};

}  // namespace tarnwic::app
