// The five-row Hell font and the elements a character goes on the air as.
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

// A font column goes on the air as six elements: one always-white element,
// then the five pixels from the lowest row to the highest.
inline constexpr uint32_t kElementsPerColumn = 6;
inline constexpr uint32_t kMaxCharacterElements = 6 * kElementsPerColumn;

// The elements of one character in sending order, 1 for a black pixel (mark
// tone), 0 for a white one (space tone).
struct HellElements {
    std::array<uint8_t, kMaxCharacterElements> element{};
    uint32_t count = 0;
};

// What one character is sent as: one all-white column for a space, six
// elements per glyph column for "!" to "Z", nothing for any other code.
HellElements HellCharacterElements(uint8_t ch);

}  // namespace tarnwic
