/*
 * Turns each kind of box into a record in shown, copying the texts so that it outlives the
 * caller's views.
 */
#include "adapters/headless/dialogs.h"

namespace tarnwic::headless {

void MessageBoxes::Show(ShownMessage::Kind kind, std::string_view text, std::string_view caption) {
    shown.push_back({kind, std::string(text), std::string(caption)});
    // The optional hook runs after the record is stored, so it finds this box already last in
    // shown.
    if (whileShown) whileShown(shown.back());
}

void MessageBoxes::Warning(std::string_view text, std::string_view caption) {
    Show(ShownMessage::Kind::Warning, text, caption);
}

void MessageBoxes::Error(std::string_view text, std::string_view caption) {
    Show(ShownMessage::Kind::Error, text, caption);
}

void MessageBoxes::Information(std::string_view text, std::string_view caption) {
    Show(ShownMessage::Kind::Information, text, caption);
}

}  // namespace tarnwic::headless
