// The reading chain: the matched receiver (one channel, or two combined),
// each element's likelihood, the text reader and the Morse reader, joined as
// the window, `tarnwic-cli decode`, the listener and the benchmarks all read
// text. A received block goes in (with diversity, its two channels too); out
// come the elements measured, the characters read, each stamped with the
// time its first element began to arrive, and the path's figures (SNR,
// offset, whether a signal is present). A Morse identifier heard among the
// Hell signal is read as Morse into the text, in its place in time with a
// space on either side ("... 73 DE Q1ABC CQ ..."), and what the Hell reader
// made of that stretch is left out.
//
// The displays and the page are the station's (ReceivePipeline); nothing
// here knows them. Everything runs on the thread that feeds the blocks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/mode.h"
#include "rx/chain/path_figures.h"
#include "rx/diversity/diversity_receiver.h"
#include "rx/matched/matched_receiver.h"
#include "rx/read/morse_reader.h"
#include "rx/read/text_reader.h"
#include "rx/soft/element_likelihood.h"

namespace tarnwic {

// The two channels of a stereo input, for diversity reception.
struct BranchBlocks {
    std::span<const int16_t, kBlockSamples> left;
    std::span<const int16_t, kBlockSamples> right;
};

// A character the reader decided, with the UTC time its first element began
// to arrive.
struct StampedCharacter {
    ReadCharacter read;
    int64_t utcMs = 0;
    // The Hell line it arrived in (as Receive was told): the reader decides
    // a character well after it arrived, often once its line is finished.
    uint64_t line = 0;
    // Read as Morse (a station's identifier), not as Hell: no element
    // figures, and its letters are sure.
    bool morse = false;
    // The signal over the character's own elements, as the reader took
    // them: the sum of their mark and space energies (on a spread path over
    // the tones' bands, MatchedElement::PresenceEnergy) less the noise's (2
    // an element, in the receiver's noise units), over the elements heard
    // (not silence), and the mean offset they were measured at. Noise alone
    // sums to 0 give or take sqrt(2 elements); a sender's tones add about
    // Eb/N0 an element, whichever tone is keyed.
    float energy = 0;
    float markEnergy = 0;  // of it, the mark tone's (less its noise, 1 an element)
    uint32_t elements = 0;
    float offsetHz = 0;
    // The receiver's own SNR as the character arrived, and whether it had
    // measured the path spreading by scatter (set by the station from its
    // path history): a spread path puts only part of its energy where each
    // element is measured, so that the energy above tells presence but not
    // the SNR.
    float pathSnrDb = 0;
    bool spreadPath = false;
    // The first character read after a gap in the stream (a muted input) or
    // after it broke (a transmission): another stream begins there.
    bool newStream = false;

    // How many spreads of noise the energy stands above noise alone, and
    // the weaker tone's alone (each tone's energy in noise is 1 give or take
    // 1): a text keys both, a steady carrier one.
    float SignalZ() const;
    float WeakerToneZ() const;
    // A signal was heard over the character: its energy stands kHeardZ
    // spreads above noise alone, each tone's kToneZ, or the reader is sure of it (kSureNats: a
    // path spread by scatter puts only part of its energy where each
    // element is measured, yet reads well), or Morse read it. The reader
    // makes characters of noise too (at most 3.9 nats sure of them over
    // hours of noise), and gives the spaces of a station's idle white
    // columns as confidently as the spaces it reads in noise; this is the
    // test of whether anything was sent.
    bool SignalHeard() const { return morse || SignalZ() >= kHeardZ || Sure(); }
    bool Sure() const { return read.ch != ' ' && read.confidence >= kSureNats; }
    static constexpr float kHeardZ = 5.0f;
    static constexpr float kToneZ = 1.5f;
    static constexpr float kSureNats = 4.5f;
};

// The signal summed over characters (StampedCharacter's figures): a line's.
struct SignalSum {
    double energy = 0;
    double markEnergy = 0;
    uint64_t elements = 0;
    double offsetSum = 0;  // offset times elements
    bool morse = false;    // a Morse letter among them
    bool sure = false;     // a character the reader is sure of (StampedCharacter::Sure)
    // The receiver's SNR over those read while it measured the path
    // spreading by scatter, and how many.
    double pathSnrSum = 0;
    uint32_t characters = 0;
    bool spread = false;

    void Add(const StampedCharacter& c);
    bool Measured() const { return elements > 0; }
    // Spreads of noise above noise alone, as SignalZ and WeakerToneZ.
    double Z() const;
    double WeakerToneZ() const;
    // The mean SNR in 2500 Hz (at least -40 dB) and offset over the elements;
    // on a spread path the mean of the receiver's SNR over the spread characters.
    double SnrDb() const;
    double OffsetHz() const;
};

class TextChain {
  public:
    // Which measurement of each element the reader takes: the one made as
    // it arrives (text appears within a few characters, as a window wants),
    // or the one made kReadDelay elements later at the timing known by then
    // (the start of a text reads as well as the rest, as a decoder wants).
    enum class ReadTiming { AsMeasured, MeasuredAgain };

    explicit TextChain(ReadTiming timing);
    ~TextChain();
    TextChain(const TextChain&) = delete;
    TextChain& operator=(const TextChain&) = delete;

    // Text reading: on starts a fresh reader, off drops it and what it held.
    void StartReading(const TextReaderOptions& options = {});
    void StopReading() { reader_.reset(); }
    bool Reading() const { return reader_ != nullptr; }

