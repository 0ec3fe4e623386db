/*
 * Makes the senders that carry reports off the machine, each from an address typed as text. Both
 * methods parse the address first and build a sender only from one that parsed; a null result
 * means the choice was refused.
 */
#include "app/network_links.h"

#include "adapters/mqtt/mqtt_publisher.h"
#include "adapters/posix/udp_sender.h"

namespace tarnwic::app {

std::unique_ptr<port::Publisher> NetworkLinks::MakePublisher(const port::ReportingChoice& choice,
                                                             std::string_view callsign,
                                                             std::string& error) {
    const std::optional<mqtt::BrokerAddress> broker = mqtt::ParseBrokerUrl(choice.mqttUrl, error);
    if (!broker) return nullptr;
    // The settings file's permissions count only when a password is set; without one the publisher
    // is made whatever they are.
    if (!choice.mqttPassword.empty() && !posix::PrivateFile(settingsFile_.string(), error))
        return nullptr;
    return std::make_unique<mqtt::MqttPublisher>(
        mqtt::PublisherSetup{*broker, std::string(callsign), choice.mqttUser, choice.mqttPassword});
}

std::unique_ptr<port::DatagramSender> NetworkLinks::MakeCollector(std::string_view address,
                                                                  std::string& error) {
    const std::optional<posix::HostPort> collector = posix::ParseHostPort(address);
    // ParseHostPort gives no reason for a refusal, so the message is made here.
    if (!collector) {
        error = "the collector's address is HOST:PORT, not " + std::string(address);
        return nullptr;
    }
    return std::make_unique<posix::UdpSender>(*collector);
}

}  // namespace tarnwic::app
