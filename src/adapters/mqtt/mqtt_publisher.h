// The station's messages to an MQTT broker, through libmosquitto.
//
// Publish (the receiving thread) only puts the message into a bounded queue
// and wakes the network thread; when the queue is full the oldest message is
// dropped. The network thread connects, reconnects after a loss with a
// back-off from 1 s doubling to 60 s, and sends the queue in order, one
// message at a time at QoS 1: a message leaves the queue only once the
// broker has acknowledged it, so a connection lost under it sends it again
// on the next (at worst the broker sees it twice), and nothing queued is
// lost or reordered. Each connection is made afresh, with a last will
// "offline" (retained) on prefix/CALLSIGN/status, and publishes "online"
// there (retained) first; Close publishes "offline" before it disconnects.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "port/network.h"

struct mosquitto;

namespace tarnwic::mqtt {

struct BrokerAddress {
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string prefix;  // the topics' first levels, without a "/" at either end
};

// "mqtt://host[:port][/prefix]" (port 1883 by default) or "mqtts://..." (TLS,
// 8883). A URL with a user or password in it is refused: they belong in the
// settings file. Nothing, with error set, for anything else.
std::optional<BrokerAddress> ParseBrokerUrl(std::string_view url, std::string& error);

struct PublisherSetup {
    BrokerAddress broker;
    std::string callsign;
    std::string user;  // none when empty
    std::string password;
    size_t queueMost = 20000;  // two weeks of path rows
    // The certificates a TLS broker's is checked against: the system's, or
    // the one file caFile when given.
    std::string caPath = "/etc/ssl/certs";
    std::string caFile = {};
};

class MqttPublisher final : public port::Publisher {
  public:
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 60000;
    // How long the end waits for the queue unless Close was called first.
    static constexpr int kEndWaitMs = 2000;

    explicit MqttPublisher(PublisherSetup setup);
    // Closes, waiting kEndWaitMs at most, unless Close was called.
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    void Publish(std::string_view topic, std::string payload) override;
    port::PublisherStatus Status() const override;
    // The clean end: what is queued sent while connected (waiting at most
    // waitMs for it), "offline" published, the connection closed.
    void Close(int waitMs);

    // The topic a station's messages named topic go to.
    std::string Topic(std::string_view topic) const;

  private:
    struct Message {
        std::string topic;
        std::string payload;
    };
    class Connection;
    friend class Connection;

    void Run();
    bool Done() const;
    // Waits up to ms, or until Close.
    void Sleep(int ms);
    void Wake();

    const PublisherSetup setup_;
    const std::string statusTopic_;
    int wakeFd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::deque<Message> queue_;
    std::optional<Message> inflight_;  // handed to the broker, not yet acknowledged
    bool connected_ = false;
    bool closing_ = false;
    int64_t closeByMs_ = 0;
    uint64_t published_ = 0;
    uint64_t dropped_ = 0;
    std::string problem_;
    std::thread thread_;
};

}  // namespace tarnwic::mqtt
