// The station's reports to the network: datagrams to a spot collector and
// messages to a publish/subscribe broker. Neither ever waits for the
// network: each takes what it is given into a queue of its own and sends it
// from a thread of its own, so that a slow or absent network never delays
// reception. Both are called on one thread, the one that receives.
#pragma once

#include <cstdint>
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

}  // namespace tarnwic::port
