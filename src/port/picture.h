// A display image: a plain buffer of 0x00BBGGRR pixels, row by row. On a
// little-endian machine that is QImage::Format_RGBX8888, so the window shows it
// without conversion and the command-line tool writes it as PNG.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tarnwic::port {

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;  // one past the last pixel
    int32_t bottom = 0;
    bool operator==(const Rect&) const = default;
};

class Picture {
  public:
    static constexpr uint32_t kWhite = 0xFFFFFF;
    static constexpr uint32_t kBlack = 0x000000;

    Picture(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // False until the first drawing operation, which turns the picture white.
    bool Drawn() const { return drawn_; }
    uint32_t Pixel(int x, int y) const;  // 0 outside the picture
    const uint32_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
    const uint32_t* Bits() const { return pixels_.data(); }

    void SetPixel(int x, int y, uint32_t colour);  // outside: ignored
    // SetPixel(x + i, y, colours[i]) for each i, in one go.
    void SetPixels(int x, int y, std::span<const uint32_t> colours);
    // SetPixel(x + i, y, colour) for i from 0 to count - 1, in one go.
    void FillPixels(int x, int y, int count, uint32_t colour);
    // Plain source copy of src's area onto an equal-sized area of this picture;
    // overlapping areas copy as if the source were read first.
    void CopyRect(const Rect& dest, const Picture& src, const Rect& from);
    // White fill with a one-pixel black outline.
    void DrawOutlinedRect(const Rect& r);

    // Repaint notifications for whoever shows the picture: at once, or once the
    // current piece of work is done.
    void RepaintNow() const;
    void Invalidate() const;
    // The area drawn on since the last call (empty when nothing was), so that
    // whoever shows the picture redraws only that much.
    Rect TakeChanged();
    std::function<void(bool immediate)> onRepaint;
    // While set, RepaintNow waits for the end of the current piece of work
    // like Invalidate: for runs far faster than anyone can watch.
    bool deferRepaints = false;

  private:
    void EnsureDrawn();
    // The part of row y from x to x + count that lies in the picture, as
    // the pixel at its start and its length, marked as changed; nullptr when
    // none of it does. Draws the picture first, as SetPixel does.
    uint32_t* RowSpan(int x, int y, int count, int& length);
    // Adds r, cut to the picture, to the area changed.
    void MarkChanged(const Rect& r);

    int width_;
    int height_;
    bool drawn_ = false;
    Rect changed_;  // empty when right <= left
    std::vector<uint32_t> pixels_;
};

}  // namespace tarnwic::port
