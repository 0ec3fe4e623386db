// Settings in memory, for the headless station: what is set stays until the
// object goes.
#pragma once

#include <map>
#include <string>

#include "port/settings.h"

namespace tarnwic::headless {

class Settings final : public port::Settings {
  public:
    std::optional<std::string> Value(std::string_view key) const override {
        const auto it = values.find(std::string(key));
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void SetValue(std::string_view key, std::string_view value) override {
        values[std::string(key)] = std::string(value);
    }

    std::map<std::string, std::string> values;
};

}  // namespace tarnwic::headless
