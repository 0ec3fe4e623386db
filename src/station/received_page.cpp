/*
 * Turns the display's painted Hell lines into stored levels and back into pictures. LineWatcher
 * brackets each receive tick: BeforeTick notes where the display stands, and AfterTick compares
 * that with where it has moved to and fills in a PageLine when a line ends. ReceivedPage::Add puts
 * such a line into a ring, together with the characters AddText gathered for it meanwhile.
 * DrawLine and SavePng later repaint a line from its levels through DrawPageLine, so no picture is
 * stored.
 */
#include "station/received_page.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/hell_font.h"
#include "media/png_file.h"
#include "media/png_page.h"

namespace tarnwic {
namespace {

constexpr int64_t kDayMs = 86400000;
constexpr int kGlyphScale = 2;  // each font pixel drawn as 2 x 2
// A transmission's mark: a band across the line where it began, in a colour
// the display never paints (orange; 0x00BBGGRR).
constexpr uint32_t kTransmissionColour = 0x000080FFu;
constexpr int kTransmissionBand = 2;

void DrawLabelText(port::Picture& out, int x, int y, const std::string& text) {
    DrawHellText(out, x, y, text, kGlyphScale, port::Picture::kBlack);
}

// The path's figures, "-21 DB +37 HZ", and "SP 12" after them where the path
// spreads, in glyphs as tall as the label's others but half as wide, so that
// they fit its width.
void DrawLabelFigures(port::Picture& out, int x, int y, float snrDb, float offsetHz,
                      float spreadHz) {
    char text[40];
    // Adding 0.0 turns a rounded -0.0 into +0.0, so an offset of -0.3 prints as "+0" and not "-0".
    const int n = std::snprintf(text, sizeof text, "%.0f DB %+.0f HZ", std::round(snrDb) + 0.0,
                                std::round(offsetHz) + 0.0);
    // snprintf returns the length it wanted, which can exceed the buffer. The upper bound keeps
    // text + n inside the 40 bytes and leaves at least 13 for the spread.
    if (spreadHz > 0.0f && n > 0 && n < 28)
        std::snprintf(text + n, sizeof text - n, " SP %.0f", std::round(spreadHz) + 0.0);
    for (const char ch : std::string_view(text)) {
        const auto code = static_cast<uint8_t>(ch);
        if (code < kFirstHellCode || code > kLastHellCode) {
            x += 3;
            continue;
        }
        // Columns are one pixel wide and rows kGlyphScale tall, which gives the half-width glyphs.
        const HellGlyph& glyph = HellFont[code - kFirstHellCode];
        for (uint32_t c = 0; c < glyph.columnCount; ++c)
            for (int bit = 0; bit < 5; ++bit)
                if ((glyph.columns[c] >> bit & 1u) != 0)
                    for (int dy = 0; dy < kGlyphScale; ++dy)
                        out.SetPixel(x + static_cast<int>(c), y + (4 - bit) * kGlyphScale + dy,
                                     port::Picture::kBlack);
        x += static_cast<int>(glyph.columnCount);
    }
}

}  // namespace

int DrawHellText(port::Picture& out, int x, int y, std::string_view text, int scale,
                 uint32_t colour) {
    for (const char ch : text) {
        const auto code = static_cast<uint8_t>(ch);
        if (code < kFirstHellCode || code > kLastHellCode) {
            x += 4 * scale;
            continue;
        }
        const HellGlyph& glyph = HellFont[code - kFirstHellCode];
        for (uint32_t c = 0; c < glyph.columnCount; ++c) {
            for (int bit = 0; bit < 5; ++bit) {
                if ((glyph.columns[c] >> bit & 1u) == 0) continue;
                // Bit 4 is the glyph's top row and bit 0 its bottom one: at scale 2, bit 0 lands
                // on y + 8 and y + 9, so a glyph is 10 pixels tall.
                const int top = y + (4 - bit) * scale;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        out.SetPixel(x + static_cast<int>(c) * scale + dx, top + dy, colour);
            }
        }
        x += static_cast<int>(glyph.columnCount) * scale;
    }
    return x;
}

int HellTextWidth(std::string_view text, int scale) {
    int width = 0;
    for (const char ch : text) {
        const auto code = static_cast<uint8_t>(ch);
        // The gap of 4 must match the one in DrawHellText, because DrawPageTextRow breaks its rows
        // by this width.
        width += (code < kFirstHellCode || code > kLastHellCode
                      ? 4
                      : static_cast<int>(HellFont[code - kFirstHellCode].columnCount)) *
                 scale;
    }
    return width;
}

std::string UtcDate(int64_t utcMs) {
    using namespace std::chrono;
    // Division in C++ rounds towards zero, so times before 1970 are shifted to round down: -1 ms
    // gives day -1, which is 1969-12-31, and -86400000 ms gives day -1 too.
    const auto days = static_cast<int>(utcMs >= 0 ? utcMs / kDayMs : (utcMs - kDayMs + 1) / kDayMs);
    const year_month_day ymd{sys_days{std::chrono::days{days}}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

std::string UtcTime(int64_t utcMs) {
    int64_t inDay = utcMs % kDayMs;
    // The remainder of a negative time is negative. Adding a day keeps it in step with UtcDate: -1
    // ms becomes 86399999, or 23:59:59.
    if (inDay < 0) inDay += kDayMs;
    const auto seconds = static_cast<int>(inDay / 1000);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

// Levels are kept and not colours; DrawPageLine turns them back into colours with HellColour.
void ReadPageLine(const port::Picture& painted, PageLine& line) {
    for (int e = 0; e < kHellLineElements; ++e)
        line.levels[e] = static_cast<uint8_t>(ReadHellLineElement(painted, e));
}

void DrawPageLine(const PageLine& line, port::Picture& out) {
    // White everywhere, then the line's frame as the display blanks a line.
    out.DrawOutlinedRect({-1, -1, out.Width() + 1, out.Height() + 1});
    out.DrawOutlinedRect({kPageLabelWidth, 0, kPageLineWidth, kPageLineHeight});
    // Three rows of text (date, time, a mark), or with the path's figures
    // four, closer together.
    const int top = line.pathKnown ? 1 : 4;
    // Glyphs are 10 pixels tall. Three rows start at 4, 18 and 32 and end by 42; four start at 1,
    // 13, 25 and 37 and end by 47, just inside the 48 of the line.
    const int step = line.pathKnown ? 12 : 14;
    int y = top;
    DrawLabelText(out, 2, y, UtcDate(line.startUtcMs));
    y += step;
    DrawLabelText(out, 2, y, UtcTime(line.startUtcMs) + "Z");
    y += step;
    if (line.pathKnown) {
        DrawLabelFigures(out, 2, y, line.snrDb, line.offsetHz, line.spreadHz);
        y += step;
    }
    // The last row holds one mark: REPLAY wins over a transmission, and of several transmissions
    // only the first is named, to the minute.
    if (line.replayed) {
        DrawLabelText(out, 2, y, "REPLAY");
    } else if (line.transmissionCount > 0) {
        DrawLabelText(out, 2, y, "TX " + UtcTime(line.transmissions[0].utcMs).substr(0, 5) + "Z");
    }

    // The line's own picture, painted element by element as it was received.
    port::Picture painted(512, kPageLineHeight);
    painted.DrawOutlinedRect({0, 0, 512, kPageLineHeight});
    for (int e = 0; e < kHellLineElements; ++e)
        PaintHellLineElement(painted, e, HellColour(line.levels[e]));
    out.CopyRect({kPageLabelWidth, 0, kPageLineWidth, kPageLineHeight}, painted,
                 {0, 0, 512, kPageLineHeight});
    // The bands go on after the copy, which would otherwise cover them.
    const size_t marks = std::min<size_t>(line.transmissionCount, kPageLineTransmissionsMost);
    for (size_t i = 0; i < marks; ++i) {
        // Six elements stack up in one column two pixels wide, so element 100 is in column 16 and
        // its band starts 32 pixels into the line.
        const int x = kPageLabelWidth + 2 * (line.transmissions[i].element / 6);
        for (int y = 1; y < kPageLineHeight - 1; ++y)
            for (int dx = 0; dx < kTransmissionBand; ++dx)
                out.SetPixel(x + dx, y, kTransmissionColour);
    }
}

// At least one line, since the ring index is taken modulo mostLines_. The array is left
// uninitialised, so a slot means nothing until Add has written it; readers must keep to indexes
// below count_.
ReceivedPage::ReceivedPage(size_t mostLines)
    : mostLines_(std::max<size_t>(mostLines, 1)), ring_(new PageLine[mostLines_]) {}

void ReceivedPage::Add(const PageLine& line) {
    PageLine* slot;
    if (count_ == mostLines_) {
        // In a full ring of 3 with first_ at 0, the new line takes slot 0 and first_ moves to 1,
        // so index 0 is again the oldest line.
        slot = &ring_[first_];  // over the oldest, which drops off the top
        first_ = (first_ + 1) % mostLines_;
        ++dropped_;
    } else {
        slot = &ring_[(first_ + count_) % mostLines_];
        ++count_;
    }
    *slot = line;
    // The pending characters replace whatever text the given line carried, so this must follow the
    // assignment above. Emptying the pending buffer then starts the next line's text.
    slot->textLength = static_cast<uint8_t>(pendingLength_);
    std::copy_n(pending_.begin(), pendingLength_, slot->text.begin());
    pendingLength_ = 0;
}

bool ReceivedPage::AddText(uint64_t line, char c) {
    if (line >= dropped_ + count_) {
        if (pendingLength_ < pending_.size()) pending_[pendingLength_++] = c;
        return false;
    }
    // This must come before the unsigned subtraction below, which would wrap for a dropped line.
    if (line < dropped_) return false;
    PageLine& finished = ring_[(first_ + (line - dropped_)) % mostLines_];
    if (finished.textLength >= finished.text.size()) return false;
    finished.text[finished.textLength++] = c;
    return true;
}

bool ReceivedPage::HasLineInProgress() const {
    return inProgress_ && inProgress_(nullptr);
}
void ReceivedPage::DrawLine(size_t index, port::Picture& out) const {
    // Index count_ stands for the line in progress, which is fetched afresh into progress_ on each
    // call. When there is no line to draw, out is left as it was.
    if (index < count_) {
        DrawPageLine(Line(index), out);
    } else if (index == count_ && inProgress_ && inProgress_(&progress_)) {
        DrawPageLine(progress_, out);
    }
}

// The view points into the page's own storage, so use it before the next Add, which may overwrite
// the slot or reuse the pending buffer.
std::string_view ReceivedPage::LineText(size_t index) const {
    if (index == count_) return {pending_.data(), pendingLength_};
    if (index > count_) return {};
    const PageLine& line = Line(index);
    return {line.text.data(), line.textLength};
}

bool ReceivedPage::SavePng(const std::string& path, std::string& error) const {
    const size_t lines = count_ + (HasLineInProgress() ? 1 : 0);
    if (lines == 0) {
        error = "cannot write " + path + ": the page is empty";
        return false;
    }
    media::PngPage png(kPageLineWidth, media::kFastPngCompression);
    port::Picture drawn(kPageLineWidth, kPageLineHeight);
    port::Picture textRow(kPageLineWidth, kPageTextRowHeight);
    for (size_t i = 0; i < lines; ++i) {
        DrawLine(i, drawn);
        png.AppendRows(drawn.Bits(), kPageLineHeight);
        std::string_view text = LineText(i);
        // Each call takes at least one character off the text, so the loop ends.
        while (!text.empty()) {
            text = DrawPageTextRow(text, textRow);
            png.AppendRows(textRow.Bits(), kPageTextRowHeight);
        }
    }
    return png.WriteFile(path, error);
}

std::string_view DrawPageTextRow(std::string_view text, port::Picture& out) {
    out.DrawOutlinedRect({-1, -1, out.Width() + 1, out.Height() + 1});
    constexpr int kMargin = 2;
    // Starting at one guarantees progress even if a glyph were wider than the row. Text must not
    // be empty, as substr(1) of an empty view throws.
    size_t fits = 1;
    while (fits < text.size() &&
           HellTextWidth(text.substr(0, fits + 1), kGlyphScale) <= out.Width() - 2 * kMargin)
        ++fits;
    DrawHellText(out, kMargin, (out.Height() - 5 * kGlyphScale) / 2, text.substr(0, fits),
                 kGlyphScale, port::Picture::kBlack);
    return text.substr(fits);
}

void LineWatcher::BeforeTick(const EngineState& state) {
    readCount_ = state.CaptureReadCount;
    row_ = state.HellRow;
    column_ = state.HellColumn;
}

bool LineWatcher::AfterTick(const EngineState& state, const port::Picture& hellPrevious,
                            int64_t nowUtcMs, bool replaying, PageLine& line) {
    if (state.CaptureReadCount == readCount_) return false;  // nothing received
    // The display stood at a line's start, so this tick may paint the first element. If it paints
    // nothing, the next tick that receives stamps the start again.
    if (row_ == 24 && column_ == 0) {
        lineStart_ = nowUtcMs;
        lineReplayed_ = false;
    }
    // One replayed tick marks the whole line.
    lineReplayed_ = lineReplayed_ || replaying;
    // A tick paints one element, or with the matched receiver none, two or a
    // few: the line ended when the display's place in its line went back,
    // to the next line's start or into it. A tick that painted nothing leaves
    // the line as it was, even at its last element.
    if (ElementAt(state.HellRow, state.HellColumn) >= ElementAt(row_, column_)) return false;
    // Row 4, column 506 is element 253 * 6 + 5 = 1523, and row 24, column 0 is element 0, so that
    // step back ends a line. Finish must run before lineStart_ and lineReplayed_ are set for the
    // next line.
    Finish(hellPrevious, nowUtcMs, line);
    // The tick painted the next line's first elements too: it began now.
    if (LineBegun(state)) {
        lineStart_ = nowUtcMs;
        lineReplayed_ = replaying;
    }
    return true;
}

bool LineWatcher::EndLineEarly(EngineState& state, port::Picture& hellPrevious,
                               port::Picture& hellCurrent, int64_t nowUtcMs, PageLine& line) {
    // Tested before StartNewHellLine, while state still tells whether the line holds anything; the
    // ended line is then read from hellPrevious.
    if (state.HellRow == 24 && state.HellColumn == 0) return false;
    StartNewHellLine(state, hellPrevious, hellCurrent);
    Finish(hellPrevious, nowUtcMs, line);
    return true;
}

void LineWatcher::NoteTransmission(const EngineState& state, int64_t nowUtcMs) {
    // Transmissions beyond the array's size go unmarked.
    if (transmissionCount_ >= kPageLineTransmissionsMost) return;
    const int element = ElementAt(state.HellRow, state.HellColumn);
    transmissions_[transmissionCount_++] = {nowUtcMs, static_cast<uint16_t>(element)};
}

bool LineWatcher::LineInProgress(const EngineState& state, const port::Picture& hellCurrent,
                                 PageLine& line) const {
    if (!LineBegun(state)) return false;
    line.startUtcMs = lineStart_;
    // An unfinished line has no end yet, so its start stands in. Its text stays with the page,
    // hence the zero length, and the transmissions are copied without being cleared because Finish
    // still needs them.
    line.endUtcMs = lineStart_;
    line.replayed = lineReplayed_;
    line.textLength = 0;
    line.transmissionCount = transmissionCount_;
    line.transmissions = transmissions_;
    ReadPageLine(hellCurrent, line);
    return true;
}

// Leaves the path figures and the text fields of line untouched. Clearing the count here makes a
// transmission noted at the next line's start belong to that line.
void LineWatcher::Finish(const port::Picture& painted, int64_t nowUtcMs, PageLine& line) {
    line.startUtcMs = lineStart_;
    line.endUtcMs = nowUtcMs;
    line.replayed = lineReplayed_;
    line.transmissionCount = transmissionCount_;
    line.transmissions = transmissions_;
    transmissionCount_ = 0;
    ReadPageLine(painted, line);
}

}  // namespace tarnwic
