#include "adapters/posix/serial_ports.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnwic::posix {

namespace {

class Port final : public port::SerialPort {
  public:
    explicit Port(int fd) : fd_(fd) {}
    ~Port() override { ::close(fd_); }
    // Failures are not reported: the lines then simply stay as they were.
    void RaiseDtrRts() override { Lines(TIOCMBIS); }
    void DropDtrRts() override { Lines(TIOCMBIC); }
    void SetLine(port::ModemLine line, bool raised) override {
        Lines(raised ? TIOCMBIS : TIOCMBIC, line == port::ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS);
    }

  private:
    void Lines(unsigned long request, int bits = TIOCM_DTR | TIOCM_RTS) {
        (void)::ioctl(fd_, request, &bits);
    }
    int fd_;
};

}  // namespace

ComMap DefaultComMap() {
    ComMap map;
    for (size_t i = 0; i < map.size(); ++i) {
        const std::string variable = "TARNWIC_COM" + std::to_string(i + 1);
        const char* path = std::getenv(variable.c_str());
        map[i] = path != nullptr ? path : "/dev/ttyS" + std::to_string(i);
    }
    return map;
}

std::unique_ptr<port::SerialPort> SerialPorts::Open(std::string_view name) {
    static constexpr std::string_view kNames[] = {"COM1", "COM2", "COM3", "COM4"};
    const std::string* path = nullptr;
    for (size_t i = 0; i < map_.size(); ++i)
        if (name == kNames[i]) path = &map_[i];
    if (path == nullptr || path->empty()) return nullptr;

    const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Exclusive: the advisory lock keeps out other programs that lock their
    // ports, the terminal's exclusive mode everything else not run as root.
    // A device that cannot report its modem lines cannot key a transmitter.
    int bits = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0 ||
        ::ioctl(fd, TIOCMGET, &bits) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<Port>(fd);
}

}  // namespace tarnwic::posix
