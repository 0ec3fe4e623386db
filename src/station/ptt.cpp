/*
 * Keys the transmitter either by the DTR and RTS lines of a serial port or by commands to a rig,
 * as PttMethod chooses. The two are held differently: the port must be opened beforehand, and
 * without it raising and dropping do nothing, while a missing rig is opened when keying needs it.
 * PttPortOpen tells whether the port may be used; an empty PttRig under CAT is itself the sign of
 * failure.
 */
#include "station/ptt.h"

#include <cstring>
#include <string_view>

namespace tarnwic {

namespace {

using Kind = port::PttMethod::Kind;

std::string_view PortName(const EngineState& s) {
    // The name may fill its array with no ending zero, so the array's size bounds the search. The
    // view points into s and copies nothing.
    return std::string_view(s.PttPortName.data(),
                            strnlen(s.PttPortName.data(), s.PttPortName.size()));
}

bool UsesCat(const EngineState& s) {
    return s.PttMethod.kind == Kind::Cat;
}

// Puts the held port's lines as the PTT method has them while transmitting
// (keyed) or receiving.
void SetLines(EngineState& s, bool keyed) {
    const Kind kind = s.PttMethod.kind;
    if (kind == Kind::DtrOnly || kind == Kind::RtsOnly) {
        // Inverted, the line is raised to receive and lowered to key.
        const bool raised = keyed != s.PttMethod.inverted;
        if (kind == Kind::DtrOnly) {
            s.PttPortDcb.dtr = raised;
            s.PttPort->SetLine(port::ModemLine::Dtr, raised);
        } else {
            s.PttPortDcb.rts = raised;
            s.PttPort->SetLine(port::ModemLine::Rts, raised);
        }
        return;
    }
    s.PttPortDcb.dtr = false;
    s.PttPortDcb.rts = false;
    if (keyed) {
        s.PttPortDcb.dtr = true;
        s.PttPortDcb.rts = true;
        s.PttPort->RaiseDtrRts();
    } else {
        s.PttPort->DropDtrRts();
    }
}

void ClosePttPort(EngineState& s) {
    if (s.PttPortOpen != 1) return;
    s.PttPortOpen = 0;
    s.PttPort.reset();
}

// Sends the rig one PTT command, opening it first to key it when none is
// held. False when it did not answer; it is then let go.
bool KeyRig(Station& station, bool on) {
    EngineState& s = station.state;
    if (!s.PttRig && on && station.services.rigs != nullptr)
        s.PttRig = station.services.rigs->Open(s.PttMethod.rig);
    // With no rig there is nothing to unkey, so a release succeeds and a keying fails.
    if (!s.PttRig) return !on;
    if (s.PttRig->Key(on)) return true;
    s.PttRig.reset();
    return false;
}

}  // namespace

void OpenPttPort(Station& station) {
    EngineState& s = station.state;
    if (station.services.serial != nullptr) s.PttPort = station.services.serial->Open(PortName(s));
    if (!s.PttPort) {
        station.services.messages->Warning("Cannot open COM Port", port::kTarnwickProgramCaption);
        return;
    }
    SetLines(s, false);
    // Set only once the port is held and its lines are idle.
    s.PttPortOpen = 1;
}

void RaisePttLines(Station& station) {
    EngineState& s = station.state;
    if (UsesCat(s)) {
        // The result is dropped here; PttKeyingFailed shows it by the rig let go.
        KeyRig(station, true);
        return;
    }
    if (s.PttPortOpen != 1) return;
    SetLines(s, true);
}

void DropPttLines(Station& station) {
    EngineState& s = station.state;
    if (UsesCat(s)) {
        if (!KeyRig(station, false))
            station.services.messages->Warning(kCatFailure, port::kTarnwickProgramCaption);
        return;
    }
    if (s.PttPortOpen != 1) return;
    SetLines(s, false);
}

void ReopenPttPort(Station& station) {
    EngineState& s = station.state;
    if (UsesCat(s) || PortName(s) == "NONE") return;
    ClosePttPort(s);
    OpenPttPort(station);
}

void OpenPttRig(Station& station) {
    EngineState& s = station.state;
    s.PttRig.reset();
    if (station.services.rigs != nullptr) s.PttRig = station.services.rigs->Open(s.PttMethod.rig);
    if (!s.PttRig) station.services.messages->Warning(kCatFailure, port::kTarnwickProgramCaption);
}

// Also true once a release goes unanswered or OpenPttRig gets no rig.
bool PttKeyingFailed(const EngineState& s) {
    return UsesCat(s) && !s.PttRig;
}

void ChangePttMethod(Station& station, const port::PttMethod& method) {
    EngineState& s = station.state;
    s.PttRig.reset();
    s.PttMethod = method;
    if (UsesCat(s)) {
        // The rig may sit on the very device the port leads to.
        ClosePttPort(s);
        OpenPttRig(station);
    } else if (s.PttPortOpen == 1) {
        // An inverted method idles with its line raised, so the kept port needs setting at once.
        SetLines(s, false);
    } else if (PortName(s) != "NONE") {
        OpenPttPort(station);
    }
}

// No Key(false) is sent here; unkeying rests on letting the rig object go.
void ReleasePtt(Station& station) {
    station.state.PttRig.reset();
}

}  // namespace tarnwic
