// Writes the sound of a beacon heard over a scatter path, for the live
// listener's figures: noise alone for LEAD seconds, then TEXT with idle
// white columns around it at SNR dB in 2500 Hz and OFFSET Hz off, then noise
// for TAIL seconds. 8000 Hz 16-bit mono WAV.
// Usage: tarnwic_listen_signal OUT.wav TEXT SNR OFFSET [LEAD] [TAIL]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/wav_file.h"
#include "support/hell_transmissions.h"

int main(int argc, char** argv) {
    using namespace tarnwic::testing;
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s OUT.wav TEXT SNR OFFSET [LEAD] [TAIL]\n", argv[0]);
        return 2;
    }
    const double lead = argc > 5 ? std::atof(argv[5]) : 10;
    const double tail = argc > 6 ? std::atof(argv[6]) : 10;
    HellPath path;
    path.offsetHz = std::atof(argv[4]);
    path.clockPpm = 30;
    path.amplitude = 3000;
    path.noiseSigma = NoiseSigmaFor(path.amplitude, std::atof(argv[3]));
    const size_t elements = TextElements(argv[2]).size();
    HellTransmissions signal({{static_cast<int64_t>(lead * 1000), argv[2]}}, path);
    const double seconds = lead + static_cast<double>(elements) * 0.256 + tail;
    std::vector<int16_t> samples(static_cast<size_t>(seconds * 8000 / 2048 + 1) * 2048);
    for (size_t at = 0; at < samples.size(); at += 2048)
        signal.Next(std::span<int16_t>(samples).subspan(at, 2048));
    std::string error;
    if (!tarnwic::media::WriteWholeWav(argv[1], 8000, samples, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %.1f s, the text from %.1f s to %.1f s\n", argv[1],
                static_cast<double>(samples.size()) / 8000, lead,
                lead + static_cast<double>(elements) * 0.256);
    return 0;
}
