// The Morse code of each character the identifier sends and the Morse reader
// reads.
#pragma once

#include <array>
#include <cstdint>

namespace tarnwic {

// One Morse character. Elements are sent from bit count-1 down to bit 0 of the
// pattern: a set bit is a dash, a clear bit a dot.
struct MorseCode {
    int8_t pattern;
    uint32_t count;
};

inline constexpr uint8_t kFirstMorseCode = 0x2C;  // ","
inline constexpr uint8_t kLastMorseCode = 0x5A;   // "Z"

// Codes 0x2C to 0x5A, indexed by code - 0x2C.
extern const std::array<MorseCode, 47> MorseTable;

}  // namespace tarnwic
