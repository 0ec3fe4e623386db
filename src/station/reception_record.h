// Everything a receiving station keeps of what it receives, in one folder
// (the "received" folder of its working folder), for the window and the
// listener alike: the page log (PageLog), the text read gathered into lines
// (TextLog) and the day files of the text and the path (ReceiveRecord, with
// its picture, PathPlot).
//
// One rule for every front end: every line the reader decides is kept,
// heard with a signal present or not. The receiver's presence (an SNR above
// ReceivePipeline::kPresentSnrDb once it has found the pair) is no test of
// the text: a signal a little above -26 dB measures just below it, and a
// signal read before the receiver has found its pair measures as none, yet
// both read as text; the line's SNR column tells the reader's guesses in
// noise apart. The front end shows what it likes of the text as it comes;
// this record holds what came off the air.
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
    // kept and written. LinesKept() gives the lines kept.
    bool Received(std::span<const StampedCharacter> characters, const PathReading& path);
    // Characters with no block of their own (the reader's last, at the end
    // of the stream), read along the path as last received.
    bool AddCharacters(std::span<const StampedCharacter> characters);
    // The path as it stands now into the path record: a row at the first
    // call in each minute, the picture every ten minutes.
    bool NotePath(const PathReading& now);
    // Whether NotePath at utcMs writes a row.
    bool RowDue(int64_t utcMs) const { return files_.RowDue(utcMs); }
    // Text lines and path rows a full disk did not take yet (they are
    // written once it does) and those dropped for want of room.
    size_t Waiting() const { return files_.Waiting(); }
    uint64_t Dropped() const { return files_.Dropped(); }
    // A finished page line into the page log.
    bool AddPageLine(const PageLine& line);
    // The end: the line being gathered ended and kept, the day's path
    // picture drawn.
    bool Finish();

    // Below a single pass (see ReceiveRecord): the path record's beacon
    // column, each stack line with the newest stack's picture, each pass.
    void KeepBeaconColumn() { files_.KeepBeaconColumn(); }
    bool AddStack(const std::string& line, int64_t startUtcMs, const port::Picture& picture) {
        std::string error;
        return Written(files_.AddStack(line, startUtcMs, picture, error), error);
    }
    bool AddPass(const std::string& row, int64_t startUtcMs, double snrDb) {
        std::string error;
        return Written(files_.AddPass(row, startUtcMs, snrDb, error), error);
    }

    // The lines (FormatTextLine) the last Received, AddCharacters or Finish
    // kept, in order.
    const std::vector<std::string>& LinesKept() const { return kept_; }
    // Why the last call that returned false failed.
    const std::string& Error() const { return error_; }

  private:
    // Writes the line TextLog just ended.
    bool KeepLine();
    bool Written(bool ok, const std::string& error);

    PageLog pages_;
    ReceiveRecord files_;
    TextLog text_;
    std::vector<std::string> kept_;
    std::string error_;
};

}  // namespace tarnwic
