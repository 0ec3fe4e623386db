// The window's senders of reports: the MQTT publisher (libmosquitto) and the
// UDP sender to the collector, made as Options > Reporting... asks.
#pragma once

#include <filesystem>

#include "port/network.h"

namespace tarnwic::app {

class NetworkLinks final : public port::NetworkLinks {
  public:
    // settingsFile: where the user and password came from, which others
    // must not be able to read.
    explicit NetworkLinks(std::filesystem::path settingsFile)
        : settingsFile_(std::move(settingsFile)) {}
    std::unique_ptr<port::Publisher> MakePublisher(const port::ReportingChoice& choice,
                                                   std::string_view callsign,
                                                   std::string& error) override;
    std::unique_ptr<port::DatagramSender> MakeCollector(std::string_view address,
                                                        std::string& error) override;

  private:
    std::filesystem::path settingsFile_;
};

}  // namespace tarnwic::app
