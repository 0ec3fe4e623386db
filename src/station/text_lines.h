// The text a receiving station keeps: the characters the reader decides,
// gathered into lines, and each line and each minute's reading of the path
// formatted for the day files (received/YYYY-MM-DD.txt and .csv) and for the
// listener's standard output. The window's record and the listener both
// take their lines and rows from here, so the files they leave are the same.
//
// A line holds the text read while a signal was heard (see
// StampedCharacter::SignalHeard): the reader makes characters of noise too,
// before a signal, after it and between two transmissions, and those are no
// part of a line. A line begins with a character heard, stamped with the UTC
// time it began to arrive. It ends
// - when kWeakRun characters other than spaces in a row were read with no
//   signal heard (the signal has ended; they are left out);
// - when kLineEndSpaces spaces come in a row: a word gap reads as one space
//   (now and then two), while a station with nothing to send sends idle
//   white columns, which read as a run of spaces; three of them (4.6 s of
//   white) mean the text has stopped;
// - before the first character of another stream: after a muted stretch of
//   the input, or a transmission (StampedCharacter::newStream), or when the
//   next character began more than kLineGapMs after the last one;
// - when it would hold more than kTextLineMost characters (spaces within it
//   count): at the last word gap in it, so that a word is never cut and the
//   line break stands for the space; a word longer than a line is cut;
// - at the end of the stream.
// Spaces and characters with no signal heard at its ends are dropped, and a
// line whose characters together stand less than kLineZ spreads of noise
// above noise alone, none of them one the reader is sure of, is no line: a
// burst of noise read as a letter or two;
// nor is one that holds nothing read but '_' (a station's idle tone), nor
// one whose weaker tone stands less than kLineToneZ spreads above noise over
// it (letters read from a station's idle white columns, the space tone
// alone).
// A line's figures are its characters' (SignalSum), the mean over them; in
// a TextLog each character's offset is the one the receiver followed as it
// arrived.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/receive_pipeline.h"

namespace tarnwic {

inline constexpr size_t kTextLineMost = 48;
inline constexpr int kLineEndSpaces = 3;
inline constexpr int64_t kLineGapMs = 60000;
inline constexpr int kWeakRun = 3;
inline constexpr double kLineZ = 8.0;
inline constexpr double kLineToneZ = 3.0;

struct TextLine {
    int64_t startUtcMs = 0;
    int64_t lastUtcMs = 0;  // when its last character other than a space began to arrive
    std::string text;
    SignalSum signal;  // over its characters
};

class TextLines {
  public:
    TextLines();
    // Takes the next character read; true, with line filled in, when that
    // ended a line (the character may have begun the next one).
    bool Add(const StampedCharacter& c, TextLine& line);
    // Ends the line being gathered: true, with line filled in, when it held
    // a line.
    bool Finish(TextLine& line);
    // The line being gathered so far, trimmed as it would end now but not
    // yet tested against noise (empty text when none), and its text as read
    // (it may end in spaces and characters with no signal heard).
    TextLine Open() const;
    const std::string& OpenText() const { return text_; }