    // Diversity reception (see DiversityReceiver): two channels combined
    // when Receive is given both; one channel is received alone. Each
    // element's likelihood then takes each branch's strength around it.
    void SetDiversity(bool on);
    bool Diversity() const { return matched_->Diversity(); }

    // The received stream broke (a transmission, or blocks not given to the
    // chain): the elements after it have no known timing; the next Receive
    // starts the receiver afresh and first decides what the reader holds.
    void StreamBroke() { tracking_ = false; }
    // Whether the chain runs on the present stream; without it the figures
    // below mean nothing.
    bool Tracking() const { return tracking_; }

    struct Output {
        std::span<const MatchedElement> elements;      // measured as they arrived
        std::span<const StampedCharacter> characters;  // decided by this block
    };

    // Receives the next block of the stream: with diversity on and branches
    // given, their two channels combined (block is then their mean, which the
    // Morse reader hears). nowUtcMs is when the block arrived, line the Hell
    // line it is painted in. The output lives until the next call.
    const Output& Receive(std::span<const int16_t, kBlockSamples> block,
                          const BranchBlocks* branches, int64_t nowUtcMs, uint64_t line);

    // The end of the stream: every element still held for the reader, then
    // everything the reader holds, decided.
    std::span<const StampedCharacter> Finish();

    // The receiver fed (for the displays: its elements, timing and offset).
    const DiversityReceiver& Receiver() const { return *matched_; }
    // The matched receiver that hears the signal best (of two, with diversity).
    const MatchedReceiver& Matched() const { return matched_->Heard(); }
    // The signal-to-noise ratio in 2500 Hz the matched receiver estimates
    // (see MatchedReceiver::SnrDb), and where it hears the tones.
    double SnrDb() const { return matched_->SnrDb(); }
    float OffsetHz() const { return matched_->OffsetHz(); }
    // A signal is there, the input not silent: the matched receiver has
    // found a keyed tone pair and hears it above kPresentSnrDb, or the
    // elements of the last half minute carry a keyed signal
    // (PathFigures::Keyed) while the search is not yet sure of it.
    bool SignalPresent() const;
    static constexpr double kPresentSnrDb = -26.0;
    // The sender's clock against ours, ppm, averaged over the last minutes
    // a signal was present (see PathFigures): known only once enough of
    // them have been heard.
    bool ClockKnown() const { return figures_.ClockKnown(); }
    double ClockPpm() const { return figures_.ClockPpm(); }

    // The soft values: the text reader (null while not reading) and each
    // element's likelihood.
    const TextReader* Reader() const { return reader_.get(); }
    const ElementLikelihood& Likelihood() const { return likelihood_; }

    // For experiments on the soft values (the benchmarks): the likelihood's
    // options (SetDiversity sets those the program takes), whether elements
    // held before acquisition are measured again (on when read late), and
    // how each element reaches the reader (ReadElement unless set).
    using ElementReading = std::function<std::span<const ReadCharacter>(
        const MatchedElement&, ElementLikelihood&, TextReader&)>;
    void SetLikelihood(const LikelihoodOptions& options) {
        likelihood_ = ElementLikelihood(options);
    }
    void SetRewinding(bool on) { matched_->SetRewinding(on); }
    void SetElementReading(ElementReading reading) { reading_ = std::move(reading); }

  private:
    void Feed(std::span<const int16_t, kBlockSamples> block, const BranchBlocks* branches);
    // What the reader holds decided, as the stream ends or breaks; with
    // flushReceiver, first the elements the receiver still holds for it.
    void FlushReader(bool flushReceiver);
    void Read(std::span<const MatchedElement> elements);
    void Stamp(std::span<const ReadCharacter> characters);
    StampedCharacter& Give(const ReadCharacter& read, int64_t start);
    // The figures of the Hell character read over its own elements.
    void MeasureCharacter(StampedCharacter& c) const;
    // The Morse identifier: the block just received heard, the end of the
    // stream, the letters held until the Hell characters before them are
    // decided, and whether the Hell character ch beginning at stream sample
    // start came from Morse.
    void HearMorse(std::span<const int16_t, kBlockSamples> block);
    void FinishMorse();
    void TakeMorse();
    void HoldMorse(char ch, int64_t start);
    void ReleaseMorse(int64_t before);
    bool InMorse(int64_t start, char ch) const;
    // When the element starting at stream sample start began to arrive.
    int64_t ArrivalUtcMs(int64_t start) const;

    ReadTiming timing_;
    std::unique_ptr<DiversityReceiver> matched_;
    bool tracking_ = false;
    std::unique_ptr<TextReader> reader_;
    ElementLikelihood likelihood_;
    ElementReading reading_;
    Output output_;
    std::vector<StampedCharacter> characters_;
    PathFigures figures_;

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
    // Each element given to the reader, by its index: its energy over the
    // noise's (StampedCharacter::energy; NaN for silence), as each branch of
    // a diversity pair measured it (a single receiver's in the first), and
    // its offset.
    std::array<std::array<float, kStamps>, 2> readEnergy_{};
    std::array<std::array<float, kStamps>, 2> readMark_{};
    std::array<float, kStamps> readOffset_{};
    // The first element of the present stream (after the last gap or break),
    // and the element the last Hell character given began at.
    uint64_t streamFrom_ = 0;
    uint64_t lastGiven_ = 0;
    bool anyGiven_ = false;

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
