#include "station/receive_pipeline.h"

#include <algorithm>
#include <cmath>

#include "rx/waterfall.h"

namespace tarnwic {
namespace {

// Samples per millisecond at the receiver's rate.
constexpr int64_t kSamplesPerMs = 8;
// Characters one block can give: a flushed reader's few, and the block's own.
constexpr size_t kMostCharacters = 256;

}  // namespace

ReceivePipeline::ReceivePipeline(ReadTiming timing)
    : timing_(timing), matched_(std::make_unique<DiversityReceiver>()) {
    characters_.reserve(kMostCharacters);
}

ReceivePipeline::~ReceivePipeline() = default;

void ReceivePipeline::StartReading() {
    reader_ = std::make_unique<TextReader>();
    likelihood_.DropHeld();
    elementsRead_ = 0;
}

void ReceivePipeline::StopReading() {
    reader_.reset();
}

const ReceivePipeline::Output& ReceivePipeline::Receive(EngineState& state,
                                                        ReceiveDisplays& displays,
                                                        ReceiverChoice choice, int64_t nowUtcMs,
                                                        bool replaying,
                                                        const BranchBlocks* branches) {
    output_ = Output{};
    characters_.clear();
    choice.read = Reading();
    watcher_.BeforeTick(state);
    if (!choice.Tracked()) {
        tracking_ = false;
        ReceiveBlock(state, displays);
        output_.painted = 1;
    } else {
        if (!tracking_) {
            matched_->Restart();
            // The element stream broke: whatever the reader still holds is
            // read now, and it reads on from the new stream.
            if (reader_) {
                if (timing_ == ReadTiming::MeasuredAgain) Read(matched_->FlushRead());
                Stamp(FlushElements(likelihood_, *reader_));
                Stamp(reader_->Flush());
            }
        }
        tracking_ = true;
        output_.painted = ReceiveTrackedBlock(state, *matched_, displays, choice, branches);
        const auto block = static_cast<size_t>(matched_->Samples() / kBlockSamples - 1);
        blockArrival_[block % kStamps] = nowUtcMs;
        blockLine_[block % kStamps] = linesFinished_;
        if (reader_) {
            Read(timing_ == ReadTiming::AsMeasured ? matched_->Elements()
                                                   : matched_->ReadElements());
        }
        if (SignalPresent()) {
            ++lineHeard_;
            lineSnrSum_ += SnrDb();
            lineOffsetSum_ += matched_->OffsetHz();
        }
        if (choice.matched && choice.waterfall && matched_->Acquired())
            DrawHeardTones(displays.waterfall, matched_->OffsetHz());
    }
    output_.lineFinished =
        watcher_.AfterTick(state, displays.hellPrevious, nowUtcMs, replaying, line_);
    if (output_.lineFinished) {
        LinePath(line_);
        lineHeard_ = 0;
        ++linesFinished_;
    }
    output_.characters = characters_;
    return output_;
}

std::span<const StampedCharacter> ReceivePipeline::Finish() {
    characters_.clear();
    if (reader_) {
        if (tracking_ && timing_ == ReadTiming::MeasuredAgain) Read(matched_->FlushRead());
        Stamp(FlushElements(likelihood_, *reader_));
        Stamp(reader_->Flush());
    }
    return characters_;
}

bool ReceivePipeline::EndLineEarly(EngineState& state, ReceiveDisplays& displays, int64_t nowUtcMs,
                                   PageLine& line) {
    if (!watcher_.EndLineEarly(state, displays.hellPrevious, displays.hellCurrent, nowUtcMs, line))
        return false;
    LinePath(line);
    lineHeard_ = 0;
    ++linesFinished_;
    return true;
}

void ReceivePipeline::LinePath(PageLine& line) const {
    line.pathKnown = lineHeard_ > 0;
    line.snrDb = line.pathKnown ? static_cast<float>(lineSnrSum_ / lineHeard_) : 0.0f;
    line.offsetHz = line.pathKnown ? static_cast<float>(lineOffsetSum_ / lineHeard_) : 0.0f;
}

double ReceivePipeline::SnrDb() const {
    return matched_->SnrDb();
}

// The matched receiver has found a keyed tone pair and follows it: noise
// and steady carriers never make it so, however strong.
bool ReceivePipeline::SignalPresent() const {
    return tracking_ && matched_->Acquired() && SnrDb() > kPresentSnrDb;
}

void ReceivePipeline::Read(std::span<const MatchedElement> elements) {
    for (const MatchedElement& e : elements) {
        readStart_[elementsRead_ % kStamps] = e.start;
        ++elementsRead_;
        Stamp(ReadElement(e, likelihood_, *reader_));
    }
}

void ReceivePipeline::Stamp(std::span<const ReadCharacter> characters) {
    for (const ReadCharacter& c : characters) {
        if (characters_.size() == characters_.capacity()) return;
        const int64_t start = readStart_[c.element % kStamps];
        characters_.push_back({c, ArrivalUtcMs(start),
                               blockLine_[static_cast<size_t>(start / kBlockSamples) % kStamps]});
    }
}

// A block arrives whole, once its last sample has: its earlier samples came
// up to a block's time before, but not before the block ahead of it had
// arrived (a recording at full speed brings its blocks all at once).
int64_t ReceivePipeline::ArrivalUtcMs(int64_t start) const {
    const int64_t block = start / kBlockSamples;
    const int64_t blockEnd = (block + 1) * kBlockSamples;
    const int64_t arrived =
        blockArrival_[static_cast<size_t>(block) % kStamps] - (blockEnd - start) / kSamplesPerMs;
    if (block == 0) return arrived;
    return std::max(arrived, blockArrival_[static_cast<size_t>(block - 1) % kStamps]);
}

}  // namespace tarnwic
