// The listener's recording of its input (listen --record): every block
// received, as the receiver took it (a stereo input as its channels' mean),
// into a FLAC file of its UTC day in the "audio" folder of the working
// folder, YYYY-MM-DD.flac, so a night can be decoded again later. A day's
// file left by an earlier run is kept and the day goes on in the next free
// name, YYYY-MM-DD-2.flac and so on. A file the disk refuses ends there;
// the recording goes on in a new file once kRetryMs have passed.
//
// And the removal of old day files (listen --keep-days): the recordings, or
// with every file also the received folder's day and week files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "media/wav_recorder.h"

namespace tarnwic {

inline constexpr const char* kAudioFolderName = "audio";

class AudioDays {
  public:
    static constexpr int64_t kRetryMs = 10 * 60000;

    // folder is the one the files go into (working folder/kAudioFolderName).
    explicit AudioDays(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // One block, arrived at utcMs. False, with error set, when the disk
    // refused it or the file could not be made (said once: the next
    // failures of the same file return true until a new one is tried).
    bool Add(std::span<const int16_t> block, int64_t utcMs, std::string& error);
    // Closes the open file.
    void Close() { file_.reset(); }
    // The file being written; empty when none.
    std::filesystem::path Current() const { return file_ ? current_ : std::filesystem::path(); }

  private:
    std::filesystem::path folder_;
    std::unique_ptr<media::WavRecorder> file_;
    std::filesystem::path current_;
    int64_t day_ = INT64_MIN;
    int64_t retryAtMs_ = INT64_MIN;
};

// Removes the day files of the working folder older than keepDays whole UTC
// days before nowUtcMs: the recordings in its audio folder, and with all
// also the received folder's text, path records, pages and pictures (a week's
// picture once its whole week is older). Returns how many were removed.
int RemoveOldDays(const std::filesystem::path& workingFolder, int keepDays, bool all,
                  int64_t nowUtcMs);

}  // namespace tarnwic
