// Serial ports that exist only as names: every open, line change and close
// is written to a log, so tests can see exactly what the PTT logic did.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "port/serial.h"

namespace tarnwic::headless {

class SerialPorts final : public port::SerialPorts {
  public:
    std::unique_ptr<port::SerialPort> Open(std::string_view name) override;

    // Names that can be opened; a name already held cannot be opened again.
    std::set<std::string, std::less<>> present{"COM1", "COM2"};
    // One entry per call, such as "open COM1", "drop COM1", "raise COM1",
    // "close COM1" or "refused COM4"; a single line as "raise DTR COM1" or
    // "drop RTS COM1".
    std::vector<std::string> log;
    // The lines as each port last left them.
    struct Lines {
        bool dtr = false;
        bool rts = false;
    };
    Lines LinesOf(std::string_view name) const;
    // Called with every log entry as it is written.
    std::function<void(const std::string& entry)> onCall;
    bool Held(std::string_view name) const { return held_.count(name) != 0; }

  private:
    class Port;
    void Log(std::string entry);
    std::set<std::string, std::less<>> held_;
    std::vector<std::pair<std::string, Lines>> lines_;
    Lines& LinesFor(std::string_view name);
};

}  // namespace tarnwic::headless
