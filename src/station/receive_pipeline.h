// The station's receive pipeline, the one assembly of receiver, text reader
// and page-line watcher that every front end drives: the window's receive
// tick, `tarnwic-cli decode` and the headless listener. A captured block goes
// in; out come the elements painted on the Hell display, the characters the
// reader decided, each stamped with the time its first element began to
// arrive, and each Hell line as it finishes. While text is read, a Morse
// identifier heard among the Hell signal is read as Morse into the text, in
// its place in time with a space on either side ("... 73 DE Q1ABC CQ ..."),
// and what the Hell reader made of that stretch is left out. What stays with
// a front end is its own: the window's timers, widgets and replay pacing, the
// CLI's files.
//
// Everything here runs on the thread of the receive tick.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/engine_state.h"
#include "rx/chain/matched_tick.h"
#include "rx/classic/receive_tick.h"
#include "rx/diversity/diversity_receiver.h"
#include "rx/matched/matched_receiver.h"
#include "rx/read/morse_reader.h"
#include "rx/read/text_reader.h"
#include "rx/soft/element_likelihood.h"
#include "station/received_page.h"

namespace tarnwic {

// A character the reader decided, with the UTC time its first element began
// to arrive.
struct StampedCharacter {
    ReadCharacter read;
    int64_t utcMs = 0;
    // The Hell line it arrived in, counted from 0 for the pipeline's first:
    // the reader decides a character well after it arrived, often once its
    // line is finished.
    uint64_t line = 0;
    // Read as Morse (a station's identifier), not as Hell.
    bool morse = false;
};

class ReceivePipeline {
  public:
    // Which measurement of each element the reader takes: the one made as
    // it arrives (text appears within a few characters, as a window wants),
    // or the one made kReadDelay elements later at the timing known by then
    // (the start of a text reads as well as the rest, as a decoder wants).
    enum class ReadTiming { AsMeasured, MeasuredAgain };

    explicit ReceivePipeline(ReadTiming timing);
    ~ReceivePipeline();
    ReceivePipeline(const ReceivePipeline&) = delete;
    ReceivePipeline& operator=(const ReceivePipeline&) = delete;

    // Text reading: on starts a fresh reader, off drops it and what it held.
    void StartReading();
    void StopReading();
    bool Reading() const { return reader_ != nullptr; }

    // The received stream broke (a transmission): the elements after it have
    // no known timing, and what the reader holds is decided at the next block.
    void StreamBroke() { tracking_ = false; }

    struct Output {
        int painted = 0;                               // Hell elements painted
        std::span<const StampedCharacter> characters;  // decided by this block
        bool lineFinished = false;                     // FinishedLine() holds it
    };

    // Receives the oldest waiting block (ReceiveBlockWaiting must hold) with
    // the receivers chosen (choice.read is taken from Reading()). nowUtcMs is
    // when the block arrived; replaying marks the line as painted from a
    // recording. With diversity on, branches (when given) are the block's
    // two channels, the block in CaptureRing their sum. The output lives
    // until the next call.
    const Output& Receive(EngineState& state, ReceiveDisplays& displays, ReceiverChoice choice,
                          int64_t nowUtcMs, bool replaying, const BranchBlocks* branches = nullptr);

    // Diversity reception (see DiversityReceiver): two channels combined
    // when Receive is given both; one channel is received alone.
    // Each element's likelihood then takes each branch's strength around it.
    void SetDiversity(bool on) {
        matched_->SetDiversity(on);
        likelihood_ = ElementLikelihood(
            LikelihoodOptions{.halfWindow = on ? kDiversityHalfWindow : kSingleHalfWindow});
    }
    bool Diversity() const { return matched_->Diversity(); }
    // The line the last Receive finished; hellPrevious shows it.
    const PageLine& FinishedLine() const { return line_; }

    // The end of the stream: every element still held for the reader, then
    // everything the reader holds, decided.
    std::span<const StampedCharacter> Finish();

