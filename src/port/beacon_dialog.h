// The beacon's dialog (Options > Beacon...): the text it sends, its period,
// the carrier after the text, and whether it runs.
#pragma once

#include <optional>
#include <string>

namespace tarnwic::port {

struct BeaconChoice {
    bool on = false;
    std::string text;
    int periodMinutes = 10;
    int carrierSeconds = 0;
    bool operator==(const BeaconChoice&) const = default;
};

class BeaconDialog {
  public:
    virtual ~BeaconDialog() = default;
    // Shows the dialog with current filled in; the choice on OK, nothing on
    // Cancel.
    virtual std::optional<BeaconChoice> Choose(const BeaconChoice& current) = 0;
};

}  // namespace tarnwic::port
