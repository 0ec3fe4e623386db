#include "station/ptt.h"

#include <cstring>
#include <string_view>

namespace tarnwic {

namespace {

std::string_view PortName(const EngineState& s) {
    return std::string_view(s.PttPortName.data(),
                            strnlen(s.PttPortName.data(), s.PttPortName.size()));
}

void SetLines(EngineState& s, bool raised) {
    s.PttPortDcb.dtr = false;
    s.PttPortDcb.rts = false;
    if (raised) {
        s.PttPortDcb.dtr = true;
        s.PttPortDcb.rts = true;
        s.PttPort->RaiseDtrRts();
    } else {
        s.PttPort->DropDtrRts();
    }
}

}  // namespace

void OpenPttPort(Station& station) {
    EngineState& s = station.state;
    if (station.services.serial != nullptr) s.PttPort = station.services.serial->Open(PortName(s));
    if (!s.PttPort) {
        station.services.messages->Warning("Cannot open COM Port", "Q0XYZ Tarnwick Program");
        return;
    }
    SetLines(s, false);
    s.PttPortOpen = 1;
}

void RaisePttLines(Station& station) {
    EngineState& s = station.state;
    if (s.PttPortOpen != 1) return;
    SetLines(s, true);
}

void DropPttLines(Station& station) {
    EngineState& s = station.state;
    if (s.PttPortOpen != 1) return;
    SetLines(s, false);
}

void ReopenPttPort(Station& station) {
    EngineState& s = station.state;
    if (PortName(s) == "NONE") return;
    if (s.PttPortOpen == 1) {
        s.PttPortOpen = 0;
        s.PttPort.reset();
    }
    OpenPttPort(station);
}

}  // namespace tarnwic
