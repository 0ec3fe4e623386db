#include "rx/display/hell_display.h"

namespace tarnwic {

namespace {

constexpr uint32_t kRed = 0x0000FF;
constexpr int kTopRow = 24;        // HellRow of a column's first (bottom) element
constexpr int kRowStep = 4;        // element height in pixels
constexpr int kColumnStep = 2;     // column width in pixels
constexpr int kLineColumns = 508;  // HellColumn at which a line is full
constexpr int kLevelOffset = 64;   // level when mark and space are equally strong

float BandPeak(const EngineState& state, const Band& band) {
    float peak = 0.0f;
    for (int32_t k = band.first; k <= band.last; ++k) {
        if (k < 1 || k > static_cast<int32_t>(kSpectrumSize)) continue;
        if (state.Spectrum[k] > peak) peak = state.Spectrum[k];
    }
    return peak;
}

// 64 + DisplayGain x (mark - space), truncated toward zero and clamped to
// 0..255; the clamp comes before the conversion so no out-of-range float is
// ever converted.
int HellLevel(float markPeak, float spacePeak, float gain) {
    const float a = markPeak * gain;
    const float b = spacePeak * gain;
    const float c = static_cast<float>(kLevelOffset) - b;
    const float sum = a + c;
    if (!(sum > 0.0f)) return 0;
    if (sum >= 255.0f) return 255;
    return static_cast<int>(sum);
}

void FillBlock(port::Picture& image, int left, int bottom, uint32_t colour) {
    for (int y = bottom - 3; y <= bottom; ++y) image.FillPixels(left, y, 2, colour);
}

// Both prints of the element whose first copy has its bottom left at
// (column, row).
void PaintAt(port::Picture& image, int column, int row, uint32_t colour) {
    FillBlock(image, column, row, colour);
    FillBlock(image, column + 2, row + 24, colour);  // the second print, lower right
}

int ElementColumn(int element) {
    return kColumnStep * (element / 6);
}

int ElementRow(int element) {
    return kTopRow - kRowStep * (element % 6);
}

}  // namespace

void PaintHellElement(EngineState& state, port::Picture& hellPrevious, port::Picture& hellCurrent) {
    const float spacePeak = BandPeak(state, state.SpaceBand);
    const float markPeak = BandPeak(state, state.MarkBand);
    PaintHellPeaks(state, hellPrevious, hellCurrent, markPeak, spacePeak);
}

void PaintHellPeaks(EngineState& state, port::Picture& hellPrevious, port::Picture& hellCurrent,
                    float markPeak, float spacePeak) {
    const int level = HellLevel(markPeak, spacePeak, state.DisplayGain);
    // Full scale shows red rather than black, so a saturated element stands out.
    const uint32_t colour = level == 255 ? kRed : state.GreyPalette[255 - level];

    const int row = state.HellRow;
    const int column = state.HellColumn;
    PaintAt(hellCurrent, column, row, colour);
    hellCurrent.RepaintNow();

    state.HellRow -= kRowStep;
    if (state.HellRow > 0) return;
    state.HellRow = kTopRow;
    state.HellColumn += kColumnStep;
    if (state.HellColumn < kLineColumns) return;

    StartNewHellLine(state, hellPrevious, hellCurrent);
}

void StartNewHellLine(EngineState& state, port::Picture& hellPrevious, port::Picture& hellCurrent) {
    state.HellRow = kTopRow;
    state.HellColumn = 0;
    hellPrevious.CopyRect(state.PreviousLineRect, hellCurrent, state.HellLineRect);
    ClearHellLine(hellCurrent);
    hellPrevious.Invalidate();
    hellCurrent.Invalidate();
}

void ClearHellLine(port::Picture& hellCurrent) {
    hellCurrent.DrawOutlinedRect({0, 0, hellCurrent.Width(), hellCurrent.Height()});
}

void UpdateDisplayGain(EngineState& state, int sliderPosition) {
    const double p = sliderPosition;
    state.DisplayGain = static_cast<float>(p * p * 0.01);
}

void UpdateBandEdges(EngineState& state, int bandIndex) {
    switch (bandIndex) {
        case 0:  // "25 Hz"
            state.SpaceBand = {189, 195};
            state.MarkBand = {253, 259};
            break;
        case 1:  // "50 Hz"
            state.SpaceBand = {186, 198};
            state.MarkBand = {250, 262};
            break;
        case 2:  // "100Hz"
            state.SpaceBand = {180, 204};
            state.MarkBand = {244, 268};
            break;
        default:  // nothing chosen: keep the bands as they are
            break;
    }
}

void BuildHellRects(EngineState& state, const port::Picture& hellPrevious,
                    const port::Picture& hellCurrent) {
    state.HellLineRect = {0, 0, hellCurrent.Width(), hellCurrent.Height()};
    state.PreviousLineRect = {0, 0, hellPrevious.Width(), hellPrevious.Height()};
}

void BuildGreyPalette(EngineState& state) {
    for (uint32_t i = 0; i < 256; ++i) state.GreyPalette[i] = i * 0x010101u;
}

uint32_t HellColour(int level) {
    level = level < 0 ? 0 : (level > 255 ? 255 : level);
    return level == 255 ? kRed : static_cast<uint32_t>(255 - level) * 0x010101u;
}

int HellLevelOf(uint32_t colour) {
    if (colour == kRed) return 255;
    return 255 - static_cast<int>(colour & 0xFF);
}

void PaintHellLineElement(port::Picture& image, int element, uint32_t colour) {
    PaintAt(image, ElementColumn(element), ElementRow(element), colour);
}

int ReadHellLineElement(const port::Picture& image, int element) {
    return HellLevelOf(image.Pixel(ElementColumn(element), ElementRow(element)));
}

}  // namespace tarnwic
