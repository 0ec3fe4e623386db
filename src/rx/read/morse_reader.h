// Hears a station's Morse identifier among the Hell signal and reads it.
//
// Input, once per received block: the block (2048 samples at 8000 Hz) and
// the receiver's frequency offset, so that the tones are looked for where the
// receiver hears the Hell signal (the identifier is keyed on the mark tone,
// 1000 Hz, by the same transmitter).
//
// Measurement: each block is cut into 32 sub-blocks of 64 samples (8 ms, an
// eighth of a dot), and each sub-block's energy is taken at the mark tone,
// at the space tone (750 Hz) and at two reference frequencies away from both
// (mark + 375 Hz and mark + 625 Hz), where only noise is. A sum over the last
// 8 sub-blocks (64 ms, about a dot) is a filter matched to a dot. The noise
// floor is the references' sum, averaged over about half a second; the
// keying level is the mark's sum while the key is down, decaying slowly while
// it is up. The key goes down when the mark's sum stands above the midpoint
// between the two and well above the noise, and up when it falls below the
// midpoint, each for two sub-blocks in a row, so a lone noisy sub-block keys
// nothing; the midpoint keeps the lengths of the elements and the gaps as
// they were sent.
//
// Morse or Hell: the identifier is on-off keying at one known speed (a dot
// 67 ms, a dash 200 ms, element gaps 67 ms, a character's gap 267 ms, a word's
// 667 ms) on the mark tone alone, with the space tone silent. A Hell signal
// always has one of its tones on: its mark is off only while its space is on,
// and its marks last whole 256 ms elements, longer than a dash. So a key-down
// counts as a Morse element only when it lasts a dot or a dash, the gap after
// it is no shorter than a dot's, and the space tone stays quiet through both.
// Such elements in a row that read "DE", which every identifier begins with,
// and a character's gap after them with both tones quiet, and Morse is heard,
// from the "D"; it is heard until an element that is not Morse (a Hell
// signal), the space tone coming on, or a second of silence.
//
// Decoding: the elements between character gaps make a character of the
// program's own Morse table ('_' for a code the table lacks); a word gap puts
// a space before the next character. Letters read before Morse is heard are
// held and given once it is, and dropped if it is not.
//
// The tones are also looked for at their own frequencies, the louder mark
// taken, since a receiver finding its Hell signal may be off anywhere while
// the identifier is keyed.
//
// Cost: six Goertzel filters on each sub-block, all stepped together, and a few comparisons
// per sub-block; fixed arrays only, nothing allocated after construction.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "core/mode.h"

namespace tarnwic {

struct MorseLetter {
    char ch;        // the character, ' ' between words, '_' for an unknown code
    int64_t start;  // stream sample where its first element began
};

class MorseReader {
  public:
    // Takes the next block of the stream at the receiver's frequency offset
    // (Hz, the mark heard at 1000 + offsetHz). Letters() then holds what it
    // decided.
    void Feed(std::span<const int16_t, kBlockSamples> block, float offsetHz);
    // The end of the stream: the character being keyed is decided, and
    // hearing ends.
    void Finish();
    // A new stream: everything held is dropped and samples count from 0.
    void Restart();

    // Letters decided by the last Feed or Finish; valid until the next call.
    std::span<const MorseLetter> Letters() const { return {out_.data(), outCount_}; }
    // Whether Morse is heard now.
    bool Hearing() const { return hearing_; }
    // The stream sample where the Morse heard now (or last) began, and where
    // the last Morse heard ended (kOpen while it is heard still).
    int64_t HeardFrom() const { return heardFrom_; }
    int64_t HeardUntil() const { return heardUntil_; }
    static constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();

    // Stream samples fed since the last Restart.
    int64_t Samples() const { return subBlocks_ * kSubBlock; }

    static constexpr int64_t kSubBlock = 64;  // samples: 8 ms

  private:
    static constexpr uint32_t kSmoothing = 8;  // sub-blocks summed: about a dot
    static constexpr uint32_t kMostLetters = 32;
    struct Energies {
        float mark, space, noise;
    };

    void SubBlock(const Energies& e);
    void KeyDown(int64_t at);
    void KeyUp(int64_t at);
    void Silence(int64_t length);
    void Abandon(int64_t at);
    void Hear();
    void DecideCharacter();
    void Emit(char ch, int64_t start);
    int64_t SampleOf(int64_t subBlock) const;

    // The last kSmoothing sub-blocks' energies.
    std::array<Energies, kSmoothing> recent_{};
    int64_t subBlocks_ = 0;
    float noiseFloor_ = 0.0f;
    float level_ = 0.0f;  // the mark's sum while the key is down

    // The key: its state, the sub-block it last changed in, and a change seen
    // in one sub-block waiting for the next to confirm it.
    bool down_ = false;
    int64_t since_ = 0;
    int64_t changing_ = -1;
    // the mark's highest sum while the key is down
    float spacePeak_ = 0.0f;  // the space's highest sum over the element and its gap
    bool spaceLoud_ = false;  // ... and whether it stands out: not Morse
    int64_t spaceFrom_ = 0;   // the first sub-block whose sum counts for it

    // Where the last key-down and the gap before it began, and an element
    // whose gap is not yet long enough to count.
    int64_t elementSince_ = 0;
    int64_t gapSince_ = 0;
    int64_t elementLength_ = 0;
    bool elementPending_ = false;

    // The elements of the character being keyed, as the table writes them.
    uint32_t pattern_ = 0;
    uint32_t count_ = 0;
    int64_t characterStart_ = 0;
    bool wordGap_ = false;
    bool anyLetter_ = false;
    // Elements of Morse in a row.
    uint32_t elements_ = 0;

    bool hearing_ = false;
    int64_t heardFrom_ = 0;
    int64_t heardUntil_ = kOpen;

    // Letters read before Morse is heard, and those given by the last call.
    std::array<MorseLetter, kMostLetters> held_{};
    uint32_t heldCount_ = 0;
    std::array<MorseLetter, kMostLetters> out_{};
    uint32_t outCount_ = 0;
};

}  // namespace tarnwic
