// The received page: every finished Hell line since start-up, each with the
// UTC time of its first element, kept as its elements' levels (one byte
// each, 1.5 KB a line) rather than as pictures, and drawn again on request
// exactly as the display painted it. The oldest lines drop off the top once
// the page holds more than a week of continuous reception.
//
// Everything here runs on the window's thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/engine_state.h"
#include "port/page.h"
#include "port/picture.h"
#include "rx/display/hell_display.h"

namespace tarnwic {

// A drawn page line: the label on the left (date, UTC time, the SNR and
// offset where the matched receiver heard a signal, with the Doppler spread
// where it measured the path spreading, "SP 12" for 12 Hz rms, and "REPLAY" for a
// replayed line or the time of a transmission made in it), then the line as
// the display shows it.
inline constexpr int kPageLabelWidth = 104;
inline constexpr int kPageLineWidth = kPageLabelWidth + 512;
inline constexpr int kPageLineHeight = 48;
// A line takes 390.144 s: 1551 lines are just over seven days of reception.
inline constexpr size_t kPageMostLines = 1560;
// The narrowest character takes 12 elements, so a line of 1524 elements
// holds at most 127 characters read.
inline constexpr size_t kPageLineTextMost = 128;

// A transmission made while the line was painted: when it began, and the
// element the line stood at.
struct PageTransmission {
    int64_t utcMs;
    uint16_t element;
};
inline constexpr size_t kPageLineTransmissionsMost = 4;

// Plain data with no initialisers of its own, so the page's ring of lines
// can be set aside at start-up without touching its memory: write PageLine
// line{} for a zeroed one.
struct PageLine {
    int64_t startUtcMs;  // when its first element was painted
    int64_t endUtcMs;    // when it was finished
    bool replayed;       // painted from a recording, not from the air
    // The path while it was painted: the mean SNR in 2500 Hz and offset
    // over the blocks in which the matched receiver heard a signal
    // (ReceivePipeline::SignalPresent); pathKnown is false when it heard
    // none, or did not run (the classic receiver alone).
    bool pathKnown;
    float snrDb;
    float offsetHz;
    // The mean Doppler spread, Hz rms, over the blocks in which the
    // receiver had it measured spreading (read over its band); 0 for none.
    float spreadHz;
    std::array<uint8_t, kHellLineElements> levels;
    // The characters read from the signal while the line was painted.
    uint8_t textLength;
    std::array<char, kPageLineTextMost> text;
    // The first few transmissions made while it was painted, marked in it.
    uint8_t transmissionCount;
    std::array<PageTransmission, kPageLineTransmissionsMost> transmissions;
};

// Draws text in the five-row Hell font, each font pixel as scale x scale
// pixels of colour, with its top at y; returns the x where it ends. Codes the
// font lacks (a space among them) leave a gap four font pixels wide.
int DrawHellText(port::Picture& out, int x, int y, std::string_view text, int scale,
                 uint32_t colour);
// The width DrawHellText gives text.
int HellTextWidth(std::string_view text, int scale);

// "YYYY-MM-DD" and "HH:MM:SS" of a UTC time.
std::string UtcDate(int64_t utcMs);
std::string UtcTime(int64_t utcMs);

// The text read from a line goes under it in a saved page, in rows of the
// label's glyphs this tall: draws into out (kPageLineWidth wide) as much of
// text as one row holds and returns the rest.
inline constexpr int kPageTextRowHeight = 14;
std::string_view DrawPageTextRow(std::string_view text, port::Picture& out);

// Reads the levels of a line from the picture the display painted it in.
void ReadPageLine(const port::Picture& painted, PageLine& line);
// Draws line into out (kPageLineWidth x kPageLineHeight): its label, then
// the line in its outlined frame with every element in both copies.
void DrawPageLine(const PageLine& line, port::Picture& out);

// The lines live in one ring set aside at start-up for the most the page
// holds (2.4 MB of address space, which the system backs with memory only
// as lines arrive), so adding a line never allocates.
class ReceivedPage final : public port::PageSource {
  public:
    explicit ReceivedPage(size_t mostLines = kPageMostLines);

