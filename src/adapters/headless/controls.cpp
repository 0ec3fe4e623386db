/*
 * Edits text and selection by byte offsets, with selStart_ + selLength_ kept within the text so
 * that replace and substr stay in range.
 */
#include "adapters/headless/controls.h"

#include <algorithm>

namespace tarnwic::headless {

void TextBox::SetText(std::string_view text) {
    text_ = text;
    selStart_ = static_cast<int>(text_.size());
    selLength_ = 0;
}

void TextBox::Clear() {
    text_.clear();
    selStart_ = 0;
    selLength_ = 0;
}

void TextBox::InsertAtCaret(std::string_view text) {
    // Replaces the selection, or just inserts when it is empty: "abcd" with start 1, length 2 and
    // "X" becomes "aXd", caret at 2.
    text_.replace(static_cast<size_t>(selStart_), static_cast<size_t>(selLength_), text);
    selStart_ += static_cast<int>(text.size());
    selLength_ = 0;
}

void TextBox::SelectAll() {
    selStart_ = 0;
    selLength_ = TextLength();
}

void TextBox::SetSelStart(int start) {
    // Moving the start drops the selection, so set the start before the length.
    selStart_ = std::clamp(start, 0, TextLength());
    selLength_ = 0;
}

void TextBox::SetSelLength(int length) {
    selLength_ = std::clamp(length, 0, TextLength() - selStart_);
}

std::string TextBox::SelectedText() const {
    return text_.substr(static_cast<size_t>(selStart_), static_cast<size_t>(selLength_));
}

void TextBox::CutToClipboard() {
    if (selLength_ == 0) return;
    CopyToClipboard();
    // Inserting nothing over the selection deletes it.
    InsertAtCaret({});
}

void TextBox::CopyToClipboard() {
    if (selLength_ > 0) clipboard_.text = SelectedText();
}

void TextBox::PasteFromClipboard() {
    InsertAtCaret(clipboard_.text);
}

void TextBox::SetFocus() {
    if (!focus_.windowActive) {
        focus_.windowActive = true;
        ++focus_.activations;
    }
    focus_.focused = this;
}

void Slider::SetPosition(int position) {
    // Needs min_ <= max_, as std::clamp does.
    position_ = std::clamp(position, min_, max_);
}

}  // namespace tarnwic::headless
