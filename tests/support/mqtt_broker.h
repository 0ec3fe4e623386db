// A private Mosquitto broker on a free loopback port, started as a child
// process and stopped by its PID, keeping its sessions in its folder across
// a stop and a start (so a subscriber's queued messages survive); with a
// password file when given a user and password. A subscriber, run as
// mosquitto_sub with a session of its own, writes what arrives to a file,
// a message a line as "TOPIC PAYLOAD".
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/rig_daemon.h"
#include "support/shell_child.h"

namespace tarnwic::testing {

class MqttBroker {
  public:
    // folder holds its configuration, its sessions and its log.
    // With tls, the broker takes TLS only, with a certificate of its own
    // for "localhost" made here (CertificateFile()).
    explicit MqttBroker(std::filesystem::path folder, std::string user = {},
                        std::string password = {}, bool tls = false)
        : folder_(std::move(folder)), port_(FreeLoopbackPort()) {
        std::filesystem::create_directories(folder_);
        std::ofstream conf(folder_ / "mosquitto.conf");
        conf << "listener " << port_ << " 127.0.0.1\n"
             << "persistence true\npersistence_location " << folder_.string() << "/\n";
        if (tls) {
            const std::string key = (folder_ / "key.pem").string();
            RunProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                   "-out", CertificateFile(), "-days", "2", "-subj",
                                   "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"});
            conf << "certfile " << CertificateFile() << "\nkeyfile " << key << "\n";
        }
        // Run as root, the broker would become the user "mosquitto", who
        // cannot write here.
        if (geteuid() == 0) conf << "user root\n";
        if (user.empty()) {
            conf << "allow_anonymous true\n";
        } else {
            const std::string file = (folder_ / "passwords").string();
            RunProgram("mosquitto_passwd", {"-b", "-c", file, user, password});
            conf << "allow_anonymous false\npassword_file " << file << "\n";
        }
    }
    ~MqttBroker() { Stop(); }

    int Port() const { return port_; }
    std::string CertificateFile() const { return (folder_ / "cert.pem").string(); }
    std::string Url(const std::string& prefix) const {
        return "mqtt://127.0.0.1:" + std::to_string(port_) + "/" + prefix;
    }

    // Starts it and waits (at most 5 s) until it takes connections.
    bool Start() {
        const std::string conf = (folder_ / "mosquitto.conf").string();
        const std::string log = (folder_ / "broker.log").string();
        broker_ = std::make_unique<ShellChild>("mosquitto -c '" + conf + "' >>'" + log + "' 2>&1");
        for (int i = 0; i < 100; ++i) {
            if (Accepts()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void Stop() { broker_.reset(); }

    // A subscriber to topics (QoS 1, a session kept across reconnections),
    // writing to file; it has subscribed once it returns.
    std::unique_ptr<ShellChild> Subscribe(const std::string& topics,
                                          const std::filesystem::path& file) const {
        const std::string port = std::to_string(port_);
        auto child =
            std::make_unique<ShellChild>("stdbuf -oL mosquitto_sub -h 127.0.0.1 -p " + port +
                                         " -q 1 -c -i tarnwic-test -v -t '" + topics +
                                         "' -t probe >'" + file.string() + "' 2>/dev/null");
        for (int i = 0; i < 100; ++i) {
            RunProgram("mosquitto_pub",
                       {"-h", "127.0.0.1", "-p", port, "-q", "1", "-t", "probe", "-m", "here"});
            std::ifstream in(file);
            std::string line;
            if (std::getline(in, line) && line == "probe here") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return child;
    }

  private:
    bool Accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    std::filesystem::path folder_;
    int port_;
    std::unique_ptr<ShellChild> broker_;
};

// The lines of a file, less the subscriber's probes (and one empty line
// when there are none).
inline std::vector<std::string> Received(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.starts_with("probe ")) lines.push_back(line);
    if (lines.empty()) lines.emplace_back();
    return lines;
}

}  // namespace tarnwic::testing
