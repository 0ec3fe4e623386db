/*
 * Builds a flat JSON object as text, one member per call. body_ holds the opening brace and the
 * members so far; the value methods go through Key, which places the comma, and return the object
 * so that calls can be chained. Done adds the closing brace to a copy, leaving body_ open.
 */
#include "station/json_text.h"

#include <cmath>
#include <cstdio>

namespace tarnwic {

std::string JsonQuoted(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            // Controls, and the single-byte code page's upper half (as
            // Latin-1), escaped: the text stays ASCII and so valid UTF-8.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void JsonObject::Key(std::string_view key) {
    // A length of 1 is the opening brace alone, so the first member gets no comma. Repeated keys
    // are not looked for.
    if (body_.size() > 1) body_ += ',';
    body_ += JsonQuoted(key);
    body_ += ':';
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view value) {
    Key(key);
    body_ += JsonQuoted(value);
    return *this;
}

JsonObject& JsonObject::Number(std::string_view key, std::optional<double> value, int decimals) {
    // JSON has no way to write infinity or NaN, so both become null, as a missing value does.
    if (!value || !std::isfinite(*value)) return Null(key);
    Key(key);
    char text[64];
    // The sign is judged after rounding: -0.04 with one decimal prints as "-0.0" and is stored as
    // "0.0", while -0.06 stays "-0.1".
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    // "-0.0" reads as a number, but a reader comparing texts trips on it.
    body_ += (std::string_view(text).find_first_not_of("-0.") == std::string_view::npos)
                 ? std::string_view(text + (text[0] == '-' ? 1 : 0))
                 : std::string_view(text);
    return *this;
}

JsonObject& JsonObject::Whole(std::string_view key, int64_t value) {
    Key(key);
    body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Flag(std::string_view key, bool value) {
    Key(key);
    body_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Null(std::string_view key) {
    Key(key);
    body_ += "null";
    return *this;
}

}  // namespace tarnwic
