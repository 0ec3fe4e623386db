// The few JSON texts the station publishes, written as flat objects: each
// value a string (escaped as JSON asks), a number, true, false or null.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwic {

class JsonObject {
  public:
    JsonObject& Text(std::string_view key, std::string_view value);
    // A number with at most decimals digits after the point; nothing is
    // null.
    JsonObject& Number(std::string_view key, std::optional<double> value, int decimals);
    JsonObject& Whole(std::string_view key, int64_t value);
    JsonObject& Flag(std::string_view key, bool value);
    JsonObject& Null(std::string_view key);
    std::string Done() const { return body_ + "}"; }

  private:
    void Key(std::string_view key);
    std::string body_ = "{";
};

// value as a JSON string, quotes included; bytes from 0x7F up are taken as
// Latin-1 and escaped.
std::string JsonQuoted(std::string_view value);

}  // namespace tarnwic
