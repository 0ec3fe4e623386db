// Every character the reading chain reads from a recording, read as the
// listener reads it (measured again), with the reader's confidence and the
// path as the receiver measured it when the character began: for choosing
// and checking the rule that tells text from noise (bench/README.md, "Lines
// on noise"). One line a character:
//   seconds ch best confidence snr_db offset_hz acquired settled silent
// Usage: tarnwic_line_probe FILE.wav
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/hell_font.h"
#include "media/wav_file.h"
#include "rx/chain/text_chain.h"
#include "rx/soft/element_likelihood.h"

int main(int argc, char** argv) {
    using namespace tarnwic;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.wav\n", argv[0]);
        return 2;
    }
    std::string error;
    auto wav = media::WavReader::Open(argv[1], error);
    if (!wav) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    TextChain chain(TextChain::ReadTiming::MeasuredAgain);
    chain.StartReading();
    // Each element the reader took: mark + space energy over the noise's,
    // less the noise's own 2; and its offset.
    std::vector<float> excess, offsets;
    chain.SetElementReading([&](const MatchedElement& e, ElementLikelihood& l, TextReader& r) {
        excess.push_back(e.present ? e.mark + e.space - 2.0f : 0.0f);
        offsets.push_back(e.offsetHz);
        return ReadElement(e, l, r);
    });
    struct Figures {
        float snr, offset;
        bool acquired, settled, silent;
    };
    std::vector<Figures> blocks;
    std::array<int16_t, kBlockSamples> block{};
    const auto print = [&](std::span<const StampedCharacter> characters) {
        for (const StampedCharacter& c : characters) {
            const auto b = static_cast<size_t>(c.utcMs / 256);
            // The first settled figures at or after the character, as the
            // path history gives them.
            size_t at = b < blocks.size() ? b : blocks.size() - 1;
            for (size_t i = at; i < blocks.size(); ++i)
                if (blocks[i].settled) {
                    at = i;
                    break;
                }
            const Figures& f = blocks[at];
            const uint32_t n = HellCharacterElements(static_cast<uint8_t>(c.read.best)).count;
            double sum = 0;
            for (uint64_t i = c.read.element; i < c.read.element + n && i < excess.size(); ++i)
                sum += excess[i];
            const double z = sum / std::sqrt(2.0 * n);
            const double own = 10 * std::log10(std::max(sum / n, 1e-4) / (0.256 * 2500));
            std::printf("%.1f %c %c %.2f %.1f %.1f %d %d %d z %.1f own %.1f n %u\n",
                        c.utcMs / 1000.0, c.read.ch == ' ' ? '~' : c.read.ch,
                        c.read.best == ' ' ? '~' : c.read.best, c.read.confidence, f.snr, f.offset,
                        f.acquired, f.settled, f.silent, z, own, n);
        }
    };
    std::vector<StampedCharacter> pending;
    while (wav->Read(block) == block.size()) {
        const int64_t now = static_cast<int64_t>(blocks.size() + 1) * 256;
        const auto& out = chain.Receive(block, nullptr, now, 0);
        const MatchedReceiver& m = chain.Matched();
        blocks.push_back({static_cast<float>(chain.SnrDb()), chain.OffsetHz(), m.Acquired(),
                          m.SnrSettled(), m.Silent()});
        pending.insert(pending.end(), out.characters.begin(), out.characters.end());
        if (std::getenv("PROBE_CLOCK") != nullptr && blocks.size() % 234 == 0)
            std::fprintf(stderr, "%.0f s ppm %.1f mean %.1f %d present %d acquired %d snr %.1f\n",
                         blocks.size() * 0.256, m.ClockPpm(), chain.ClockPpm(), chain.ClockKnown(),
                         chain.SignalPresent(), m.Acquired(), chain.SnrDb());
    }
    const auto last = chain.Finish();
    pending.insert(pending.end(), last.begin(), last.end());
    print(pending);
    return 0;
}
