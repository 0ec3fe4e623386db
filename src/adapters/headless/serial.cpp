/*
 * Opens named ports, one holder per name at a time, and logs what is done to their lines. A port
 * keeps no line state itself: it writes through to the SerialPorts that opened it, which must
 * therefore outlive it. The state stays there after the port closes.
 */
#include "adapters/headless/serial.h"

namespace tarnwic::headless {

class SerialPorts::Port final : public port::SerialPort {
  public:
    Port(SerialPorts& ports, std::string_view name) : ports_(ports), name_(name) {}
    ~Port() override {
        // The name is released before the entry is logged, so an onCall that reacts to "close"
        // already finds the port free to open.
        ports_.held_.erase(name_);
        ports_.Log("close " + name_);
    }
    void RaiseDtrRts() override { Set(true, "raise "); }
    void DropDtrRts() override { Set(false, "drop "); }
    void SetLine(port::ModemLine line, bool raised) override {
        Lines& lines = ports_.LinesFor(name_);
        const bool dtr = line == port::ModemLine::Dtr;
        (dtr ? lines.dtr : lines.rts) = raised;
        ports_.Log(std::string(raised ? "raise " : "drop ") + (dtr ? "DTR " : "RTS ") + name_);
    }

  private:
    void Set(bool up, const char* what) {
        ports_.LinesFor(name_) = {up, up};
        ports_.Log(what + name_);
    }
    SerialPorts& ports_;
    std::string name_;
};

std::unique_ptr<port::SerialPort> SerialPorts::Open(std::string_view name) {
    const std::string n(name);
    if (present.count(name) == 0 || held_.count(name) != 0) {
        Log("refused " + n);
        return nullptr;
    }
    held_.insert(n);
    Log("open " + n);
    return std::make_unique<Port>(*this, name);
}

// Adds an entry with both lines down at a name's first use. The reference holds only until another
// name is added, since the vector may then move its entries.
SerialPorts::Lines& SerialPorts::LinesFor(std::string_view name) {
    for (auto& [n, l] : lines_)
        if (n == name) return l;
    lines_.emplace_back(std::string(name), Lines{});
    return lines_.back().second;
}

SerialPorts::Lines SerialPorts::LinesOf(std::string_view name) const {
    for (const auto& [n, l] : lines_)
        if (n == name) return l;
    return {};
}

}  // namespace tarnwic::headless

namespace tarnwic::headless {

void SerialPorts::Log(std::string entry) {
    log.push_back(std::move(entry));
    if (onCall) onCall(log.back());
}

}  // namespace tarnwic::headless
