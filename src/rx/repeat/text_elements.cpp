/*
 * Looks up each character in the font and joins the elements into one flat run.
 */
#include "rx/repeat/text_elements.h"

#include "core/hell_font.h"

namespace tarnwic {

std::vector<uint8_t> SentElements(std::string_view text) {
    std::vector<uint8_t> out;
    for (const char raw : text) {
        const char ch = raw >= 'a' && raw <= 'z' ? static_cast<char>(raw - 'a' + 'A') : raw;
        const HellElements e = HellCharacterElements(static_cast<uint8_t>(ch));
        // Only the first count entries are used; a count of 0 adds nothing.
        out.insert(out.end(), e.element.begin(), e.element.begin() + e.count);
    }
    return out;
}

}  // namespace tarnwic
