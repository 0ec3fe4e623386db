#include "station/receive_pipeline.h"

#include <algorithm>
#include <cmath>

namespace tarnwic {
namespace {

// Samples per millisecond at the receiver's rate.
constexpr int64_t kSamplesPerMs = 8;
// Characters one block can give: a flushed reader's few, and the block's own.
constexpr size_t kMostCharacters = 256;
// A Hell character that began up to a column (6 elements) before the Morse
// heard may be made of the Morse's first elements: it is left out too.
constexpr int64_t kMorseLeadSamples = 6 * int64_t{kBlockSamples};
// The Hell reader has decided every character that began this many elements
// before the latest element it took: its lookahead and the widest glyph.
constexpr int64_t kHellDecidedSamples =
    (int64_t{TextReaderOptions{}.decisionDelay} + 36 + 12) * kBlockSamples;
// What the Morse reader is sure of, for the text (nats, as the Hell reader's
// confidence): its letters are not guesses.
constexpr float kMorseConfidence = 10.0f;

}  // namespace

ReceivePipeline::ReceivePipeline(ReadTiming timing)
    : timing_(timing), matched_(std::make_unique<DiversityReceiver>()) {
    characters_.reserve(kMostCharacters);
    // Read late, the text sent before the receiver found the signal can
    // still be measured again at the signal.
    matched_->SetRewinding(timing == ReadTiming::MeasuredAgain);
}

ReceivePipeline::~ReceivePipeline() = default;

void ReceivePipeline::StartReading() {
    reader_ = std::make_unique<TextReader>();
    likelihood_.DropHeld();
    elementsRead_ = 0;
    morse_.Restart();
    stretchCount_ = 0;
    stretchOpen_ = false;
    morseHeldCount_ = 0;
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
                FinishMorse();
                if (timing_ == ReadTiming::MeasuredAgain) Read(matched_->FlushRead());
                Stamp(FlushElements(likelihood_, *reader_));
                Stamp(reader_->Flush());
                ReleaseMorse(MorseReader::kOpen);
                morse_.Restart();
                stretchCount_ = 0;
            }
        }
        tracking_ = true;
        const auto& samples = state.CaptureRing[state.CaptureReadCount % kCaptureRingSlots];
        output_.painted = ReceiveTrackedBlock(state, *matched_, displays, choice, branches);
        const auto block = static_cast<size_t>(matched_->Samples() / kBlockSamples - 1);
        blockArrival_[block % kStamps] = nowUtcMs;
        blockLine_[block % kStamps] = linesFinished_;
        if (reader_) {
            HearMorse(samples);
            Read(timing_ == ReadTiming::AsMeasured ? matched_->Elements()
                                                   : matched_->ReadElements());
            if (elementsRead_ > 0)
                ReleaseMorse(readStart_[(elementsRead_ - 1) % kStamps] - kHellDecidedSamples);
        }
        if (SignalPresent()) {
            ++lineHeard_;
            lineSnrSum_ += SnrDb();
            lineOffsetSum_ += matched_->OffsetHz();
        }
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
        FinishMorse();
        if (tracking_ && timing_ == ReadTiming::MeasuredAgain) Read(matched_->FlushRead());
        Stamp(FlushElements(likelihood_, *reader_));
        Stamp(reader_->Flush());
        ReleaseMorse(MorseReader::kOpen);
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
        const int64_t start = readStart_[c.element % kStamps];
        ReleaseMorse(start);
        if (InMorse(start)) continue;
        if (characters_.size() == characters_.capacity()) return;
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

void ReceivePipeline::HearMorse(const std::array<int16_t, kBlockSamples>& block) {
    if (morse_.Samples() == 0) morseOrigin_ = matched_->Samples() - kBlockSamples;
    morse_.Feed(block, matched_->Acquired() ? matched_->OffsetHz() : 0.0f);
    TakeMorse();
}

void ReceivePipeline::FinishMorse() {
    morse_.Finish();
    TakeMorse();
}

// Notes the stretches of Morse heard and holds the letters read in them, a
// space before and after each stretch.
void ReceivePipeline::TakeMorse() {
    const bool heard = morse_.Hearing() || !morse_.Letters().empty();
    if (heard && !stretchOpen_) {
        stretches_[stretchCount_++ % kStretches] = {morseOrigin_ + morse_.HeardFrom(),
                                                    MorseReader::kOpen};
        stretchOpen_ = true;
        HoldMorse(' ', morseOrigin_ + morse_.HeardFrom());
    }
    for (const MorseLetter& l : morse_.Letters()) HoldMorse(l.ch, morseOrigin_ + l.start);
    if (!morse_.Hearing() && stretchOpen_) {
        const int64_t until = morseOrigin_ + morse_.HeardUntil();
        stretches_[(stretchCount_ - 1) % kStretches].until = until;
        stretchOpen_ = false;
        HoldMorse(' ', until);
    }
}

void ReceivePipeline::HoldMorse(char ch, int64_t start) {
    if (morseHeldCount_ < morseHeld_.size()) morseHeld_[morseHeldCount_++] = {ch, start};
}

// Gives the held letters that began before the stream sample before.
void ReceivePipeline::ReleaseMorse(int64_t before) {
    uint32_t given = 0;
    while (given < morseHeldCount_ && morseHeld_[given].start < before &&
           characters_.size() < characters_.capacity()) {
        const MorseLetter& l = morseHeld_[given++];
        const ReadCharacter read{l.ch, l.ch, kMorseConfidence, elementsRead_};
        characters_.push_back({read, ArrivalUtcMs(l.start),
                               blockLine_[static_cast<size_t>(l.start / kBlockSamples) % kStamps],
                               true});
    }
    std::copy(morseHeld_.begin() + given, morseHeld_.begin() + morseHeldCount_, morseHeld_.begin());
    morseHeldCount_ -= given;
}

bool ReceivePipeline::InMorse(int64_t start) const {
    const uint32_t kept = std::min(stretchCount_, kStretches);
    for (uint32_t i = 0; i < kept; ++i) {
        const Stretch& s = stretches_[i];
        if (start >= s.from - kMorseLeadSamples && start < s.until) return true;
    }
    return false;
}

}  // namespace tarnwic
