// The station's reports to the network: datagrams to a spot collector and
// messages to a publish/subscribe broker. Neither ever waits for the
// network: each takes what it is given into a queue of its own and sends it
// from a thread of its own, so that a slow or absent network never delays
// reception. Both are called on one thread, the one that receives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwic::port {

class DatagramSender {
  public:
    virtual ~DatagramSender() = default;
    // Hands one datagram over to be sent to the collector.
    virtual void Send(std::vector<uint8_t> datagram) = 0;
    // Datagrams sent, all told, and why the last one could not be (empty
    // when it was).
    virtual uint64_t Sent() const = 0;
    virtual std::string Problem() const = 0;
};

struct PublisherStatus {
    bool connected = false;
    uint64_t published = 0;  // messages the broker has acknowledged
    uint64_t dropped = 0;    // the oldest messages dropped from a full queue
    size_t queued = 0;
    std::string problem;  // why it is not connected, or empty
};

class Publisher {
  public:
    virtual ~Publisher() = default;
    // Queues one message for the station's own topic named (under the
    // broker's prefix and the station's callsign); messages go out in the
    // order given.
    virtual void Publish(std::string_view topic, std::string payload) = 0;
    virtual PublisherStatus Status() const = 0;
};

// The operator's choice of reports (see station/reporting_choice.h for how
// the settings file keeps it).
struct ReportingChoice {
    bool spots = false;
    std::string collector;  // HOST:PORT; empty for the collector's own address
    std::string locator;
    uint64_t dialHz = 0;
    bool mqtt = false;
    std::string mqttUrl;
    std::string mqttUser;      // from the settings file only
    std::string mqttPassword;  // from the settings file only, never shown
    bool operator==(const ReportingChoice&) const = default;
};

// Makes the senders a choice asks for. Nothing, with error set, when it
// cannot (a URL it does not take, a settings file with a password that
// others may read).
class NetworkLinks {
  public:
    virtual ~NetworkLinks() = default;
    virtual std::unique_ptr<Publisher> MakePublisher(const ReportingChoice& choice,
                                                     std::string_view callsign,
                                                     std::string& error) = 0;
    virtual std::unique_ptr<DatagramSender> MakeCollector(std::string_view address,
                                                          std::string& error) = 0;
};

// Options > Reporting...: shows the choice and a line on how the reports
// stand, and waits for the operator. The choice, or nothing when cancelled.
class ReportingDialog {
  public:
    virtual ~ReportingDialog() = default;
    virtual std::optional<ReportingChoice> Choose(const ReportingChoice& current,
                                                  std::string_view status) = 0;
};

}  // namespace tarnwic::port
