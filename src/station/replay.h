// A recording played through the receiver in place of the sound input: a
// sound system whose input device reads the recording (any file
// `tarnwic-cli decode` takes, through media::AudioSource) and finishes one
// queued buffer per block, either every 256 ms as a live input does or as
// fast as the receiver hands buffers back. A trailing piece shorter than a
// block is left out, as the decoder leaves it.
//
// The window's thread calls Pump (from the capture drain's tick), which
// finishes the buffers that are due and calls the device's completion
// callback there, with the same meaning as a driver's callback. In real time
// a small thread of its own gives the wake-up (SetWake) a little after each
// block falls due, as a live input's finished buffer does: the window's own
// timers tick only once a second once wake-ups drive it. It touches nothing
// but the wake-up.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/engine_state.h"
#include "media/audio_source.h"
#include "port/sound.h"
#include "station/receive_pipeline.h"
#include "station/text_lines.h"

namespace tarnwic {

class Replay final : public port::SoundSystem {
  public:
    // Opens path for replay. Null, with error holding what `tarnwic-cli
    // decode` says of it, when the receiver cannot take it (unreadable, not
    // a recording, less than one block).
    static std::unique_ptr<Replay> Open(const std::string& path, bool fast, std::string& error);
    ~Replay() override;

    // The input reads the recording; there is no output.
    std::unique_ptr<port::SoundInputDevice> OpenInput(const port::WaveFormat& format,
                                                      port::WaveDoneCallback callback,
                                                      void* instance) override;
    std::unique_ptr<port::SoundOutputDevice> OpenOutput(const port::WaveFormat&,
                                                        port::WaveDoneCallback, void*) override {
        return nullptr;
    }
    // The wake-up a replay in real time gives while its input runs.
    void SetWake(port::WakeHook wake) override { wake_ = wake; }

    // Finishes every queued buffer that is due by nowMs (a steady clock):
    // block n of the recording is due (n + 1) x 256 ms after the first Pump
    // after the input started, or at once when fast.
    void Pump(int64_t nowMs);
    // The recording has no whole block left.
    bool Ended() const { return ended_; }
    bool Fast() const { return fast_; }
    const std::string& Path() const { return path_; }

  private:
    class Input;
    class Pacer;
    Replay();
    bool NextBlock(int16_t* out);
    // The input started or stopped: the pacing thread runs while it runs.
    void Started();
    void Stopped();

    std::unique_ptr<media::AudioSource> source_;
    std::string path_;
    bool fast_ = false;
    std::array<int16_t, kBlockSamples> first_{};  // read ahead to check the length
    bool firstWaiting_ = true;
    bool ended_ = false;
    uint64_t blocks_ = 0;
    bool clockStarted_ = false;
    int64_t startMs_ = 0;
    Input* input_ = nullptr;
    port::WakeHook wake_;
    std::unique_ptr<Pacer> pacer_;
};

// How a front end reads a replay: through a receive pipeline of its own, made
// afresh for each replay and reading late as `tarnwic-cli decode` does, so
// that nothing received before it changes what it reads; its blocks arrive
// on the recording's own clock, from 00:00:00 at its first sample, as the
// decoder's do, so its text lines carry their time in the recording. Its
// page lines keep the day's clock: when each was painted.
struct ReplayReading {
    // firstLine: the number the page gives the replay's first line.
    explicit ReplayReading(uint64_t firstLine) : firstLine(firstLine) {}
    // The recording's time once its next block has been received.
    int64_t NextArrivalMs() const { return static_cast<int64_t>(blocks + 1) * 256; }
    // A line of the page painted from the replay, labelled with the day's
    // time its painting began (lineStartUtcMs) and, finished, nowUtcMs.
    PageLine OnPage(PageLine line, int64_t nowUtcMs) const {
        line.startUtcMs = lineStartUtcMs;
        line.endUtcMs = nowUtcMs;
        return line;
    }

    ReceivePipeline pipeline{ReceivePipeline::ReadTiming::MeasuredAgain};
    TextLog text;
    uint64_t blocks = 0;  // received so far
    uint64_t firstLine;
    int64_t lineStartUtcMs = 0;  // of the line being painted, on the day's clock
};

}  // namespace tarnwic
