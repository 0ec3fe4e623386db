#pragma once

#include <array>
#include <cstdint>

namespace tarnwic {

// One glyph of the five-row Hell font. Bit 0 of a column pattern is the lowest
// pixel row, bit 4 the highest; a set bit is a black pixel.
struct HellGlyph {
    uint32_t columnCount;
    std::array<uint32_t, 6> columns;  // patterns beyond columnCount are 0
};

inline constexpr uint8_t kFirstHellCode = 0x21;  // "!"
inline constexpr uint8_t kLastHellCode = 0x5A;   // "Z"

// Glyphs for the codes 0x21 to 0x5A, indexed by code - 0x21.
extern const std::array<HellGlyph, 58> HellFont;

}  // namespace tarnwic
