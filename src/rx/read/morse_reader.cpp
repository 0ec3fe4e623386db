#include "rx/read/morse_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/morse_table.h"
#include "rx/dsp/float_lanes.h"

namespace tarnwic {

namespace {

constexpr float kRate = kSampleRate;
// Where only noise is: above the mark, away from the space and the keying's
// own sidebands, on nulls of the 64-sample sums for a tone on the mark.
constexpr float kReferenceHz[2] = {kMarkHz + 375.0f, kMarkHz + 625.0f};

// Lengths in sub-blocks of 8 ms, as sent: a dot and the gap after an element
// 8.4, a dash 25, a character's gap 33.4, a word's 83.4; a Hell element 32.
constexpr int64_t kShortestDot = 4;
constexpr int64_t kLongestDot = 13;
constexpr int64_t kShortestDash = 18;
constexpr int64_t kLongestDash = 29;
constexpr int64_t kShortestGap = 4;
constexpr int64_t kCharacterGap = 20;
constexpr int64_t kWordGap = 58;
constexpr int64_t kEndGap = 125;  // a second of silence ends the Morse heard

// The key goes down only this far above the noise floor (6 dB); the space
// counts as quiet below this share of the mark's keying level (-6 dB).
constexpr float kKeyingSnr = 4.0f;
constexpr float kSpaceQuiet = 0.25f;
// The keying level halves in two seconds without a key-down.
constexpr float kLevelDecay = 0.99723f;
// Sub-blocks the noise floor is averaged over: rising fast (a signal that
// begins in noise after exact silence), falling slowly.
constexpr float kNoiseRise = 8.0f;
constexpr float kNoiseFall = 64.0f;
// A floor under the noise floor: the energy of one least step of noise, so
// that exact silence keys nothing.
constexpr float kLeastNoise = 512.0f;

// A sum of 8 sub-blocks answers to a step half way 4 sub-blocks after it.
constexpr int64_t kSmoothingDelay = 4;

// Energies of each of a block's 32 sub-blocks at kTones frequencies, for
// coefficients 2 cos(2 pi f / rate): Goertzel's recursion. Each filter on
// its own waits on its previous step at every sample, so filters step
// together: four sub-blocks side by side in a set of lanes, and six such
// sets (three tones, eight sub-blocks) at once, few enough that their
// states stay in the machine's registers for the whole sub-block.
constexpr int kTones = 6;
constexpr int kSubBlocks = static_cast<int>(kBlockSamples / MorseReader::kSubBlock);
constexpr int kTonesTogether = 3;
constexpr int kLanes = 4;
using SubBlockRow = std::array<float, kSubBlocks>;

// The filters of four sub-blocks at one tone, side by side.
struct GoertzelLanes {
    // One step on a sample of each: s0 = x + c s1 - s2.
    void Step(FloatLanes x, FloatLanes c) {
        const FloatLanes s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    FloatLanes Energy(FloatLanes c) const { return s1 * s1 + s2 * s2 - c * s1 * s2; }
    FloatLanes s1{};
    FloatLanes s2{};
};

std::array<SubBlockRow, kTones> BlockEnergies(std::span<const int16_t, kBlockSamples> block,
                                              const std::array<float, kTones>& coefficient) {
    // The samples with the sub-blocks side by side: row i holds each sub-block's i-th.
    std::array<SubBlockRow, MorseReader::kSubBlock> x;
    for (int k = 0; k < kSubBlocks; ++k)
        for (int i = 0; i < MorseReader::kSubBlock; ++i)
            x[i][k] = static_cast<float>(block[k * MorseReader::kSubBlock + i]);
    std::array<SubBlockRow, kTones> energy;
    for (int t = 0; t < kTones; t += kTonesTogether) {
        const FloatLanes c0 = FloatLanes{} + coefficient[t];
        const FloatLanes c1 = FloatLanes{} + coefficient[t + 1];
        const FloatLanes c2 = FloatLanes{} + coefficient[t + 2];
        // Sub-blocks k to k + 3 (low) and k + 4 to k + 7 (high).
        for (int k = 0; k < kSubBlocks; k += 2 * kLanes) {
            GoertzelLanes low0, high0, low1, high1, low2, high2;
            for (const SubBlockRow& v : x) {
                const FloatLanes low = LoadLanes(v.data() + k);
                const FloatLanes high = LoadLanes(v.data() + k + kLanes);
                low0.Step(low, c0);
                high0.Step(high, c0);
                low1.Step(low, c1);
                high1.Step(high, c1);
                low2.Step(low, c2);
                high2.Step(high, c2);
            }
            StoreLanes(energy[t].data() + k, low0.Energy(c0));
            StoreLanes(energy[t].data() + k + kLanes, high0.Energy(c0));
            StoreLanes(energy[t + 1].data() + k, low1.Energy(c1));
            StoreLanes(energy[t + 1].data() + k + kLanes, high1.Energy(c1));
            StoreLanes(energy[t + 2].data() + k, low2.Energy(c2));
            StoreLanes(energy[t + 2].data() + k + kLanes, high2.Energy(c2));
        }
    }
    return energy;
}

float Coefficient(float hz) {
    return 2.0f * std::cos(2.0f * std::numbers::pi_v<float> * hz / kRate);
}

// The character the table keys with these elements (the first sent in the
// highest bit, a dash a set bit), or '_'.
char CharacterOf(uint32_t pattern, uint32_t count) {
    for (uint32_t i = 0; i < MorseTable.size(); ++i) {
        const MorseCode& code = MorseTable[i];
        if (code.count == count &&
            static_cast<uint32_t>(static_cast<uint8_t>(code.pattern)) == pattern)
            return static_cast<char>(kFirstMorseCode + i);
    }
    return '_';
}

}  // namespace

void MorseReader::Feed(std::span<const int16_t, kBlockSamples> block, float offsetHz) {
    outCount_ = 0;
    // The tones at the receiver's offset and at their own frequencies, the
    // louder mark of the two taken: a receiver still finding a Hell signal
    // may be off anywhere while the identifier is keyed.
    // The two references, then the mark and the space at their own
    // frequencies and at the offset.
    const std::array<float, kTones> coefficients{Coefficient(kReferenceHz[0] + offsetHz),
                                                 Coefficient(kReferenceHz[1] + offsetHz),
                                                 Coefficient(kMarkHz),
                                                 Coefficient(kSpaceHz),
                                                 Coefficient(kMarkHz + offsetHz),
                                                 Coefficient(kSpaceHz + offsetHz)};
    const auto energy = BlockEnergies(block, coefficients);
    const int tunings = offsetHz == 0.0f ? 1 : 2;
    for (int k = 0; k < kSubBlocks; ++k) {
        Energies e{0.0f, 0.0f, 0.5f * (energy[0][k] + energy[1][k])};
        for (int j = 0; j < tunings; ++j) {
            const float mark = energy[2 + 2 * j][k];
            if (mark > e.mark) e = {mark, energy[3 + 2 * j][k], e.noise};
        }
        SubBlock(e);
    }
}

void MorseReader::SubBlock(const Energies& e) {
    const int64_t t = subBlocks_++;
    recent_[static_cast<size_t>(t) % kSmoothing] = e;
    Energies sum{};
    for (const Energies& r : recent_) {
        sum.mark += r.mark;
        sum.space += r.space;
        sum.noise += r.noise;
    }
    if (t + 1 < static_cast<int64_t>(kSmoothing)) return;
    if (t + 1 == kSmoothing)
        noiseFloor_ = sum.noise;
    else
        noiseFloor_ +=
            (sum.noise - noiseFloor_) / (sum.noise > noiseFloor_ ? kNoiseRise : kNoiseFall);
    const float floor = std::max(noiseFloor_, kLeastNoise);

    // Down above the midpoint, and well above the noise to go down; up below
    // the midpoint.
    const float midpoint = floor + 0.5f * (level_ - floor);
    const bool keyed = sum.mark > midpoint && (down_ || sum.mark > kKeyingSnr * floor);
    if (keyed == down_) {
        changing_ = -1;
    } else if (changing_ < 0) {
        changing_ = t;
    } else {
        const int64_t at = changing_;
        changing_ = -1;
        keyed ? KeyDown(at) : KeyUp(at);
    }
    // The keying level follows the mark while the key is down, quickly up
    // and slowly down, so that a noisy peak does not set it.
    if (down_)
        level_ += (sum.mark - level_) / (sum.mark > level_ ? 2.0f : 16.0f);
    else
        level_ *= kLevelDecay;
    if (t >= spaceFrom_) spacePeak_ = std::max(spacePeak_, sum.space);
    spaceLoud_ = spacePeak_ > kSpaceQuiet * level_ && spacePeak_ > kKeyingSnr * floor;

    if (down_) {
        // Longer than a dash: a Hell element, or a carrier.
        if (t - since_ > kLongestDash) Abandon(since_);
    } else if ((elements_ > 0 || elementPending_) && spaceLoud_) {
        Abandon(since_);
    } else {
        Silence(t - since_);
    }
}

// A key-down after a gap shorter than any sent, or a key-up after a key-down
// shorter than any sent, is noise: the key stays as it was.
void MorseReader::KeyDown(int64_t at) {
    down_ = true;
    if (elementPending_) {
        since_ = elementSince_;
        elementPending_ = false;
        return;
    }
    elementSince_ = at;
    gapSince_ = since_;
    since_ = at;
    if (count_ == 0) characterStart_ = SampleOf(at);
    // The first element of a run is watched from the first sum wholly after
    // the tone came on, so that a space tone that stopped as the key went
    // down (an idle Hell carrier the identifier follows) does not count
    // against it; the later ones from where the element before them counted.
    if (elements_ == 0) {
        spacePeak_ = 0.0f;
        spaceFrom_ = at + kSmoothing;
    }
}

void MorseReader::KeyUp(int64_t at) {
    down_ = false;
    if (at - since_ < kShortestDot) {
        since_ = gapSince_;
        return;
    }
    elementLength_ = at - since_;
    elementPending_ = true;
    since_ = at;
}

// The key has been up for length sub-blocks: the element before the gap
// counts once the gap is long enough to be one, and the gap's length says
// where the character or the word ends.
void MorseReader::Silence(int64_t length) {
    if (elementPending_ && length >= kShortestGap) {
        elementPending_ = false;
        const bool dot = elementLength_ >= kShortestDot && elementLength_ <= kLongestDot;
        const bool dash = elementLength_ >= kShortestDash && elementLength_ <= kLongestDash;
        if (!dot && !dash) {
            Abandon(elementSince_);
            return;
        }
        spacePeak_ = 0.0f;
        ++elements_;
        pattern_ = (pattern_ << 1) | (dash ? 1u : 0u);
        ++count_;
    }
    if (count_ > 0 && length >= kCharacterGap) {
        DecideCharacter();
        if (!hearing_) Hear();
    }
    if (anyLetter_ && length >= kWordGap) wordGap_ = true;
    if (elements_ > 0 && length >= kEndGap) Abandon(since_);
}

// What follows the sub-block at is not Morse: the Morse heard ends there.
void MorseReader::Abandon(int64_t at) {
    if (hearing_) {
        if (count_ > 0) DecideCharacter();
        hearing_ = false;
        heardUntil_ = SampleOf(at);
    }
    elements_ = 0;
    elementPending_ = false;
    pattern_ = 0;
    count_ = 0;
    heldCount_ = 0;
    wordGap_ = false;
    anyLetter_ = false;
}

// Heard once the letters read in a row begin with the "DE" every identifier
// begins with, and a character's gap has passed after them with both tones
// quiet, a stretch no Hell signal has. Letters before a "D" are noise.
void MorseReader::Hear() {
    uint32_t first = 0;
    while (first < heldCount_ && held_[first].ch != 'D') ++first;
    std::copy(held_.begin() + first, held_.begin() + heldCount_, held_.begin());
    heldCount_ -= first;
    if (heldCount_ < 2 || held_[1].ch != 'E') return;
    hearing_ = true;
    heardFrom_ = held_[0].start;
    heardUntil_ = kOpen;
    for (uint32_t i = 0; i < heldCount_; ++i) Emit(held_[i].ch, held_[i].start);
    heldCount_ = 0;
}

void MorseReader::DecideCharacter() {
    const char ch = count_ <= 8 ? CharacterOf(pattern_, count_) : '_';
    if (wordGap_) Emit(' ', characterStart_);
    wordGap_ = false;
    Emit(ch, characterStart_);
    anyLetter_ = true;
    pattern_ = 0;
    count_ = 0;
}

void MorseReader::Emit(char ch, int64_t start) {
    if (hearing_) {
        if (outCount_ < out_.size()) out_[outCount_++] = {ch, start};
    } else if (heldCount_ < held_.size()) {
        held_[heldCount_++] = {ch, start};
    }
}

void MorseReader::Finish() {
    outCount_ = 0;
    Abandon(since_);
}

void MorseReader::Restart() {
    *this = MorseReader{};
}

int64_t MorseReader::SampleOf(int64_t subBlock) const {
    return std::max<int64_t>(0, (subBlock - kSmoothingDelay) * kSubBlock);
}

}  // namespace tarnwic
