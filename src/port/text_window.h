// The "Received Text" window: the characters the text reader reads, line by
// line, each line stamped with the UTC time it began. The operator can select
// and copy the text but not edit it; closing the window sends
// FormEvents::OnTextWindowClosed.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tarnwic::port {

class TextWindow {
  public:
    virtual ~TextWindow() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Starts a new line stamped with utcMs (milliseconds since 1970 UTC).
    virtual void NewLine(int64_t utcMs) = 0;
    // Adds characters to the end of the current line.
    virtual void Append(std::string_view text) = 0;
};

// How a line's stamp reads: "2025-01-02 12:34:56Z".
inline std::string UtcStamp(int64_t utcMs) {
    const auto seconds = static_cast<std::time_t>(utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%SZ", &parts);
    return text;
}

}  // namespace tarnwic::port
