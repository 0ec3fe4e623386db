// The station file XYZTTONE.INI in the working folder: callsign and PTT port,
// and the CQ and QRZ texts built from the callsign.
#pragma once

#include <string_view>

#include "core/station.h"

namespace tarnwic {

inline constexpr const char* kStationFileName = "XYZTTONE.INI";

// Reads the file at start-up; false (after the warning) when there is none.
bool LoadStationFile(Station& station);
// Replaces the file with text; false (after the error box) when it cannot.
bool SaveStationFile(Station& station, std::string_view text);
// Reads the file back after a save and builds the texts in their setup form.
void ReloadStationFile(Station& station);

}  // namespace tarnwic
