// PTT serial ports on termios devices. Only the names COM1 to COM4 lead to a
// device; by default they are /dev/ttyS0 to /dev/ttyS3, and each can be
// pointed elsewhere (a USB adapter, say) through the environment variable
// TARNWIC_COM1 to TARNWIC_COM4 without rebuilding. A port is opened
// exclusively and only its DTR and RTS lines are ever changed, together or
// one alone.
#pragma once

#include <array>
#include <string>

#include "port/serial.h"

namespace tarnwic::posix {

// The device path of COM1 to COM4, in that order; an empty path maps nothing.
using ComMap = std::array<std::string, 4>;

// /dev/ttyS0 to /dev/ttyS3, each replaced by TARNWIC_COMn when that is set.
ComMap DefaultComMap();

class SerialPorts final : public port::SerialPorts {
  public:
    explicit SerialPorts(ComMap map) : map_(std::move(map)) {}
    // Null for any name but COM1 to COM4, a missing device, a device without
    // modem lines, or one another program holds.
    std::unique_ptr<port::SerialPort> Open(std::string_view name) override;

  private:
    ComMap map_;
};

}  // namespace tarnwic::posix
