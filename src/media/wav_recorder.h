// A recording written as it is made: 16-bit mono WAV through the sound
// library, its header brought up to date after every write, so that the file
// on the disk is a complete, readable recording at every moment. What was
// written reaches the disk at least every few seconds, so a power cut loses
// no more than that; a crash of the program loses nothing.
//
// A write the disk refuses (full, gone) leaves the file as it was before
// that write, header included, and every later write is refused too.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tarnwic::media {

class WavRecorder {
  public:
    // WAV, its header kept up to date; or FLAC, whose header is brought up
    // to date when the file is closed (a file cut short reads up to its
    // last whole frame).
    enum class Container { Wav, Flac };
    // Creates (or empties) path. Null, with error saying why, when it cannot
    // be written.
    static std::unique_ptr<WavRecorder> Create(const std::string& path, int sampleRate,
                                               std::string& error,
                                               Container container = Container::Wav);
    ~WavRecorder();  // closes the file
    WavRecorder(const WavRecorder&) = delete;
    WavRecorder& operator=(const WavRecorder&) = delete;

    // Appends samples. False once a write has failed; Error() says why.
    bool Write(std::span<const int16_t> samples);
    const std::string& Error() const { return error_; }
    int64_t Frames() const { return frames_; }

    // Refuses every write that would take the file beyond this many bytes,
    // as a full disk does: for tests of what a full disk leaves.
    void LimitFileBytes(int64_t bytes) { limit_ = bytes; }

  private:
    WavRecorder() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string path_;
    std::string error_;
    int64_t frames_ = 0;
    int64_t limit_ = -1;
    int64_t unsynced_ = 0;  // samples written since the last flush to the disk
    friend struct WavRecorderIo;
};

}  // namespace tarnwic::media
