// Threads: Send, Sent and Problem run on the caller's thread; the lookup and
// the sending on the sender's own (Run). The queue and the counters are
// under mutex_.
#include "adapters/posix/udp_sender.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwic::posix {
namespace {

// Datagrams kept while the collector cannot be reached: an hour's worth.
constexpr size_t kMostQueued = 12;

}  // namespace

std::optional<HostPort> ParseHostPort(std::string_view text) {
    HostPort out;
    size_t colon;
    if (text.starts_with('[')) {
        const size_t close = text.find(']');
        // The size test comes before the index, so "[::1]" with nothing after the bracket is
        // refused without reading past the end. For "[::1]:4739", close is 4, the host is the
        // three characters from 1, and the colon is at 5.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        out.host = text.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        out.host = text.substr(0, colon);
    }
    out.port = text.substr(colon + 1);
    // The order matters: std::stoi throws on text without digits and on overflow, so it runs only
    // on one to five digits, at most 99999.
    if (out.host.empty() || out.port.empty() ||
        out.port.find_first_not_of("0123456789") != std::string::npos || out.port.size() > 5 ||
        std::stoi(out.port) < 1 || std::stoi(out.port) > 65535)
        return std::nullopt;
    return out;
}

UdpSender::UdpSender(HostPort collector) : collector_(std::move(collector)) {
    thread_ = std::thread([this] { Run(); });
}

// Close joins the thread first, so nothing else can be using socket_ when it is closed here.
UdpSender::~UdpSender() {
    Close();
    if (socket_ >= 0) close(socket_);
}

void UdpSender::Send(std::vector<uint8_t> datagram) {
    {
        std::lock_guard lock(mutex_);
        // A full queue gives up its oldest datagram, so a thirteenth pushes out the first and the
        // caller never waits for room.
        if (queue_.size() >= kMostQueued) queue_.pop_front();
        queue_.push_back(std::move(datagram));
    }
    wake_.notify_one();
}

uint64_t UdpSender::Sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::string UdpSender::Problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

// Can block for as long as the lookup and sending of everything still queued take. A second call
// finds the thread already joined and returns.
void UdpSender::Close() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

// Called by Run without mutex_ held, hence the message goes to the caller's string and not to
// problem_.
bool UdpSender::Open(std::string& problem) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(collector_.host.c_str(), collector_.port.c_str(), &hints, &found);
    if (rc != 0) {
        problem = "cannot find " + collector_.host + ": " + gai_strerror(rc);
        return false;
    }
    for (const addrinfo* a = found; a != nullptr && socket_ < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // Connecting a UDP socket sends nothing; it fixes the peer, so that send needs no address.
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            socket_ = fd;
        } else {
            // Built before close, which may overwrite errno.
            problem = "cannot send to " + collector_.host + ": " + std::strerror(errno);
            close(fd);
        }
    }
    freeaddrinfo(found);
    return socket_ >= 0;
}

void UdpSender::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        // An empty queue here means closing_ woke the wait; datagrams still queued at closing are
        // sent first.
        if (queue_.empty()) return;
        std::vector<uint8_t> datagram = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked for the lookup and the send, so Send, Sent and Problem do not wait on the
        // network.
        lock.unlock();
        std::string problem;
        bool sent = false;
        if (socket_ >= 0 || Open(problem)) {
            sent = send(socket_, datagram.data(), datagram.size(), 0) ==
                   static_cast<ssize_t>(datagram.size());
            if (!sent) problem = "cannot send to " + collector_.host + ": " + std::strerror(errno);
        }
        lock.lock();
        problem_ = problem;
        if (sent) ++sent_;
    }
}

bool PrivateFile(const std::string& path, std::string& why) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Any permission bit for group or others refuses the file: 0640 leaves 040, 0600 leaves 0.
    if ((st.st_mode & 077) == 0) return true;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    why = path + " holds a password and other users may read it (mode " + mode + "): chmod 600 " +
          path;
    return false;
}

}  // namespace tarnwic::posix