  private:
    // The characters [first, last) trimmed to those heard: the line, when
    // it holds one (and, tested, stands kLineZ above noise).
    bool Make(size_t first, size_t last, TextLine& line, bool tested = true) const;
    bool Take(TextLine& line);
    // Ends a line grown too long at its last word gap.
    bool Break(TextLine& line);
    void Push(const StampedCharacter& c);
    std::vector<StampedCharacter> open_;  // as read
    std::string text_;                    // their characters
    int spaces_ = 0;                      // spaces in a row at the end of open_
    int weak_ = 0;  // characters other than spaces with no signal heard since the last heard
    int64_t lastUtcMs_ = 0;
};

// How the sound input was over a minute of the path record: delivering
// sound, not there (closed, failing, delivering nothing: the minute is lost),
// or delivering exact silence. Unknown where nobody watched it.
enum class InputState : uint8_t { Unknown, Ok, Lost, Silent };

// What the station measures of the path at one moment. known is false while
// the matched receiver does not run (the window's classic receiver alone),
// and over a minute the input was lost or silent: the figures are then left
// empty.
struct PathReading {
    int64_t utcMs = 0;
    bool known = false;
    double snrDb = 0;         // in 2500 Hz
    double offsetHz = 0;      // of the received tones from 750 and 1000 Hz
    double clockPpm = 0;      // the sender's sample clock against ours ...
    bool clockKnown = false;  // ... once averaged over enough (TextChain::ClockKnown)
    bool present = false;
    // The receiver stood on the pair found (MatchedReceiver::SnrSettled):
    // before it has found it, its figures are of wherever it listened, and
    // just after its timing restarts, of a few elements.
    bool settled = false;
    InputState input = InputState::Unknown;
    // The input's RMS level over the minute, dB from full scale; NaN where
    // not measured or exact silence.
    double inputDbfs = std::numeric_limits<double>::quiet_NaN();
    // The path's Doppler spread, Hz rms, once the receiver has measured it
    // (MatchedReceiver::SpreadHz); 0 until then.
    double spreadHz = 0;
    // The SNR in 2500 Hz of the expected beacon's passes found since the
    // row before (the strongest), for the path record's beacon column.
    std::optional<double> beaconSnrDb;
};

// The one place the path's figures are read from the receive pipeline.
PathReading ReadPath(const ReceivePipeline& pipeline, int64_t utcMs);

// The readings of the last few minutes, one a block, so that a line decided
// a minute or more after it arrived is given the path as it was then.
class PathHistory {
  public:
    void Add(const PathReading& reading);
    // The first reading at or after utcMs; the newest when none is that
    // late, the oldest kept when all are later. Where the receiver's
    // figures had not settled then, the first later reading where they had:
    // text read from before it found the pair was measured again along it
    // once it had (MatchedReceiver::ReadElements), and is of the path as
    // found.
    PathReading At(int64_t utcMs) const;

  private:
    static constexpr size_t kReadings = 1024;  // 4.4 minutes of blocks
    std::array<PathReading, kReadings> readings_{};
    size_t count_ = 0;  // readings added, all told
};

// The one form of a line of received text, for the "Received Text" window,
// `tarnwic-cli decode --text` and the day's text file:
// "13:28:11Z  -21 dB  +37 Hz  CQ CQ DE Q1ABC", the line's UTC time, the SNR
// in 2500 Hz and the offset of path, and its text. Where the figures are not
// known (path.known false) they are left out: "13:28:11Z  CQ CQ DE Q1ABC".
// FormatTextHead is all of it before the text.
std::string FormatTextHead(int64_t startUtcMs, const PathReading& path);
std::string FormatTextLine(const TextLine& line, const PathReading& path);

// The characters a pipeline reads, gathered into lines (TextLines) and
// formatted with their own figures (the path as the line's last character
// arrived where they have none: a line of Morse alone): what the
// window, `decode --text` and the listener keep, made in this one place.
// The front end notes the path once each block has been received, then
// gives it the block's characters.
class TextLog {
  public:
    void NotePath(const PathReading& now) { history_.Add(now); }
    // Takes one character: true, with Line() and Formatted() filled in,
    // when that ended a line.
    bool Add(const StampedCharacter& c);
    // Ends the line being gathered: true, as for Add, when it held a
    // character.
    bool Finish();
    const TextLine& Line() const { return line_; }
    const std::string& Formatted() const { return formatted_; }
    // Formatted() short of the text: the line's head.
    std::string_view Head() const {
        return std::string_view(formatted_).substr(0, formatted_.size() - line_.text.size());
    }
    // The line being gathered so far (empty text when none), for a window
    // that shows it as it grows, its text as read so far (it may end in
    // spaces and noise), and its head as it stands.
    TextLine Open() const { return lines_.Open(); }
    const std::string& OpenText() const { return lines_.OpenText(); }
    std::string OpenHead() const;
    // The path as it was at utcMs (see PathHistory::At).
    PathReading PathAt(int64_t utcMs) const { return history_.At(utcMs); }
    // The figures Formatted() heads Line() with: the path as its last
    // character arrived, with the line's own SNR and offset where its
    // characters were measured.
    PathReading LineFigures() const;

  private:
    void Format();
    TextLines lines_;
    PathHistory history_;
    TextLine line_;
    std::string formatted_;
};

}  // namespace tarnwic
