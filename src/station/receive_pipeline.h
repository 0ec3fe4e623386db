// The station's receive pipeline: the reading chain (rx/chain/text_chain.h)
// with the displays and the page, the one assembly every front end drives:
// the window's receive tick, `tarnwic-cli decode` and the headless listener.
// A captured block goes in; out come the elements painted on the Hell
// display, the characters the chain read (Morse identifier spliced in), each
// stamped with the time its first element began to arrive, and each Hell
// line as it finishes, with the path's figures over it. What stays with a
// front end is its own: the window's timers, widgets and replay pacing, the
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
#include "rx/chain/text_chain.h"
#include "rx/classic/receive_tick.h"
#include "rx/matched/matched_receiver.h"
#include "station/received_page.h"

namespace tarnwic {

class ReceivePipeline {
  public:
    // Which measurement of each element the reader takes (see TextChain).
    using ReadTiming = TextChain::ReadTiming;

    explicit ReceivePipeline(ReadTiming timing);
    ~ReceivePipeline();
    ReceivePipeline(const ReceivePipeline&) = delete;
    ReceivePipeline& operator=(const ReceivePipeline&) = delete;

    // Text reading: on starts a fresh reader, off drops it and what it held.
    void StartReading() { chain_.StartReading(); }
    void StopReading() { chain_.StopReading(); }
    bool Reading() const { return chain_.Reading(); }

    // The received stream broke (a transmission): the elements after it have
    // no known timing, and what the reader holds is decided at the next block.
    void StreamBroke() { chain_.StreamBroke(); }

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

    // Diversity reception (see TextChain::SetDiversity).
    void SetDiversity(bool on) { chain_.SetDiversity(on); }
    bool Diversity() const { return chain_.Diversity(); }
    // The line the last Receive finished; hellPrevious shows it.
    const PageLine& FinishedLine() const { return line_; }

    // The end of the stream: every element still held for the reader, then
    // everything the reader holds, decided.
    std::span<const StampedCharacter> Finish() { return chain_.Finish(); }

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
    const MatchedReceiver& matched() const { return chain_.Matched(); }
    // Whether the matched receiver runs on the present stream (the receiver
    // choice asks for it); without it the figures below mean nothing.
    bool Tracking() const { return chain_.Tracking(); }
    // The path's figures (see TextChain).
    double SnrDb() const { return chain_.SnrDb(); }
    bool SignalPresent() const { return chain_.SignalPresent(); }
    static constexpr double kPresentSnrDb = TextChain::kPresentSnrDb;

  private:
    // The path figures of the line being painted into line.
    void LinePath(PageLine& line) const;
    // The same for a line finished, the figures then started afresh for the next.
    void FinishLinePath(PageLine& line);

    TextChain chain_;
    LineWatcher watcher_;
    PageLine line_{};
    Output output_;

    uint64_t linesFinished_ = 0;
    // Over the blocks of the line being painted in which a signal was heard.
    uint32_t lineHeard_ = 0;
    double lineSnrSum_ = 0;
    double lineOffsetSum_ = 0;
    uint32_t lineSpread_ = 0;  // of them, those in which the path was measured spreading
    double lineSpreadSum_ = 0;
};

}  // namespace tarnwic
