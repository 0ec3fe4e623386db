// The PTT serial port: only the DTR and RTS modem lines are ever used, both
// together or one of them alone.
#pragma once

#include <memory>
#include <string_view>

namespace tarnwic::port {

// The modem-line state this program last asked the port for.
struct SerialLineState {
    bool dtr = false;
    bool rts = false;
};

enum class ModemLine { Dtr, Rts };

class SerialPort {
  public:
    virtual ~SerialPort() = default;
    virtual void RaiseDtrRts() = 0;
    virtual void DropDtrRts() = 0;
    // One line alone; the other stays as it is.
    virtual void SetLine(ModemLine line, bool raised) = 0;
};

class SerialPorts {
  public:
    virtual ~SerialPorts() = default;
    // Opens the port known by name (COM1 to COM4) exclusively, changing none of
    // its settings. Returns null when the name is unknown, the device is missing
    // or another program holds it. Dropping the returned port closes it.
    virtual std::unique_ptr<SerialPort> Open(std::string_view name) = 0;
};

}  // namespace tarnwic::port
