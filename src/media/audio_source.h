// A recording as the receiver takes it: 16-bit samples, mono, at 8000 Hz,
// read piece by piece from any file the sound library opens (WAV, FLAC, Ogg
// and the rest), whatever its sample rate and number of channels.
//
// A file of 8000 Hz mono is handed on sample for sample, exactly as the WAV
// reader reads it. Otherwise each frame becomes one value, either the mean of
// all its channels or the one channel asked for, clipped to full scale, and
// any other rate is converted to 8000 Hz by the sample-rate converter. Memory
// stays the same however long the recording is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "media/wav_file.h"

namespace tarnwic::media {

inline constexpr int kSourceRate = 8000;

class AudioSource {
  public:
    // Opens path. channel 0 mixes every channel to one; 1 is the first
    // channel, 2 the second and so on. Null, with error saying why, for a
    // file that is not a recording the receiver can take.
    static std::unique_ptr<AudioSource> Open(const std::string& path, int channel,
                                             std::string& error);
    ~AudioSource();

    // The file as it is: its own sample rate, channels and frames.
    const WavInfo& Info() const { return info_; }
    // How many 8000 Hz samples the whole file gives, from what its header
    // says (a file cut short gives fewer).
    int64_t Length() const { return length_; }

    // Fills out with the next samples; returns how many. Fewer than
    // out.size() only at the end of the recording.
    size_t Read(std::span<int16_t> out);

  private:
    AudioSource() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    WavInfo info_;
    int64_t length_ = 0;
};

}  // namespace tarnwic::media
