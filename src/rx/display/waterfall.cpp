/*
 * Draws the spectrum as a picture that climbs one row at a time, newest row at the bottom.
 * BuildWaterfallRects has to store the two rectangles for the picture's size before
 * ScrollWaterfall uses them; DrawWaterfallLine then overwrites the bottom row from Spectrum, and
 * DrawHeardTones adds its ticks at the top. Gain, palette and band edges are shared through
 * EngineState.
 */
#include "rx/display/waterfall.h"

#include <array>
#include <cmath>

namespace tarnwic {

namespace {

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kCyan = 0xFFFF00;

// A magnitude times the gain as a grey level: truncated toward zero and
// clamped to 0..255, compared in floating point first so no out-of-range
// value is ever converted.
int WaterfallLevel(float magnitude, float gain) {
    const float v = magnitude * gain;
    // The negated test also sends a NaN to 0 instead of letting it reach the conversion.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<int>(v);
}

}  // namespace

void ScrollWaterfall(EngineState& state, port::Picture& waterfall) {
    waterfall.CopyRect(state.WaterfallDestRect, waterfall, state.WaterfallSourceRect);
}

void DrawWaterfallLine(EngineState& state, port::Picture& waterfall, bool overload) {
    const int row = waterfall.Height() - 1;  // the newest row, 19 at the design size
    std::array<uint32_t, kSpectrumSize> line;
    for (uint32_t k = 1; k <= kSpectrumSize; ++k) {
        const int v = WaterfallLevel(state.Spectrum[k], state.WaterfallGain);
        // Stronger is darker: magnitude 12.34 at gain 10 gives level 123 and so palette entry 132.
        line[k - 1] = state.GreyPalette[255 - v];
    }
    // Starting at column 1 puts bin k in column k, so bin numbers serve as columns below. The
    // markers have to follow, or this line would hide them.
    waterfall.SetPixels(1, row, line);
    waterfall.SetPixel(192, row, kRed);
    waterfall.SetPixel(256, row, kRed);
    waterfall.SetPixel(state.SpaceBand.first, row, kCyan);
    waterfall.SetPixel(state.SpaceBand.last, row, kCyan);
    waterfall.SetPixel(state.MarkBand.first, row, kCyan);
    waterfall.SetPixel(state.MarkBand.last, row, kCyan);
    if (overload) waterfall.FillPixels(0, row, waterfall.Width(), kRed);
}

void DrawHeardTones(port::Picture& waterfall, float offsetHz) {
    // An offset of 10 Hz is 2.56 columns, rounded to 3, which gives columns 195 and 259; a
    // negative offset moves both ticks left.
    const auto shift = static_cast<int>(std::lround(offsetHz / 3.90625f));
    for (int y = 0; y < kHeardToneTickRows; ++y) {
        waterfall.SetPixel(192 + shift, y, kHeardToneColour);
        waterfall.SetPixel(256 + shift, y, kHeardToneColour);
    }
}

void UpdateWaterfallGain(EngineState& state, int sliderPosition) {
    switch (sliderPosition) {
        case 1:
            state.WaterfallGain = 0.5f;
            break;
        case 2:
            state.WaterfallGain = 1.0f;
            break;
        case 3:
            state.WaterfallGain = 10.0f;
            break;
        case 4:
            state.WaterfallGain = 20.0f;
            break;
        case 5:
            state.WaterfallGain = 40.0f;
            break;
        default:
            break;  // any other position leaves the gain as it was
    }
}

void BuildWaterfallRects(EngineState& state, const port::Picture& waterfall) {
    const int w = waterfall.Width();
    const int h = waterfall.Height();
    // Both rectangles are h - 1 rows high: at height 20, rows 1 to 19 land on rows 0 to 18.
    state.WaterfallSourceRect = {0, 1, w, h};
    state.WaterfallDestRect = {0, 0, w, h - 1};
}

}  // namespace tarnwic
