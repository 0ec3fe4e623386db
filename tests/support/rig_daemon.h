// Hamlib's rig daemon serving its dummy rig, with PTT by command, on a free
// loopback port: started as a child process and stopped by its PID. A plain
// client of its text protocol asks the rig for its PTT state, so what the
// rig reports is read independently of the program's own rig control. The
// daemon can be paused to play a rig that stops answering; a loopback port
// that takes connections but never answers plays one that never did.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tarnwic::testing {

// A loopback socket bound to a port the system picked; listening if asked.
class LoopbackSocket {
  public:
    explicit LoopbackSocket(bool listening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        if (listening) ::listen(fd_, 4);
    }
    ~LoopbackSocket() { ::close(fd_); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    int Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A free loopback port: bound, read back and let go again.
inline int FreeLoopbackPort() {
    return LoopbackSocket(false).Port();
}

// One connection to a rig daemon, speaking its text protocol.
class RigClient {
  public:
    explicit RigClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RigClient() { ::close(fd_); }
    RigClient(const RigClient&) = delete;
    RigClient& operator=(const RigClient&) = delete;
    bool Connected() const { return connected_; }

    // The rig's PTT state: 0 or 1, or -1 when the daemon does not answer
    // within two seconds.
    int Ptt() {
        const std::string line = Ask("t\n");
        if (line == "0") return 0;
        if (line == "1") return 1;
        return -1;
    }

  private:
    std::string Ask(const std::string& command) {
        if (!connected_ || ::send(fd_, command.data(), command.size(), MSG_NOSIGNAL) < 0) return {};
        std::string line;
        pollfd p{fd_, POLLIN, 0};
        char c = 0;
        while (::poll(&p, 1, 2000) == 1 && ::recv(fd_, &c, 1, 0) == 1) {
            if (c == '\n') return line;
            line.push_back(c);
        }
        return {};
    }
    int fd_ = -1;
    bool connected_ = false;
};

// The loopback sockets on port, from the kernel's table: the state of each
// (as the table writes it: "0A" listening, "01" connected, "08" closed by
// the other end but not yet here) and its inode.
struct LoopbackSocketEntry {
    std::string state;
    std::string inode;
};

inline std::vector<LoopbackSocketEntry> SocketsOnPort(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    char local[16];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::vector<LoopbackSocketEntry> entries;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, node;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> node;
        if (address == local) entries.push_back({state, node});
    }
    return entries;
}

// True when process pid holds the loopback socket listening on port: the
// daemon answering there is that process, not another test's.
inline bool ListensOn(pid_t pid, int port) {
    std::string inode;
    for (const LoopbackSocketEntry& e : SocketsOnPort(port))
        if (e.state == "0A") inode = e.inode;
    if (inode.empty()) return false;
    const std::string socket = "socket:[" + inode + "]";
    std::error_code error;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
        if (std::filesystem::read_symlink(fd.path(), error) == socket) return true;
    }
    return false;
}

// rigctld serving the dummy rig, whose PTT follows commands, on 127.0.0.1.
class RigDaemon {
  public:
    RigDaemon() {
        // Another program may take the free port first: then again elsewhere.
        for (int attempt = 0; attempt < 5 && !started_; ++attempt) Launch();
    }
    ~RigDaemon() { End(); }
    RigDaemon(const RigDaemon&) = delete;
    RigDaemon& operator=(const RigDaemon&) = delete;

    bool Started() const { return started_; }
    // Stops the daemon where it is: its connections stay open, and nothing
    // on them is answered until it goes on.
    void Pause() {
        ::kill(pid_, SIGSTOP);
        // The stop lands a moment later; wait until it has.
        for (int i = 0; i < 200 && State() != 'T'; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void GoOn() { ::kill(pid_, SIGCONT); }
    // Waits up to ten seconds for the daemon to have no client left: every
    // connection ended, and what came on it read and answered. False when
    // one is still there.
    bool WaitForNoClients() const {
        const auto clients = [this] {
            int n = 0;
            for (const LoopbackSocketEntry& e : SocketsOnPort(port_))
                n += e.state == "01" || e.state == "08";
            return n;
        };
        for (int i = 0; i < 1000 && clients() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return clients() == 0;
    }
    int Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    void Launch() {
        port_ = FreeLoopbackPort();
        const std::string port = std::to_string(port_);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Its own chatter is of no interest.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execlp("rigctld", "rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t",
                     port.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready once it listens on its port and answers there.
        for (int i = 0; i < 100 && pid_ > 0; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;  // it has ended: not installed, or the port was taken
                return;
            }
            if (ListensOn(pid_, port_) && RigClient(port_).Ptt() >= 0) {
                started_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        End();
    }
    // The process's state letter from /proc ('T' once stopped).
    char State() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(')');
        return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
    }
    void End() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::kill(pid_, SIGCONT);  // a stopped daemon ends only once it runs again
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    int port_ = 0;
    pid_t pid_ = -1;
    bool started_ = false;
};

}  // namespace tarnwic::testing
