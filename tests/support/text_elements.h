// The elements a text goes on the air as, built straight from the font table
// for the tests and benchmarks to compare the transmitter and the receivers
// with.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/hell_font.h"

namespace tarnwic::testing {

// 1 for mark, 0 for space. Each glyph column is one white element, then its
// five pixels from the bottom up; a space is one white column; a code the
// font does not hold sends nothing.
inline std::vector<uint8_t> TextElements(std::string_view text) {
    std::vector<uint8_t> out;
    for (const char ch : text) {
        const auto code = static_cast<uint8_t>(ch);
        if (code == ' ') out.insert(out.end(), kElementsPerColumn, 0);
        if (code < kFirstHellCode || code > kLastHellCode) continue;
        const HellGlyph& glyph = HellFont[code - kFirstHellCode];
        for (uint32_t c = 0; c < glyph.columnCount; ++c) {
            out.push_back(0);
            for (int bit = 0; bit < 5; ++bit) out.push_back((glyph.columns[c] >> bit) & 1);
        }
    }
    return out;
}

}  // namespace tarnwic::testing
