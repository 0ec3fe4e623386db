/*
 * Holds an image as one row-by-row array of pixels, where reads outside give 0 and writes outside
 * are dropped. Each drawing method calls EnsureDrawn first, so the zero-filled array turns white
 * once, before anything lands on it. Drawing notifies nobody: the caller asks for a repaint
 * through RepaintNow or Invalidate.
 */
#include "platform/picture.h"

#include <algorithm>
#include <cstring>

namespace tarnwic::platform {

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
}

void Picture::SetPixel(int x, int y, uint32_t colour) {
    EnsureDrawn();
    // Checked after EnsureDrawn, so even a pixel outside turns a fresh picture white.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<size_t>(y) * width_ + x] = colour;
}

void Picture::CopyRect(const Rect& dest, const Picture& src, const Rect& from) {
    EnsureDrawn();
    // The smaller size wins and nothing is scaled: a 10-wide dest and a 6-wide source copy 6
    // columns.
    const int w = std::min(dest.right - dest.left, from.right - from.left);
    const int h = std::min(dest.bottom - dest.top, from.bottom - from.top);
    if (w <= 0 || h <= 0) return;
    // Read the whole source area first so overlapping copies behave.
    std::vector<uint32_t> area(static_cast<size_t>(w) * h);
    // Pixel gives 0 beyond src, so those cells overwrite dest with 0.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            area[static_cast<size_t>(y) * w + x] = src.Pixel(from.left + x, from.top + y);
    for (int y = 0; y < h; ++y) {
        const int dy = dest.top + y;
        if (dy < 0 || dy >= height_) continue;
        for (int x = 0; x < w; ++x) {
            const int dx = dest.left + x;
            if (dx < 0 || dx >= width_) continue;
            pixels_[static_cast<size_t>(dy) * width_ + dx] = area[static_cast<size_t>(y) * w + x];
        }
    }
}

void Picture::DrawOutlinedRect(const Rect& r) {
    EnsureDrawn();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            // right and bottom are exclusive: left 2 and right 5 put the edges at columns 2 and 4.
            const bool edge = y == r.top || y == r.bottom - 1 || x == r.left || x == r.right - 1;
            SetPixel(x, y, edge ? kBlack : kWhite);
        }
}

void Picture::RepaintNow() const {
    if (onRepaint) onRepaint(true);
}

void Picture::Invalidate() const {
    if (onRepaint) onRepaint(false);
}

}  // namespace tarnwic::platform
