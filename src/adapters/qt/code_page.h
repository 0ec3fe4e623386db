// Text between the Qt widgets (UTF-16) and the engine (one byte a character)
// in the Windows-1252 code page, the single-byte text of the station's own
// tradition: the curly quotes, dashes and euro sign a word processor pastes
// keep their own codes (0x80 to 0x9F), and 0xA0 to 0xFF are Latin-1.
#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace tarnwic::qt {

// The byte given to a character the code page lacks (an emoji, a Greek or
// Cyrillic letter): 0x81, a code the page leaves undefined, so it stands for
// no real character. Like every code from 0x80 up it puts nothing on the air.
inline constexpr char kNoCodePageByte = '\x81';

// One byte per character; a surrogate pair is one character.
std::string ToWindows1252(QStringView text);
// The code page's characters; a byte the page leaves undefined, 0x81 among
// them, reads as U+FFFD, the mark of a character that could not be kept.
QString FromWindows1252(std::string_view bytes);

}  // namespace tarnwic::qt
