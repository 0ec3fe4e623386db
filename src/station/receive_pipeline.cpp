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
    choice.read = Reading();
    watcher_.BeforeTick(state);
    if (!choice.Tracked()) {
        chain_.StreamBroke();
        ReceiveBlock(state, displays);
        output_.painted = 1;
    } else {
        const auto& block = state.CaptureRing[state.CaptureReadCount % kCaptureRingSlots];
        output_.characters = chain_.Receive(block, branches, nowUtcMs, linesFinished_).characters;
        output_.painted = ShowTrackedBlock(state, chain_.Receiver(), displays, choice);
        if (SignalPresent()) {
            ++lineFigures_.heard;
            lineFigures_.snrSum += SnrDb();
            lineFigures_.offsetSum += chain_.OffsetHz();
        }
    }
    output_.lineFinished =
        watcher_.AfterTick(state, displays.hellPrevious, nowUtcMs, replaying, line_);
    if (output_.lineFinished) LineDone(line_);
    return output_;
}

bool ReceivePipeline::EndLineEarly(EngineState& state, ReceiveDisplays& displays, int64_t nowUtcMs,
                                   PageLine& line) {
    if (!watcher_.EndLineEarly(state, displays.hellPrevious, displays.hellCurrent, nowUtcMs, line))
        return false;
    LineDone(line);
    return true;
}

void ReceivePipeline::LineDone(PageLine& line) {
    LinePath(line);
    lineFigures_ = LineFigures{};
    ++linesFinished_;
}

void ReceivePipeline::LinePath(PageLine& line) const {
    const LineFigures& f = lineFigures_;
    line.pathKnown = f.heard > 0;
    line.snrDb = line.pathKnown ? static_cast<float>(f.snrSum / f.heard) : 0.0f;
    line.offsetHz = line.pathKnown ? static_cast<float>(f.offsetSum / f.heard) : 0.0f;
}

}  // namespace tarnwic
