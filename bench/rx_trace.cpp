// Prints what the matched receiver makes of a recording as it goes: the
// offset it mixes at, whether it is acquired, the passband search's best
// candidate, the SNR and Doppler spread it measures, and the carriers it
// follows. A tool for looking into one path.
//
//   tarnwic_rx_trace RECORDING.wav [EVERY_BLOCKS]   (8000 Hz, mono)
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "media/wav_file.h"
#include "rx/matched/matched_receiver.h"

using namespace tarnwic;

// Feeds a recording to one MatchedReceiver block by block and prints its state as text. After each
// block the newly read elements are collected and counted; the status line, drawn from the
// receiver, its passband search and its carrier canceller, follows only on some blocks. The final
// flush must come after the last block, since it adds the elements still held to the total. Bad
// usage returns 2, an unusable recording 1.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarnwic_rx_trace RECORDING.wav [EVERY_BLOCKS]\n");
        return 2;
    }
    // Text that is not a number gives 0 from atoi and is raised to 1, which also keeps the modulo
    // below from dividing by zero.
    const int every = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    std::string error;
    auto wav = media::WavReader::Open(argv[1], error);
    if (!wav) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (wav->Info().sampleRate != 8000 || wav->Info().channels != 1) {
        std::fprintf(stderr, "needs 8000 Hz mono\n");
        return 1;
    }
    auto matched = std::make_unique<MatchedReceiver>();
    matched->SetRewinding(true);
    std::array<int16_t, kBlockSamples> block{};
    size_t handed = 0;
    // A short read ends the loop, so a last partial block is never fed.
    for (int64_t b = 0; wav->Read(block) == block.size(); ++b) {
        matched->Feed(block);
        const auto read = matched->ReadElements();
        // Tested before handed grows, so it prints once. The gap between the two times shows how
        // long that element was held.
        if (!read.empty() && handed == 0)
            std::printf("first element read at %.1f s, from %.1f s\n",
                        static_cast<double>(matched->Samples()) / 8000.0,
                        static_cast<double>(read.front().start) / 8000.0);
        handed += read.size();
        // Any value turns this on, even an empty one.
        if (std::getenv("TRACE_READ"))
            for (const auto& e : read)
                std::printf("read %.1f s %s band %s llr %.2f m %.2f s %.2f\n", e.start / 8000.0,
                            e.present ? "present" : "absent", e.banded ? "yes" : "no", e.bandLlr,
                            e.mark, e.space);
        // Skips only the printing: with 8, blocks 0, 8, 16 get a line, yet every block is fed and
        // its elements counted.
        if (b % every != 0) continue;
        const PassbandSearch& s = matched->Search();
        const CarrierCanceller& c = matched->Cleaner().Carriers();
        std::printf(
            "%6.1f s  %7.1f %+6.3f  %+7.2f Hz %s  best %+7.2f z %5.2f%s  near %5.2f  snr %5.1f  "
            "spread %5.1f "
            "Hz%s  "
            "carriers:",
            static_cast<double>(matched->Samples()) / 8000.0, matched->BoundaryPhase(),
            matched->Drift(), matched->OffsetHz(), matched->Acquired() ? "acq" : "   ",
            s.BestOffsetHz(), s.BestKeying(), s.Sure() ? " sure" : "     ",
            s.KeyingNear(matched->OffsetHz(), 6.0f), matched->SnrDb(), matched->SpreadHz(),
            matched->Spread().Spread() ? " band" : "     ");
        for (uint32_t i = 0; i < c.Count(); ++i)
            std::printf(" %.2f Hz %.0f", c.FrequencyHz(i), c.Amplitude(i));
        std::printf("\n");
    }
    // Flushed elements are only counted; TRACE_READ does not list them.
    std::printf("%zu elements read\n", handed + matched->FlushRead().size());
    return 0;
}
