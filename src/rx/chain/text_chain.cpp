#include "rx/chain/text_chain.h"

#include <algorithm>
#include <cmath>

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

float StampedCharacter::SignalZ() const {
    return elements == 0 ? 0.0f : energy / std::sqrt(2.0f * static_cast<float>(elements));
}

float StampedCharacter::WeakerToneZ() const {
    if (elements == 0) return 0.0f;
    return std::min(markEnergy, energy - markEnergy) / std::sqrt(static_cast<float>(elements));
}

void SignalSum::Add(const StampedCharacter& c) {
    energy += c.energy;
    markEnergy += c.markEnergy;
    elements += c.elements;
    offsetSum += static_cast<double>(c.offsetHz) * c.elements;
    morse = morse || c.morse;
    sure = sure || c.Sure();
    // The receiver's SNR is the path's only once it measured the spread.
    if (c.spreadPath) {
        pathSnrSum += c.pathSnrDb;
        ++characters;
    }
    spread = spread || c.spreadPath;
}

double SignalSum::Z() const {
    return elements == 0 ? 0.0 : energy / std::sqrt(2.0 * static_cast<double>(elements));
}

double SignalSum::WeakerToneZ() const {
    if (elements == 0) return 0.0;
    return std::min(markEnergy, energy - markEnergy) / std::sqrt(static_cast<double>(elements));
}

double SignalSum::SnrDb() const {
    if (spread && characters > 0) return pathSnrSum / characters;
    const double perElement = elements == 0 ? 0.0 : energy / static_cast<double>(elements);
    return std::clamp(10.0 * std::log10(std::max(perElement / kEbN0PerSnr, 1e-6)), -40.0, 60.0);
}

double SignalSum::OffsetHz() const {
    return elements == 0 ? 0.0 : offsetSum / static_cast<double>(elements);
}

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
    streamFrom_ = 0;
    anyGiven_ = false;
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
            streamFrom_ = elementsRead_;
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
    figures_.NoteElements(output_.elements);
    figures_.NoteBlock(SignalPresent(), Matched().BoundaryPhase());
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
// and steady carriers never make it so, however strong. A muted input holds
// the receiver's estimates, but carries no signal.
bool TextChain::SignalPresent() const {
    if (!tracking_ || matched_->Heard().Silent()) return false;
    return (matched_->Acquired() && SnrDb() > kPresentSnrDb) || figures_.Keyed();
}

void TextChain::Read(std::span<const MatchedElement> elements) {
    for (const MatchedElement& e : elements) {
        const size_t at = elementsRead_ % kStamps;
        readStart_[at] = e.start;
        for (uint8_t k = 0; k < readEnergy_.size(); ++k) {
            const bool heard = e.branchCount > 0 ? k < e.branchCount && e.branches[k].present
                                                 : k == 0 && e.present;
            const BranchEnergy& b = e.branches[k];
            const float energy = e.branchCount == 0 ? e.PresenceEnergy()
                                 : b.banded         ? b.bandEnergy
                                                    : b.mark + b.space;
            readEnergy_[k][at] = heard ? energy - 2.0f : std::nanf("");
            const float mark = e.branchCount == 0 ? e.PresenceMark()
                               : b.banded         ? b.bandMark
                                                  : b.mark;
            readMark_[k][at] = heard ? mark - 1.0f : 0.0f;
        }
        readOffset_[at] = e.offsetHz;
        ++elementsRead_;
        if (!e.present) streamFrom_ = elementsRead_;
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
        MeasureCharacter(Give(c, start));
        lastGiven_ = c.element;
        anyGiven_ = true;
    }
}

StampedCharacter& TextChain::Give(const ReadCharacter& read, int64_t start) {
    characters_.push_back({read, ArrivalUtcMs(start),
                           blockLine_[static_cast<size_t>(start / kBlockSamples) % kStamps]});
    return characters_.back();
}

void TextChain::MeasureCharacter(StampedCharacter& c) const {
    const uint64_t first = c.read.element;
    // A stream begins at the first character read after a gap; the reader
    // decides the characters before it first.
    c.newStream = first >= streamFrom_ && (!anyGiven_ || lastGiven_ < streamFrom_);
    const uint64_t count = HellCharacterElements(static_cast<uint8_t>(c.read.best)).count;
    const uint64_t end = std::min(first + count, elementsRead_);
    // With diversity, the branch that heard the character best: each in
    // its own noise units, as the path's figures are the best branch's.
    c.elements = 0;
    for (size_t k = 0; k < readEnergy_.size(); ++k) {
        const auto& branch = readEnergy_[k];
        double energy = 0, mark = 0, offset = 0;
        uint32_t heard = 0;
        for (uint64_t i = first; i < end && elementsRead_ - i <= kStamps; ++i) {
            const float e = branch[i % kStamps];
            if (std::isnan(e)) continue;
            energy += e;
            mark += readMark_[k][i % kStamps];
            offset += readOffset_[i % kStamps];
            ++heard;
        }
        StampedCharacter measured;
        measured.energy = static_cast<float>(energy);
        measured.elements = heard;
        if (heard == 0 || (c.elements > 0 && measured.SignalZ() <= c.SignalZ())) continue;
        c.energy = measured.energy;
        c.markEnergy = static_cast<float>(mark);
        c.elements = heard;
        c.offsetHz = static_cast<float>(offset / heard);
    }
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
        Give(ReadCharacter{l.ch, l.ch, kMorseConfidence, elementsRead_}, l.start).morse = true;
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
