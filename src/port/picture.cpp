/*
 * Paints into a row-by-row pixel buffer and keeps one bounding rectangle of what has been touched.
 * The first real drawing call whitens the buffer and marks all of it changed; later ones clip to
 * the picture, write, and widen the rectangle. TakeChanged hands that rectangle over and empties
 * it, so a display needs a single consumer. Repaint calls are separate: drawing itself notifies
 * nobody.
 */
#include "port/picture.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tarnwic::port {

// Relies on width_ and height_ being declared before pixels_, so the buffer is sized from the
// clamped values; a negative size gives an empty picture.
Picture::Picture(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * height_, 0) {}

uint32_t Picture::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

void Picture::EnsureDrawn() {
    if (drawn_) return;
    std::fill(pixels_.begin(), pixels_.end(), kWhite);
    drawn_ = true;
    MarkChanged({0, 0, width_, height_});
}

void Picture::MarkChanged(const Rect& r) {
    const Rect cut{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width_),
                   std::min(r.bottom, height_)};
    if (cut.left >= cut.right || cut.top >= cut.bottom) return;
    // Testing the width is enough, as only non-empty cuts are ever stored. The union is a bounding
    // box: {0,0,2,2} and {8,8,9,9} give {0,0,9,9}.
    if (changed_.left >= changed_.right) {
        changed_ = cut;
        return;
    }
    changed_ = {std::min(changed_.left, cut.left), std::min(changed_.top, cut.top),
                std::max(changed_.right, cut.right), std::max(changed_.bottom, cut.bottom)};
}

Rect Picture::TakeChanged() {
    return std::exchange(changed_, Rect{});
}

void Picture::SetPixel(int x, int y, uint32_t colour) {
    // Comes before the bounds test, so even a pixel outside turns an undrawn picture white.
    EnsureDrawn();
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<size_t>(y) * width_ + x] = colour;
    MarkChanged({x, y, x + 1, y + 1});
}

// length is written only on success. With x = -2, count = 5 and width 10, the span starts at
// column 0 with length 3.
uint32_t* Picture::RowSpan(int x, int y, int count, int& length) {
    if (count <= 0) return nullptr;
    EnsureDrawn();
    if (y < 0 || y >= height_) return nullptr;
    const int first = std::max(x, 0);
    const int last = std::min(x + count, width_);  // one past
    if (first >= last) return nullptr;
    MarkChanged({first, y, last, y + 1});
    length = last - first;
    return pixels_.data() + static_cast<size_t>(y) * width_ + first;
}

void Picture::SetPixels(int x, int y, std::span<const uint32_t> colours) {
    int length = 0;
    uint32_t* out = RowSpan(x, y, static_cast<int>(colours.size()), length);
    // Skips the colours clipped off on the left: x = -2 starts at colours[2].
    if (out != nullptr) std::copy_n(colours.begin() + (std::max(x, 0) - x), length, out);
}

void Picture::FillPixels(int x, int y, int count, uint32_t colour) {
    int length = 0;
    uint32_t* out = RowSpan(x, y, count, length);
    if (out != nullptr) std::fill_n(out, length, colour);
}

void Picture::CopyRect(const Rect& dest, const Picture& src, const Rect& from) {
    EnsureDrawn();
    const int w = std::min(dest.right - dest.left, from.right - from.left);
    const int h = std::min(dest.bottom - dest.top, from.bottom - from.top);
    if (w <= 0 || h <= 0) return;
    MarkChanged({dest.left, dest.top, dest.left + w, dest.top + h});

    // Destination columns that land inside this picture, and of those the
    // ones whose source column lies inside src; the rest read as 0.
    const int x0 = std::max(0, -dest.left);
    const int x1 = std::min(w, width_ - dest.left);
    if (x0 >= x1) return;
    const int shift = from.left - dest.left;  // source x = destination x + shift
    // With dest.left -2, from.left -3, w 10, width 6 and source width 4, x0..x1 is 2..8 and
    // in0..in1 is 3..7: columns 3 to 6 are copied, 2 and 7 zeroed.
    const int in0 = std::clamp(-from.left, x0, x1);
    const int in1 = std::clamp(src.width_ - from.left, in0, x1);

    // Within one picture, walk the rows so that no source row is overwritten
    // before it is read; memmove handles overlap inside a row. This makes the
    // copy behave as if the whole source were read first, without a buffer.
    const bool upward = &src != this || dest.top <= from.top;
    for (int i = 0; i < h; ++i) {
        const int y = upward ? i : h - 1 - i;
        const int dy = dest.top + y;
        if (dy < 0 || dy >= height_) continue;
        uint32_t* out = pixels_.data() + static_cast<size_t>(dy) * width_;
        const int sy = from.top + y;
        const int ox = dest.left;  // destination x of copy column 0
        if (sy < 0 || sy >= src.height_ || in0 >= in1) {
            std::fill(out + (ox + x0), out + (ox + x1), 0u);
            continue;
        }
        const uint32_t* in = src.pixels_.data() + static_cast<size_t>(sy) * src.width_;
        // Must precede the zero fills: within one picture they could wipe source pixels of this
        // same row before they are read.
        std::memmove(out + (ox + in0), in + (ox + shift + in0),
                     static_cast<size_t>(in1 - in0) * sizeof(uint32_t));
        std::fill(out + (ox + x0), out + (ox + in0), 0u);
        std::fill(out + (ox + in1), out + (ox + x1), 0u);
    }
}

void Picture::DrawOutlinedRect(const Rect& r) {
    EnsureDrawn();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            // Edges come from r uncut, so a side lying outside the picture is not redrawn at its
            // border.
            const bool edge = y == r.top || y == r.bottom - 1 || x == r.left || x == r.right - 1;
            SetPixel(x, y, edge ? kBlack : kWhite);
        }
}

void Picture::RepaintNow() const {
    if (onRepaint) onRepaint(!deferRepaints);
}

void Picture::Invalidate() const {
    if (onRepaint) onRepaint(false);
}

}  // namespace tarnwic::port
