/*
 * Carries the PTT method and the beacon choice between their structs and the settings. Each Read
 * function starts from a default-constructed struct, and a number replaces its default only when
 * it parses whole and reaches its minimum, so one damaged number costs that field and not the
 * rest. Read and Write share the key constants, and both PTT functions use one table for the words
 * of the method.
 */
#include "ui/stored_choices.h"

#include <charconv>
#include <optional>
#include <string>
#include <utility>

namespace tarnwic {
namespace {

using Kind = port::PttMethod::Kind;

constexpr const char* kPttMethodKey = "ptt/method";
constexpr const char* kPttInvertedKey = "ptt/inverted";
constexpr const char* kRigModelKey = "ptt/rigModel";
constexpr const char* kRigAddressKey = "ptt/rigAddress";
constexpr const char* kRigSpeedKey = "ptt/rigSpeed";
constexpr const char* kBeaconOnKey = "beacon/on";
constexpr const char* kBeaconTextKey = "beacon/text";
constexpr const char* kBeaconPeriodKey = "beacon/period";
constexpr const char* kBeaconCarrierKey = "beacon/carrier";

// Read in both directions: word to kind when loading, kind to word when saving. A Kind without a
// row here would not be saved, and the word stored earlier would stay in the settings.
constexpr std::pair<Kind, const char*> kMethodWords[] = {{Kind::DtrAndRts, "dtr+rts"},
                                                         {Kind::DtrOnly, "dtr"},
                                                         {Kind::RtsOnly, "rts"},
                                                         {Kind::Cat, "cat"}};

// A whole decimal number of at least least; anything else is nothing.
std::optional<int> Number(const std::optional<std::string>& text, int least) {
    if (!text) return std::nullopt;
    int value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    // from_chars accepts no leading space or plus sign and stops at the first character that does
    // not fit: "96x" yields 96 with stop short of end, so it is refused. Empty text and a number
    // too large for int come back as errors.
    if (error != std::errc() || stop != end || value < least) return std::nullopt;
    return value;
}

}  // namespace

port::PttMethod ReadPttMethod(const port::Settings& settings) {
    port::PttMethod method;
    const std::string word = settings.Text(kPttMethodKey);
    // An empty or unknown word matches no row, so the default kind stays.
    for (const auto& [kind, name] : kMethodWords)
        if (word == name) method.kind = kind;
    method.inverted = settings.Flag(kPttInvertedKey, false);
    if (const auto model = Number(settings.Value(kRigModelKey), 1)) method.rig.model = *model;
    if (auto address = settings.Value(kRigAddressKey)) method.rig.address = std::move(*address);
    // Zero is accepted as a speed, while the model above must be at least 1.
    if (const auto speed = Number(settings.Value(kRigSpeedKey), 0)) method.rig.speed = *speed;
    return method;
}

void WritePttMethod(port::Settings& settings, const port::PttMethod& method) {
    for (const auto& [kind, name] : kMethodWords)
        if (method.kind == kind) settings.SetValue(kPttMethodKey, name);
    settings.SetFlag(kPttInvertedKey, method.inverted);
    settings.SetValue(kRigModelKey, std::to_string(method.rig.model));
    settings.SetValue(kRigAddressKey, method.rig.address);
    settings.SetValue(kRigSpeedKey, std::to_string(method.rig.speed));
}

port::BeaconChoice ReadBeaconChoice(const port::Settings& settings) {
    port::BeaconChoice choice;
    choice.on = settings.Flag(kBeaconOnKey, false);
    choice.text = settings.Text(kBeaconTextKey);
    if (const auto period = Number(settings.Value(kBeaconPeriodKey), 1))
        choice.periodMinutes = *period;
    if (const auto carrier = Number(settings.Value(kBeaconCarrierKey), 0))
        choice.carrierSeconds = *carrier;
    return choice;
}

void WriteBeaconChoice(port::Settings& settings, const port::BeaconChoice& choice) {
    settings.SetFlag(kBeaconOnKey, choice.on);
    settings.SetValue(kBeaconTextKey, choice.text);
    settings.SetValue(kBeaconPeriodKey, std::to_string(choice.periodMinutes));
    settings.SetValue(kBeaconCarrierKey, std::to_string(choice.carrierSeconds));
}

}  // namespace tarnwic
