/*
 * Writes sound blocks to a WAV file and dated remarks to a text file beside it, tying the two
 * together by the sample count the WAV file has reached. Start hands out an object only if the WAV
 * file could be created. Stop gives up the WAV writer, so Add, Error, Samples and Wav must not be
 * called after it.
 */
#include "station/audio_recording.h"

#include <cstdio>

#include "station/received_page.h"

namespace tarnwic {

std::unique_ptr<AudioRecording> AudioRecording::Start(const std::string& path, int64_t nowUtcMs,
                                                      std::string& error) {
    std::unique_ptr<AudioRecording> recording(new AudioRecording());
    recording->wav_ = media::WavRecorder::Create(path, 8000, error);
    if (!recording->wav_) return nullptr;
    // Empties the notes of an earlier recording of the same name. A failure here does not stop the
    // recording: Note then writes nothing.
    recording->notes_.open(NotesPath(path), std::ios::out | std::ios::trunc);
    recording->Note(nowUtcMs, "recording starts: " + path + ", 8000 Hz, 16-bit mono");
    return recording;
}

AudioRecording::~AudioRecording() = default;

bool AudioRecording::Add(std::span<const int16_t> block) {
    return wav_->Write(block);
}

std::string AudioRecording::Position() const {
    const int64_t samples = wav_->Frames();
    // 800 samples are a tenth of a second at 8000 Hz, the rest cut off: 500000 samples give 625
    // tenths, shown as 0:01:02.5.
    const int64_t tenths = samples / 800;
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld (sample %lld)",
                  static_cast<long long>(tenths / 36000), static_cast<long long>(tenths / 600 % 60),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10),
                  static_cast<long long>(samples));
    return text;
}

void AudioRecording::Note(int64_t nowUtcMs, const std::string& text) {
    if (!notes_.is_open()) return;
    notes_ << UtcDate(nowUtcMs) << ' ' << UtcTime(nowUtcMs) << " UTC  " << text << '\n';
    // Flushed at once, so the notes can be read while the recording runs.
    notes_.flush();
}

void AudioRecording::NoteTransmitting(int64_t nowUtcMs) {
    Note(nowUtcMs, "transmitting, not recorded; the recording stands at " + Position());
}

void AudioRecording::NoteReceiving(int64_t nowUtcMs) {
    Note(nowUtcMs, "receiving again; the recording goes on at " + Position());
}

void AudioRecording::NoteReplay(int64_t nowUtcMs, const std::string& recording) {
    Note(nowUtcMs, "replay of " + recording + " feeds the receiver from " + Position());
}

void AudioRecording::NoteLiveInput(int64_t nowUtcMs) {
    Note(nowUtcMs, "live input again from " + Position());
}

void AudioRecording::Stop(int64_t nowUtcMs) {
    // The error and the position both come from wav_, so the closing note has to be written before
    // the reset below.
    const std::string error = wav_->Error();
    Note(nowUtcMs,
         (error.empty() ? "recording stops at " : "recording stopped (" + error + ") at ") +
             Position());
    wav_.reset();
    notes_.close();
}

}  // namespace tarnwic
