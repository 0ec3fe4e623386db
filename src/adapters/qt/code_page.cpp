/*
 * Converts between UTF-16 and Windows-1252 through one table for codes 0x80 to 0x9F, searched by
 * value when encoding and indexed when decoding; other codes equal their Unicode values.
 */
#include "adapters/qt/code_page.h"

#include <array>

namespace tarnwic::qt {
namespace {

constexpr char16_t kUndefined = 0xFFFD;

// The characters of codes 0x80 to 0x9F, where Windows-1252 differs from
// Latin-1; five codes are left undefined.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC,     kUndefined, 0x201A, 0x0192, 0x201E, 0x2026,     0x2020, 0x2021,      // 0x80
    0x02C6,     0x2030,     0x0160, 0x2039, 0x0152, kUndefined, 0x017D, kUndefined,  // 0x88
    kUndefined, 0x2018,     0x2019, 0x201C, 0x201D, 0x2022,     0x2013, 0x2014,      // 0x90
    0x02DC,     0x2122,     0x0161, 0x203A, 0x0153, kUndefined, 0x017E, 0x0178,      // 0x98
};

char ByteOf(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        // U+20AC at index 0 gives 0x80. Without the kUndefined test, a U+FFFD in the text would
        // match index 1 and become 0x81.
        if (kHighControls[i] == unit && unit != kUndefined) return static_cast<char>(0x80 + i);
    }
    return kNoCodePageByte;
}

}  // namespace

std::string ToWindows1252(QStringView text) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        // A pair yields one byte, not two; a lone surrogate falls through to ByteOf, which finds
        // no match and yields kNoCodePageByte too.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;  // one character beyond U+FFFF, which the page has not
            bytes.push_back(kNoCodePageByte);
            continue;
        }
        bytes.push_back(ByteOf(unit.unicode()));
    }
    return bytes;
}

QString FromWindows1252(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        // Plain char may be signed, which would break the range test. Byte 0x93 reads index 19,
        // U+201C; 0x81 becomes U+FFFD and so does not survive a round trip.
        const auto byte = static_cast<unsigned char>(c);
        *out++ = QChar(byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : char16_t{byte});
    }
    return text;
}

}  // namespace tarnwic::qt