    // Ends the display's current line where it stands (see StartNewHellLine):
    // true, with line filled in, when it held any element.
    bool EndLineEarly(EngineState& state, ReceiveDisplays& displays, int64_t nowUtcMs,
                      PageLine& line);
    // A transmission begins (see LineWatcher::NoteTransmission).
    void NoteTransmission(const EngineState& state, int64_t nowUtcMs) {
        watcher_.NoteTransmission(state, nowUtcMs);
    }
    // The line being painted so far (see LineWatcher::LineInProgress).
    bool LineInProgress(const EngineState& state, const port::Picture& hellCurrent,
                        PageLine& line) const {
        if (!watcher_.LineInProgress(state, hellCurrent, line)) return false;
        LinePath(line);
        return true;
    }
    // Lines finished so far: the number the line being painted will have.
    uint64_t LinesFinished() const { return linesFinished_; }

    // The matched receiver that hears the signal best (of two, with diversity).
    const MatchedReceiver& matched() const { return matched_->Heard(); }
    // Whether the matched receiver runs on the present stream (the receiver
    // choice asks for it); without it the figures below mean nothing.
    bool Tracking() const { return tracking_; }
    // The signal-to-noise ratio in 2500 Hz the matched receiver estimates
    // (see MatchedReceiver::SnrDb).
    double SnrDb() const;
    // A signal is there: the matched receiver has found a keyed tone pair
    // and hears it above kPresentSnrDb.
    bool SignalPresent() const;
    static constexpr double kPresentSnrDb = -26.0;

  private:
    // The path figures of the line being painted into line.
    void LinePath(PageLine& line) const;
    void Read(std::span<const MatchedElement> elements);
    void Stamp(std::span<const ReadCharacter> characters);
    // The Morse identifier: the block just received heard, the end of the
    // stream, the letters held until the Hell characters before them are
    // decided, and whether a Hell character beginning at stream sample start
    // came from Morse.
    void HearMorse(const std::array<int16_t, kBlockSamples>& block);
    void FinishMorse();
    void TakeMorse();
    void HoldMorse(char ch, int64_t start);
    void ReleaseMorse(int64_t before);
    bool InMorse(int64_t start) const;
    // When the element starting at stream sample start began to arrive.
    int64_t ArrivalUtcMs(int64_t start) const;

    ReadTiming timing_;
    std::unique_ptr<DiversityReceiver> matched_;
    bool tracking_ = false;
    std::unique_ptr<TextReader> reader_;
    ElementLikelihood likelihood_;
    // The same estimate over the elements as they are measured, whichever
    // measurement the reader takes and whether or not it reads: the SNR.
    LineWatcher watcher_;
    PageLine line_{};
    Output output_;
    std::vector<StampedCharacter> characters_;

    uint64_t linesFinished_ = 0;
    // Over the blocks of the line being painted in which a signal was heard.
    uint32_t lineHeard_ = 0;
    double lineSnrSum_ = 0;
    double lineOffsetSum_ = 0;

    // When each of the matched receiver's recent blocks arrived and the line
    // the display then stood in, by block of its stream, and where each
    // element given to the reader started, by the reader's element index: the
    // reader decides a character a few hundred elements at most after its
    // first element.
    static constexpr uint32_t kStamps = 2048;
    std::array<int64_t, kStamps> blockArrival_{};
    std::array<uint64_t, kStamps> blockLine_{};
    std::array<int64_t, kStamps> readStart_{};
    uint64_t elementsRead_ = 0;

    MorseReader morse_;
    // Where the Morse reader's stream began in the matched receiver's.
    int64_t morseOrigin_ = 0;
    // The latest stretches of Morse heard (the last perhaps still open), in
    // stream samples, and the letters read in them not yet given.
    struct Stretch {
        int64_t from, until;
    };
    static constexpr uint32_t kStretches = 8;
    std::array<Stretch, kStretches> stretches_{};
    uint32_t stretchCount_ = 0;
    bool stretchOpen_ = false;
    std::array<MorseLetter, 64> morseHeld_{};
    uint32_t morseHeldCount_ = 0;
};

}  // namespace tarnwic
