// Everything a receiving station keeps of what it receives, in one folder
// (the "received" folder of its working folder), for the window and the
// listener alike: the page log (PageLog), the text read gathered into lines
// (TextLog) and the day files of the text and the path (ReceiveRecord, with
// its picture, PathPlot).
//
// One rule for every front end: a line read while no signal was present,
// both when its first character and when its last began to arrive (as the
// receiver measured the path then, PathHistory::At), is the reader's guess
// in noise and is not kept. The front end shows what it likes of the text
// as it comes; this record holds what came off the air.
//
// A file that cannot be written makes the call that tried it return false,
// with Error() saying why; every other addition of the call is still made,
// and every file is tried again at its next addition. What to do about it
// (a note, logging switched off) is the front end's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "station/page_log.h"
#include "station/receive_record.h"
#include "station/text_lines.h"

namespace tarnwic {

class ReceptionRecord {
  public:
    // folder is the one the files go into (say working folder/kLogFolderName).
    explicit ReceptionRecord(std::filesystem::path folder);

    // One block received: the path as it stands after it, then the
    // characters the block gave, gathered into lines; each line they end is
    // kept by the rule above and written. LinesKept() gives the lines kept.
    bool Received(std::span<const StampedCharacter> characters, const PathReading& path);
    // Characters with no block of their own (the reader's last, at the end
    // of the stream), read along the path as last received.
    bool AddCharacters(std::span<const StampedCharacter> characters);
    // The path as it stands now into the path record: a row at the first
    // call in each minute, the picture every ten minutes.
    bool NotePath(const PathReading& now);
    // A finished page line into the page log.
    bool AddPageLine(const PageLine& line);
    // The end: the line being gathered ended (and kept by the rule), the
    // day's path picture drawn.
    bool Finish();

    // The lines (FormatTextLine) the last Received, AddCharacters or Finish
    // kept, in order.
    const std::vector<std::string>& LinesKept() const { return kept_; }
    // Why the last call that returned false failed.
    const std::string& Error() const { return error_; }
    // Whether a line was heard: a signal present at its first or last
    // character (the rule above).
    bool Heard(const TextLine& line) const;

  private:
    // Writes the line TextLog just ended when it was heard.
    bool KeepLine();
    bool Written(bool ok, const std::string& error);

    PageLog pages_;
    ReceiveRecord files_;
    TextLog text_;
    std::vector<std::string> kept_;
    std::string error_;
};

}  // namespace tarnwic
