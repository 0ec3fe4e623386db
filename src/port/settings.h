// The program's own settings: choices beyond the station file (receiver,
// devices, PTT method, logging) that the window remembers between runs. A
// flat store of text values under keys such as "receiver/matched"; a key
// never written reads as absent and the caller's default applies.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwic::port {

class Settings {
  public:
    virtual ~Settings() = default;
    virtual std::optional<std::string> Value(std::string_view key) const = 0;
    // Stored at once, so a crash later loses nothing chosen before it.
    virtual void SetValue(std::string_view key, std::string_view value) = 0;

    // A yes/no choice: "true" or "false"; anything else reads as the default.
    bool Flag(std::string_view key, bool fallback) const {
        const std::optional<std::string> v = Value(key);
        if (v == "true") return true;
        if (v == "false") return false;
        return fallback;
    }
    void SetFlag(std::string_view key, bool on) { SetValue(key, on ? "true" : "false"); }
    std::string Text(std::string_view key, std::string_view fallback = {}) const {
        return Value(key).value_or(std::string(fallback));
    }
};

}  // namespace tarnwic::port
