/*
 * Passes each received item on to the page log, the text log or the day files, and funnels every
 * write result through Written, which keeps the latest error.
 */
#include "station/reception_record.h"

namespace tarnwic {

ReceptionRecord::ReceptionRecord(std::filesystem::path folder) : pages_(folder), files_(folder) {}

bool ReceptionRecord::Written(bool ok, const std::string& error) {
    if (!ok) error_ = error;
    return ok;
}

bool ReceptionRecord::KeepLine() {
    kept_.push_back(text_.Formatted());
    std::string error;
    return Written(files_.AddLine(text_.Formatted(), text_.Line().startUtcMs, error), error);
}

bool ReceptionRecord::Received(std::span<const StampedCharacter> characters,
                               const PathReading& path) {
    // The path goes in first, so that lines ended by these characters can use it.
    text_.NotePath(path);
    return AddCharacters(characters);
}

bool ReceptionRecord::AddCharacters(std::span<const StampedCharacter> characters) {
    kept_.clear();
    bool ok = true;
    // KeepLine stands before the && so that it still runs after an earlier line has failed.
    for (const StampedCharacter& c : characters)
        if (text_.Add(c)) ok = KeepLine() && ok;
    return ok;
}

bool ReceptionRecord::NotePath(const PathReading& now) {
    std::string error;
    return Written(files_.Note(now, error), error);
}

bool ReceptionRecord::AddPageLine(const PageLine& line) {
    std::string error;
    return Written(pages_.Add(line, error), error);
}

bool ReceptionRecord::Finish() {
    kept_.clear();
    bool ok = true;
    if (text_.Finish()) ok = KeepLine();
    std::string error;
    // Written comes first here too, so the files are finished even if the last line failed.
    return Written(files_.Finish(error), error) && ok;
}

}  // namespace tarnwic
