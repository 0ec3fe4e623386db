#include "tx/cw_id_start.h"

#include <string_view>

#include "tx/cw_id.h"

namespace tarnwic {
namespace {}  // namespace

void StartCwId(Station& station) {
    EngineState& state = station.state;
    const std::string_view callsign(state.Callsign.data());
    // An identifier without a callsign identifies nobody: refuse the empty
    // callsign as well as the placeholder an empty setup leaves.
    if (callsign == "NOCALL" || callsign.empty()) {
        station.services.messages->Warning("No Callsign !\nRun Set Up if you want to Transmit",
                                           port::kTarnwickProgramCaption);
        return;
    }
    // A cut identifier would name another station; refuse it instead.
    if (!CwIdFits(callsign)) {
        station.services.messages->Warning(
            "Callsign too long for the CW ID !\nRun Set Up to correct it",
            port::kTarnwickProgramCaption);
        return;
    }
    // The callsign may have changed in Set Up since start-up; the identifier
    // always sends the current one. Nothing is playing it at this moment:
    // "CW ID" is greyed while the identifier is sent, and a restart begins at
    // block 0 anyway.
    BuildCwId(state, 1000.0f);
    ArmCwId(state);
    station.controls.cwIdButton->SetEnabled(false);
    station.controls.transmitBuffer->SetFocus();
}

}  // namespace tarnwic
