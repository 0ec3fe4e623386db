// A headless station keying a rig by CAT command through Hamlib, for the rig
// tests and the keying benchmark.
#pragma once

#include <string>
#include <vector>

#include "adapters/hamlib/rig_control.h"
#include "app/headless_station.h"
#include "support/process.h"

namespace tarnwic::testing {

// Keys the network rig (Hamlib's model 2, its rig daemon) at address.
struct CatStation {
    explicit CatStation(const std::string& address) {
        h.station.services.rigs = &rigs;
        h.settings.SetValue("ptt/method", "cat");
        h.settings.SetValue("ptt/rigModel", "2");
        h.settings.SetValue("ptt/rigAddress", address);
    }
    // The warnings shown that the rig could not be keyed.
    std::vector<std::string> Warnings() const {
        std::vector<std::string> texts;
        for (const auto& m : h.messages.shown)
            if (m.text.starts_with("Cannot key")) texts.push_back(m.text);
        return texts;
    }
    hamlib::RigControl rigs;
    ScratchFolder folder;
    app::HeadlessStation h{folder.Path()};
};

}  // namespace tarnwic::testing
