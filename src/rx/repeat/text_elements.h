// The elements a text goes on the air as, from the font: what the search
// for an expected text looks for.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnwic {

// 1 for each black pixel (mark tone), 0 for each white one, in sending
// order: letters upper-cased, characters the font lacks left out, as
// typing the text sends it.
std::vector<uint8_t> SentElements(std::string_view text);

}  // namespace tarnwic
