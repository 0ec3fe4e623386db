// "Record Audio": every block the sound input delivers, as the capture drain
// moves it into CaptureRing, written to a WAV file (8000 Hz, 16-bit mono)
// whose header is kept valid as it grows (media::WavRecorder). A stereo
// input (diversity reception) is recorded as its channels' mean, the block
// in CaptureRing.
//
// A transmit period puts nothing in the recording: the sound input is closed
// then, so the file holds exactly the blocks the receiver took, and playing
// it back paints what the display painted. Each gap is noted, with its UTC
// times and the sample at which the recording goes on, in a notes file
// beside the recording (its name with ".txt" added), which also notes the
// start, the end and any replay that fed the input.
//
// Runs on the window's thread.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>

#include "media/wav_recorder.h"

namespace tarnwic {

class AudioRecording {
  public:
    // Creates path (and its notes file). Null, with error set, on failure.
    static std::unique_ptr<AudioRecording> Start(const std::string& path, int64_t nowUtcMs,
                                                 std::string& error);
    ~AudioRecording();

    // Appends one block. False once the disk has refused a write; the file
    // then ends with the last block it took, and Error() says why.
    bool Add(std::span<const int16_t> block);
    const std::string& Error() const { return wav_->Error(); }
    int64_t Samples() const { return wav_->Frames(); }
    media::WavRecorder& Wav() { return *wav_; }

    // Notes for the notes file.
    void NoteTransmitting(int64_t nowUtcMs);
    void NoteReceiving(int64_t nowUtcMs);
    void NoteReplay(int64_t nowUtcMs, const std::string& recording);
    void NoteLiveInput(int64_t nowUtcMs);
    // Closes both files with a closing note.
    void Stop(int64_t nowUtcMs);

    static std::string NotesPath(const std::string& path) { return path + ".txt"; }

  private:
    AudioRecording() = default;
    void Note(int64_t nowUtcMs, const std::string& text);
    std::string Position() const;

    std::unique_ptr<media::WavRecorder> wav_;
    std::ofstream notes_;
};

}  // namespace tarnwic