    // Adds a finished line, with the characters read while it was painted.
    void Add(const PageLine& line);
    // A character read from the signal, with the line its first element
    // arrived in, counted from 0 for the first line ever added: the reader
    // decides it half a minute or so later, so it may belong to a line
    // already finished. True when it went onto a finished line (which a
    // window then shows again); false when it waits for the line being
    // painted, or its line has dropped off the top.
    bool AddText(uint64_t line, char c);
    // The line being painted, shown below the finished ones: a source says
    // false while it has none, and otherwise fills in its picture and start
    // so far when given a line (nullptr: only the answer is wanted).
    void SetLineInProgress(std::function<bool(PageLine*)> source) {
        inProgress_ = std::move(source);
    }
    const PageLine& Line(size_t index) const { return ring_[(first_ + index) % mostLines_]; }

    size_t LineCount() const override { return count_; }
    bool HasLineInProgress() const override;
    uint64_t Dropped() const override { return dropped_; }
    int LineWidth() const override { return kPageLineWidth; }
    int LineHeight() const override { return kPageLineHeight; }
    void DrawLine(size_t index, port::Picture& out) const override;
    std::string_view LineText(size_t index) const override;

    // Writes the whole page as one PNG picture, oldest line at the top and
    // the line in progress at the bottom, each line's text in rows under it
    // (DrawPageTextRow). False, with error set, on failure; a page with no
    // line, not even one begun, writes nothing.
    bool SavePng(const std::string& path, std::string& error) const;

  private:
    size_t mostLines_;
    std::unique_ptr<PageLine[]> ring_;
    size_t first_ = 0;  // ring index of the oldest line
    size_t count_ = 0;
    uint64_t dropped_ = 0;
    // Characters read for the line being painted.
    std::array<char, kPageLineTextMost> pending_{};
    size_t pendingLength_ = 0;
    std::function<bool(PageLine*)> inProgress_;
    mutable PageLine progress_{};
};

// Follows the receive tick through the display's lines: notes when a line's
// first element is painted and hands over each line as it finishes.
class LineWatcher {
  public:
    // Before a receive tick (which may paint one element, none or a few).
    void BeforeTick(const EngineState& state);
    // After it: true, with line filled in, when the tick finished a line
    // (hellPrevious then holds it). nowUtcMs stamps a line whose first element was
    // just painted, and a line finished; replaying marks every line the tick
    // painted into.
    bool AfterTick(const EngineState& state, const port::Picture& hellPrevious, int64_t nowUtcMs,
                   bool replaying, PageLine& line);
    // Ends the current line where it stands (see StartNewHellLine): true,
    // with line filled in, when it held any element; false when the display
    // stood at the start of a line already.
    bool EndLineEarly(EngineState& state, port::Picture& hellPrevious, port::Picture& hellCurrent,
                      int64_t nowUtcMs, PageLine& line);
    // A transmission begins: it is marked in the line the display stands in
    // (or, at a line's start, in the line that begins next).
    void NoteTransmission(const EngineState& state, int64_t nowUtcMs);
    // The line being painted so far, read from the display's current line:
    // false while the display stands at a line's start.
    bool LineInProgress(const EngineState& state, const port::Picture& hellCurrent,
                        PageLine& line) const;
    // Whether the display has painted any element of its current line.
    static bool LineBegun(const EngineState& state) {
        return state.HellRow != 24 || state.HellColumn != 0;
    }
    // The element of its line the display paints next at row and column
    // (0 at the line's start, kHellLineElements - 1 at its last).
    static int ElementAt(int32_t row, int32_t column) { return column / 2 * 6 + (24 - row) / 4; }

  private:
    void Finish(const port::Picture& painted, int64_t nowUtcMs, PageLine& line);
    uint32_t readCount_ = 0;
    int32_t row_ = 0;
    int32_t column_ = 0;
    int64_t lineStart_ = 0;
    bool lineReplayed_ = false;
    std::array<PageTransmission, kPageLineTransmissionsMost> transmissions_{};
    uint8_t transmissionCount_ = 0;
};

}  // namespace tarnwic
