// WAV reading and writing for the command-line tool and the tests: PCM,
// 16-bit, mono. The reader opens any file the sound library reads. Output files are written beside
// their target and renamed into place, so a failure never leaves a partial file behind.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarnwic::media {

struct WavInfo {
    int sampleRate = 0;
    int channels = 0;
    int64_t frames = 0;  // those the file holds
    // The frames a header claims where the file holds fewer (cut short); 0
    // where it holds what its header says.
    int64_t claimedFrames = 0;
};

// Reads a recording piece by piece, so a long one needs no memory in
// proportion to its length.
class WavReader {
  public:
    // Empty error means open; otherwise it says why not.
    static std::unique_ptr<WavReader> Open(const std::string& path, std::string& error);
    ~WavReader();
    const WavInfo& Info() const { return info_; }
    // Reads up to out.size() samples of a mono file; returns how many were read.
    size_t Read(std::span<int16_t> out);
    // Reads up to out.size() / channels whole frames, their channels one
    // after the other, with full scale at 1.0 whatever the file holds (a
    // floating-point file as it is, beyond full scale and not-a-number
    // included); returns how many frames were read.
    size_t ReadFrames(std::span<float> out);

  private:
    WavReader() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    WavInfo info_;
};

// A sample with full scale 1.0 as a 16-bit one: 1.0 is 32768, as for the
// 16-bit samples a float file is commonly made from; beyond full scale clips,
// and not-a-number is 0.
int16_t SampleFromFloat(float x);

// The most 16-bit mono samples a WAV file holds: its sizes are 32-bit, and
// the header takes 36 bytes of the RIFF chunk's count.
inline constexpr int64_t kWavMostSamples = (int64_t{0xFFFFFFFF} - 36) / 2;

class WavWriter {
  public:
    // With rf64 the file is RF64 (the 64-bit WAV), for more samples than a
    // WAV file holds (kWavMostSamples).
    static std::unique_ptr<WavWriter> Create(const std::string& path, int sampleRate,
                                             std::string& error, bool rf64 = false);
    ~WavWriter();  // abandons the file unless Commit succeeded
    bool Write(std::span<const int16_t> samples);
    // Finishes the file and moves it into place. False (with error) on failure.
    bool Commit(std::string& error);

  private:
    WavWriter() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Convenience for tests and small files.
bool ReadWholeWav(const std::string& path, WavInfo& info, std::vector<int16_t>& samples,
                  std::string& error);
bool WriteWholeWav(const std::string& path, int sampleRate, std::span<const int16_t> samples,
                   std::string& error);

}  // namespace tarnwic::media
