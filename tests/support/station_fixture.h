// A whole headless station in a scratch working folder, with helpers for
// what the receive and station-file subsystems provide.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/headless_station.h"
#include "core/station_file.h"
#include "support/process.h"

namespace tarnwic::testing {

class StationTest : public ::testing::Test {
  protected:
    void WriteStationFile(const std::string& text) {
        std::ofstream(folder / kStationFileName, std::ios::binary) << text;
    }
    std::string Text(const auto& field) { return std::string(field.data()); }
    void SetPort(const char* name) {
        auto& field = h.state->PttPortName;
        field.fill(0);
        std::memcpy(field.data(), name, std::min(std::strlen(name), field.size() - 1));
    }
    std::vector<std::string> WarningTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : h.messages.shown) texts.push_back(m.text);
        return texts;
    }

    ScratchFolder folder;
    app::HeadlessStation h{folder.Path()};
};

}  // namespace tarnwic::testing
