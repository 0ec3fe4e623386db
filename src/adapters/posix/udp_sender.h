// Datagrams to one collector, "HOST:PORT", over UDP. Send only queues the
// datagram and wakes a thread of the sender's own, which looks the host up
// (again after a failure) and sends from one socket, so that every datagram
// leaves from the same source port and a slow name lookup never delays the
// caller. Nothing listens: the socket is only ever sent from.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "port/network.h"

namespace tarnwic::posix {

struct HostPort {
    std::string host;
    std::string port;
};
// "host:port" or "[v6]:port"; nothing for anything else.
std::optional<HostPort> ParseHostPort(std::string_view text);

class UdpSender final : public port::DatagramSender {
  public:
    explicit UdpSender(HostPort collector);
    ~UdpSender() override;
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    void Send(std::vector<uint8_t> datagram) override;
    uint64_t Sent() const override;
    std::string Problem() const override;
    // Sends what is queued and stops the thread (the destructor does it too).
    void Close();

  private:
    void Run();
    bool Open(std::string& problem);

    const HostPort collector_;
    int socket_ = -1;  // the thread's
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::vector<uint8_t>> queue_;
    bool closing_ = false;
    uint64_t sent_ = 0;
    std::string problem_;
    std::thread thread_;
};

// Whether a file of secrets is kept from other users: false, with why set
// (its mode, and what to do), when its group or others may read or write it.
bool PrivateFile(const std::string& path, std::string& why);

}  // namespace tarnwic::posix
