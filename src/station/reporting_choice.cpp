/*
 * Carries the reporting choice between the settings store and its struct, and checks what the
 * operator typed. The dial travels as text through ParseDialHz, where 0 stands for unset or
 * unreadable, and SpotsMissing builds on that and on LooksLikeLocator to say whether spots can be
 * sent.
 */
#include "station/reporting_choice.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace tarnwic {

ReportingChoice ReadReportingChoice(const port::Settings& settings) {
    ReportingChoice c;
    c.spots = settings.Flag(kReportSpotsKey, false);
    c.collector = settings.Text(kReportCollectorKey);
    c.locator = settings.Text(kReportLocatorKey);
    c.dialHz = ParseDialHz(settings.Text(kReportDialKey));
    c.mqtt = settings.Flag(kReportMqttKey, false);
    c.mqttUrl = settings.Text(kReportMqttUrlKey);
    c.mqttUser = settings.Text(kReportMqttUserKey);
    c.mqttPassword = settings.Text(kReportMqttPasswordKey);
    return c;
}

void WriteReportingChoice(port::Settings& settings, const ReportingChoice& c) {
    settings.SetFlag(kReportSpotsKey, c.spots);
    settings.SetValue(kReportCollectorKey, c.collector);
    settings.SetValue(kReportLocatorKey, c.locator);
    // An unset dial is stored as empty text, which ParseDialHz reads back as 0.
    settings.SetValue(kReportDialKey, c.dialHz == 0 ? std::string() : std::to_string(c.dialHz));
    settings.SetFlag(kReportMqttKey, c.mqtt);
    settings.SetValue(kReportMqttUrlKey, c.mqttUrl);
}

bool LooksLikeLocator(std::string_view l) {
    auto letter = [](char c, char last) {
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u >= 'A' && u <= last;
    };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The length is settled first, so that the indexing below stays within the text. Letters count
    // in either case: A to R in the first pair, A to X in the third.
    if (l.size() != 4 && l.size() != 6 && l.size() != 8) return false;
    if (!letter(l[0], 'R') || !letter(l[1], 'R') || !digit(l[2]) || !digit(l[3])) return false;
    if (l.size() >= 6 && (!letter(l[4], 'X') || !letter(l[5], 'X'))) return false;
    return l.size() < 8 || (digit(l[6]) && digit(l[7]));
}

uint64_t ParseDialHz(std::string_view text) {
    double scale = 1;
    if (!text.empty() && (text.back() == 'k' || text.back() == 'M' || text.back() == 'G')) {
        scale = text.back() == 'k' ? 1e3 : text.back() == 'M' ? 1e6 : 1e9;
        text.remove_suffix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number once its suffix is off, so "M" alone, "12 M" and "12m" all
    // give 0.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return 0;
    const double hz = value * scale;
    // Rounded because the product may fall just beside a whole number. The range test also turns
    // away infinity and NaN, which from_chars accepts.
    return hz >= 1 && hz < 1e12 ? static_cast<uint64_t>(std::llround(hz)) : 0;
}

// Names only the first thing missing, so the next one shows once that is put right.
std::string SpotsMissing(std::string_view callsign, const ReportingChoice& c) {
    if (callsign.empty()) return "spots need the station's callsign: run Set Up";
    if (!LooksLikeLocator(c.locator)) return "spots need the station's locator, such as JO01ab";
    if (c.dialHz == 0) return "spots need the receiver's dial frequency";
    return {};
}

}  // namespace tarnwic
