/*
 * Takes one captured block per call through reading, painting and line keeping. Receive either
 * hands the block to the chain and paints from the chain's receiver, or, when the choice is not a
 * tracked one, paints it by ReceiveBlock alone. The watcher brackets that work and tells when a
 * line is complete. Path sums gather block by block and are turned into means when the line ends,
 * in Receive or in EndLineEarly.
 */
#include "station/receive_pipeline.h"

namespace tarnwic {

ReceivePipeline::ReceivePipeline(ReadTiming timing) : chain_(timing) {}

ReceivePipeline::~ReceivePipeline() = default;

const ReceivePipeline::Output& ReceivePipeline::Receive(EngineState& state,
                                                        ReceiveDisplays& displays,
                                                        ReceiverChoice choice, int64_t nowUtcMs,
                                                        bool replaying,
                                                        const BranchBlocks* branches) {
    output_ = Output{};
    // Set before Tracked() is asked, so what the caller put in read has no effect.
    choice.read = Reading();
    watcher_.BeforeTick(state);
    if (!choice.Tracked()) {
        chain_.StreamBroke();
        ReceiveBlock(state, displays);
        output_.painted = 1;
    } else {
        const auto& block = state.CaptureRing[state.CaptureReadCount % kCaptureRingSlots];
        // The chain takes the block first, since the painting below uses its receiver.
        output_.characters = chain_.Receive(block, branches, nowUtcMs, linesFinished_).characters;
        output_.painted = ShowTrackedBlock(state, chain_.Receiver(), displays, choice);
        if (SignalPresent()) {
            ++lineHeard_;
            lineSnrSum_ += SnrDb();
            lineOffsetSum_ += chain_.OffsetHz();
            if (matched().Spread().Spread()) {
                ++lineSpread_;
                lineSpreadSum_ += matched().SpreadHz();
            }
        }
    }
    // Asked after the sums above, so the block that completes a line counts towards that line.
    output_.lineFinished =
        watcher_.AfterTick(state, displays.hellPrevious, nowUtcMs, replaying, line_);
    if (output_.lineFinished) {
        FinishLinePath(line_);
        ++linesFinished_;
    }
    return output_;
}

bool ReceivePipeline::EndLineEarly(EngineState& state, ReceiveDisplays& displays, int64_t nowUtcMs,
                                   PageLine& line) {
    if (!watcher_.EndLineEarly(state, displays.hellPrevious, displays.hellCurrent, nowUtcMs, line))
        return false;
    FinishLinePath(line);
    ++linesFinished_;
    return true;
}

void ReceivePipeline::LinePath(PageLine& line) const {
    line.pathKnown = lineHeard_ > 0;
    // A mean of the dB figures themselves: blocks at -20, -22 and -21 give -21.
    line.snrDb = line.pathKnown ? static_cast<float>(lineSnrSum_ / lineHeard_) : 0.0f;
    line.offsetHz = line.pathKnown ? static_cast<float>(lineOffsetSum_ / lineHeard_) : 0.0f;
    line.spreadHz = lineSpread_ > 0 ? static_cast<float>(lineSpreadSum_ / lineSpread_) : 0.0f;
}

void ReceivePipeline::FinishLinePath(PageLine& line) {
    LinePath(line);
    // The next line's figures are its own.
    lineHeard_ = lineSpread_ = 0;
    lineSnrSum_ = lineOffsetSum_ = lineSpreadSum_ = 0;
}

}  // namespace tarnwic
