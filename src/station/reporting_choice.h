// The operator's choice of reports to the network, as the settings file
// keeps it (group [report]); everything off at first start. The broker's
// user and password are read from the settings file only (they are never
// given on a command line or shown in a dialog), which must then be the
// operator's alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "port/network.h"
#include "port/settings.h"

namespace tarnwic {

inline constexpr const char* kReportSpotsKey = "report/spots";
inline constexpr const char* kReportCollectorKey = "report/collector";
inline constexpr const char* kReportLocatorKey = "report/locator";
inline constexpr const char* kReportDialKey = "report/dialHz";
inline constexpr const char* kReportMqttKey = "report/mqtt";
inline constexpr const char* kReportMqttUrlKey = "report/mqttUrl";
inline constexpr const char* kReportMqttUserKey = "report/mqttUser";
inline constexpr const char* kReportMqttPasswordKey = "report/mqttPassword";

using ReportingChoice = port::ReportingChoice;

ReportingChoice ReadReportingChoice(const port::Settings& settings);
// Writes every part but the user and password.
void WriteReportingChoice(port::Settings& settings, const ReportingChoice& choice);

// A Maidenhead locator of 4, 6 or 8 characters ("JO01", "JO01ab", "JO01AB12").
bool LooksLikeLocator(std::string_view locator);
// "1296200000" or "1296.2M" or "1296200k": the dial in hertz; 0 for anything
// else.
uint64_t ParseDialHz(std::string_view text);

// What is missing for the spots (the callsign, a locator, the dial), or
// empty when nothing is.
std::string SpotsMissing(std::string_view callsign, const ReportingChoice& choice);

}  // namespace tarnwic
