#include "rx/chain/text_chain.h"

#include <algorithm>

#include "core/hell_font.h"

namespace tarnwic {
namespace {

// Samples per millisecond at the receiver's rate.
constexpr int64_t kSamplesPerMs = kSampleRate / 1000;
// Characters one block can give: a flushed reader's few, and the block's own.
constexpr size_t kMostCharacters = 256;
// A Hell character reaching more than half a column (3 elements) into the
// Morse heard was made of the Morse's elements: it is left out. The Hell
// reader may begin such a character at the idle white columns before the
// Morse, well ahead of its first element.
constexpr int64_t kMorseOverlapSamples = 3 * int64_t{kBlockSamples};
// The Hell reader has decided every character that began this many elements
// before the latest element it took: its lookahead and the widest glyph.
constexpr int64_t kHellDecidedSamples =
    (int64_t{TextReaderOptions{}.decisionDelay} + 36 + 12) * kBlockSamples;
// What the Morse reader is sure of, for the text (nats, as the Hell reader's
// confidence): its letters are not guesses.
constexpr float kMorseConfidence = 10.0f;

}  // namespace

TextChain::TextChain(ReadTiming timing)
    : timing_(timing), matched_(std::make_unique<DiversityReceiver>()) {
    characters_.reserve(kMostCharacters);
    // Read late, the text sent before the receiver found the signal can
    // still be measured again at the signal.
    matched_->SetRewinding(timing == ReadTiming::MeasuredAgain);
}

TextChain::~TextChain() = default;

void TextChain::StartReading(const TextReaderOptions& options) {
    reader_ = std::make_unique<TextReader>(options);
    likelihood_.DropHeld();
    elementsRead_ = 0;
    morse_.Restart();
    stretchCount_ = 0;
    stretchOpen_ = false;
    morseHeldCount_ = 0;
}

void TextChain::SetDiversity(bool on) {
    matched_->SetDiversity(on);
    likelihood_ = ElementLikelihood(
        LikelihoodOptions{.halfWindow = on ? kDiversityHalfWindow : kSingleHalfWindow});
}

const TextChain::Output& TextChain::Receive(std::span<const int16_t, kBlockSamples> block,
                                            const BranchBlocks* branches, int64_t nowUtcMs,
                                            uint64_t line) {
    characters_.clear();
    if (!tracking_) {
        // The element stream broke: whatever the receiver and the reader
        // still hold is read now, and the reader reads on from the new stream.
        if (reader_) {
            FlushReader(true);
            morse_.Restart();
            stretchCount_ = 0;
        }
        matched_->Restart();
    }
    tracking_ = true;
    Feed(block, branches);
    const auto at = static_cast<size_t>(matched_->Samples() / kBlockSamples - 1);
    blockArrival_[at % kStamps] = nowUtcMs;
    blockLine_[at % kStamps] = line;
    if (reader_) {
        HearMorse(block);
        Read(timing_ == ReadTiming::AsMeasured ? matched_->Elements() : matched_->ReadElements());
        if (elementsRead_ > 0)
            ReleaseMorse(readStart_[(elementsRead_ - 1) % kStamps] - kHellDecidedSamples);
    }
    output_.elements = matched_->Elements();
    output_.characters = characters_;
    return output_;
}

void TextChain::Feed(std::span<const int16_t, kBlockSamples> block, const BranchBlocks* branches) {
    if (branches != nullptr && matched_->Diversity()) {
        matched_->Feed(branches->left, branches->right);
    } else {
        matched_->Feed(block);
    }
}

std::span<const StampedCharacter> TextChain::Finish() {
    characters_.clear();
    if (reader_) FlushReader(tracking_);
    return characters_;
}

void TextChain::FlushReader(bool flushReceiver) {
    FinishMorse();
    if (flushReceiver && timing_ == ReadTiming::MeasuredAgain) Read(matched_->FlushRead());
    Stamp(FlushElements(likelihood_, *reader_));
    Stamp(reader_->Flush());
    ReleaseMorse(MorseReader::kOpen);
}

// The matched receiver has found a keyed tone pair and follows it: noise
// and steady carriers never make it so, however strong.
bool TextChain::SignalPresent() const {
    return tracking_ && matched_->Acquired() && SnrDb() > kPresentSnrDb;
}

void TextChain::Read(std::span<const MatchedElement> elements) {
    for (const MatchedElement& e : elements) {
        readStart_[elementsRead_ % kStamps] = e.start;
        ++elementsRead_;
        Stamp(reading_ ? reading_(e, likelihood_, *reader_)
                       : ReadElement(e, likelihood_, *reader_));
    }
}

void TextChain::Stamp(std::span<const ReadCharacter> characters) {
    for (const ReadCharacter& c : characters) {
        const int64_t start = readStart_[c.element % kStamps];
        ReleaseMorse(start);
        if (InMorse(start, c.best)) continue;
        if (characters_.size() == characters_.capacity()) return;
        Give(c, start);
    }
}

void TextChain::Give(const ReadCharacter& read, int64_t start) {
    characters_.push_back({read, ArrivalUtcMs(start),
                           blockLine_[static_cast<size_t>(start / kBlockSamples) % kStamps]});
}

// A block arrives whole, once its last sample has: its earlier samples came
// up to a block's time before, but not before the block ahead of it had
// arrived (a recording at full speed brings its blocks all at once).
int64_t TextChain::ArrivalUtcMs(int64_t start) const {
    const int64_t block = start / kBlockSamples;
    const int64_t blockEnd = (block + 1) * kBlockSamples;
    const int64_t arrived =
        blockArrival_[static_cast<size_t>(block) % kStamps] - (blockEnd - start) / kSamplesPerMs;
    if (block == 0) return arrived;
    return std::max(arrived, blockArrival_[static_cast<size_t>(block - 1) % kStamps]);
}

void TextChain::HearMorse(std::span<const int16_t, kBlockSamples> block) {
    if (morse_.Samples() == 0) morseOrigin_ = matched_->Samples() - kBlockSamples;
    morse_.Feed(block, matched_->Acquired() ? matched_->OffsetHz() : 0.0f);
    TakeMorse();
}

void TextChain::FinishMorse() {
    morse_.Finish();
    TakeMorse();
}

// Notes the stretches of Morse heard and holds the letters read in them, a
// space before and after each stretch.
void TextChain::TakeMorse() {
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

void TextChain::HoldMorse(char ch, int64_t start) {
    if (morseHeldCount_ < morseHeld_.size()) morseHeld_[morseHeldCount_++] = {ch, start};
}

// Gives the held letters that began before the stream sample before.
void TextChain::ReleaseMorse(int64_t before) {
    uint32_t given = 0;
    while (given < morseHeldCount_ && morseHeld_[given].start < before &&
           characters_.size() < characters_.capacity()) {
        const MorseLetter& l = morseHeld_[given++];
        Give(ReadCharacter{l.ch, l.ch, kMorseConfidence, elementsRead_}, l.start);
    }
    std::copy(morseHeld_.begin() + given, morseHeld_.begin() + morseHeldCount_, morseHeld_.begin());
    morseHeldCount_ -= given;
}

bool TextChain::InMorse(int64_t start, char ch) const {
    const int64_t end =
        start + int64_t{HellCharacterElements(static_cast<uint8_t>(ch)).count} * kBlockSamples;
    const uint32_t kept = std::min(stretchCount_, kStretches);
    for (uint32_t i = 0; i < kept; ++i) {
        const Stretch& s = stretches_[i];
        if (start < s.until && end > s.from + kMorseOverlapSamples) return true;
    }
    return false;
}

}  // namespace tarnwic
