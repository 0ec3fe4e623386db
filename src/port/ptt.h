// How the transmitter is keyed: through the modem lines of the station
// file's serial port (both together by default, or one alone, either way up)
// or by a CAT command to the rig through a rig-control library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwic::port {

// A rig reached by CAT command.
struct CatRig {
    // The rig-control library's model number; 2 is a rig served over the
    // network by its daemon (host:port as the address).
    int model = 2;
    // A serial device such as /dev/ttyUSB0, or host:port.
    std::string address = "localhost:4532";
    // Serial speed in baud; 0 keeps the model's own default.
    int speed = 0;
    bool operator==(const CatRig&) const = default;
};

struct PttMethod {
    enum class Kind {
        DtrAndRts,  // both lines together, raised to transmit (the default)
        DtrOnly,    // DTR alone; RTS is left as it is
        RtsOnly,    // RTS alone; DTR is left as it is
        Cat,        // a command to the rig; the serial port is not used
    };
    Kind kind = Kind::DtrAndRts;
    // One line alone only: the line dropped means transmit.
    bool inverted = false;
    CatRig rig;
    bool operator==(const PttMethod&) const = default;
};

// An open rig that takes PTT commands. Dropping it lets the rig go; if PTT
// may still be on (an "on" was sent and no "off" acknowledged since), an
// "off" goes first, waiting only briefly if the rig has already failed to
// answer: a rig that answers late still hears it.
class PttKeyer {
  public:
    virtual ~PttKeyer() = default;
    // True once the rig has acknowledged; false when it did not answer in
    // time or refused.
    virtual bool Key(bool on) = 0;
    // The rig's dial frequency in hertz, waiting about a second at most;
    // nothing when it does not say.
    virtual std::optional<uint64_t> DialHz() { return std::nullopt; }
};

// A model the rig-control library knows, for the operator to choose from.
struct RigModel {
    int number = 0;
    std::string maker;
    std::string name;
};

class RigControl {
  public:
    virtual ~RigControl() = default;
    // Opens the rig and sees that it answers, waiting about a second at most
    // for a rig that does not. Null when it cannot be opened or does not
    // answer.
    virtual std::unique_ptr<PttKeyer> Open(const CatRig& rig) = 0;
    // Every model, by number.
    virtual std::vector<RigModel> Models() = 0;
};

}  // namespace tarnwic::port
