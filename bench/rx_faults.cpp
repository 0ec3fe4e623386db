// Characters read wrong through the matched receiver and the text reader on
// paths with the everyday faults of a real one: steady carriers, static
// crashes, muted stretches and stretches without the signal
// (tests/support/path_faults.h), beside the clean path.
//
// Each path: random callsign-like text after idle white columns, at a random
// timing, offset within +-20 Hz, the sender's clock 80 ppm fast or slow, white
// noise of deviation 1000 (the signal's amplitude set by the SNR in 2500 Hz),
// fed block by block to the program's reading chain (TextChain: the matched
// receiver, its elements measured again later, each element's likelihood,
// the text reader and the Morse reader) exactly as `tarnwic-cli decode
// --text` reads. The text read is cut to what lies
// between the first and the last character that is not a space or '_', and
// compared with the text sent, less the characters a mute or a gap covers in
// part or whole. Every seed is fixed.
//
//   tarnwic_rx_faults [--snr -24,-22,-20] [--paths 8] [--characters 250]
//                     [--faults clean,carrier-far,...] [--show]
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/hell_font.h"
#include "rx/chain/text_chain.h"
#include "rx/matched/matched_receiver.h"
#include "support/hell_channel.h"
#include "support/path_faults.h"
#include "support/soft_elements.h"

namespace tarnwic {
namespace {

using testing::HellChannel;
using testing::HellPath;
using testing::PathFaults;

constexpr double kSigma = 1000.0;
constexpr int kLeadColumns = 40;
constexpr int kTailColumns = 30;

struct Options {
    std::vector<double> snrs = {-24, -22, -20};
    int paths = 8;
    int characters = 250;
    std::vector<std::string> faults = {"clean",      "carrier-far", "carrier-40",
                                       "carrier-12", "carrier-on",  "carrier-probe",
                                       "static",     "mute",        "gap"};
    bool show = false;
    bool trace = false;    // the receiver's offset and the carriers it follows ...
    int traceBlocks = 80;  // ... every this many blocks
};

// A path's facts the faults are placed by.
struct Layout {
    HellPath path;
    int64_t textFirst = 0;  // our sample where the text begins
    int64_t textEnd = 0;    // and ends
    int64_t total = 0;      // samples in all
};

// The faults by name, placed on the path.
PathFaults FaultsFor(const std::string& name, const Layout& at, uint32_t seed) {
    PathFaults f;
    f.noiseSigma = kSigma;
    f.seed = seed;
    const double a = at.path.amplitude;
    const double mark = 1000.0 + at.path.offsetHz;
    const double space = 750.0 + at.path.offsetHz;
    const double phase = 0.3 + seed % 7;
    const auto carrier = [&](double hertz, double db) {
        f.carriers.push_back({hertz, a * std::pow(10.0, db / 20.0), phase});
    };
    const int64_t third = at.textFirst + (at.textEnd - at.textFirst) / 3;
    if (name == "carrier-far") {
        carrier(1400.0, 6);
    } else if (name == "carrier-40") {
        carrier(mark + 40.0, 6);
    } else if (name == "carrier-12") {
        carrier(space - 12.0, 6);
    } else if (name == "carrier-on") {
        carrier(mark + 0.37, 6);
    } else if (name == "carrier-probe") {
        carrier(mark - 125.0 + 3.0, 6);
    } else if (name == "carrier-eq20") {
        carrier(mark + 20.0, 0);
    } else if (name == "static") {
        f.crashesPerSecond = 1.5;
        f.crashDeviation = testing::CrashDeviationFor(kSigma, 25.0);
    } else if (name == "mute") {
        f.mutes.push_back({third, third + 20 * 8000});
    } else if (name == "gap") {
        f.signalGaps.push_back({third, third + 20 * 8000});
    } else if (name != "clean") {
        std::fprintf(stderr, "unknown fault %s\n", name.c_str());
        std::exit(2);
    }
    return f;
}

// Edit distance from the text read to the text expected, where a '\1' in
// the expected text stands for any one character or none.
double Distance(const std::string& read, const std::string& expected) {
    std::vector<size_t> row(expected.size() + 1);
    row[0] = 0;
    for (size_t j = 1; j <= expected.size(); ++j) row[j] = row[j - 1] + (expected[j - 1] != '\1');
    for (size_t i = 1; i <= read.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= expected.size(); ++j) {
            const bool any = expected[j - 1] == '\1';
            const size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + (any ? 0 : 1),
                               diagonal + (any || read[i - 1] == expected[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return static_cast<double>(row[expected.size()]);
}

std::pair<size_t, size_t> TextBounds(const std::string& shown) {
    const size_t first = shown.find_first_not_of(" _");
    if (first == std::string::npos) return {0, 0};
    return {first, shown.find_last_not_of(" _") + 1};
}

struct Result {
    double wrong = 0;  // characters wrong (edit distance)
    double sent = 0;
};

Result RunPath(const std::string& fault, double snrDb, int index, const Options& options) {
    std::mt19937 rng(static_cast<uint32_t>(index * 7919 + 17));
    std::uniform_real_distribution<double> timing(0, 2048), offset(-20, 20),
        phase(0, 2 * std::numbers::pi);
    Layout at;
    at.path.timing = timing(rng);
    at.path.offsetHz = offset(rng);
    at.path.clockPpm = index % 2 == 0 ? 80 : -80;
    at.path.carrierPhase = phase(rng);
    at.path.amplitude = kSigma * std::sqrt(2.0 * std::pow(10.0, snrDb / 10.0) * 2500.0 / 4000.0);
    at.path.seed = static_cast<uint32_t>(1000 + index);

    const std::string sent =
        testing::RandomCallsignText(static_cast<size_t>(options.characters), 0x7e47u + index);
    std::vector<bool> elements(kLeadColumns * kElementsPerColumn, false);
    std::vector<size_t> charStart;  // element where each character begins
    for (char ch : sent) {
        charStart.push_back(elements.size());
        for (uint8_t e : testing::TextElements(std::string_view(&ch, 1))) elements.push_back(e);
    }
    charStart.push_back(elements.size());
    elements.insert(elements.end(), kTailColumns * kElementsPerColumn, false);

    const double length = 2048.0 / (1.0 + at.path.clockPpm * 1e-6);  // our samples per element
    const auto sampleOf = [&](size_t element) {
        return static_cast<int64_t>(at.path.timing + static_cast<double>(element) * length);
    };
    at.textFirst = sampleOf(charStart.front());
    at.textEnd = sampleOf(charStart.back());
    at.total = sampleOf(elements.size()) + 2 * 2048;

    const PathFaults faults = FaultsFor(fault, at, static_cast<uint32_t>(77 + index));
    // The text expected: every character no mute or gap touches; those a gap
    // or the edge of a mute touches may read as anything or nothing (marked
    // '\1' here), and those wholly muted must read as nothing.
    std::string expected;
    for (size_t c = 0; c < sent.size(); ++c) {
        const int64_t first = sampleOf(charStart[c]), end = sampleOf(charStart[c + 1]);
        bool touched = false, muted = false;
        for (const auto& [a, b] : faults.signalGaps) touched = touched || (first < b && end > a);
        for (const auto& [a, b] : faults.mutes) {
            touched = touched || (first < b && end > a);
            muted = muted || (first >= a && end <= b);
        }
        if (!muted) expected += touched ? '\1' : sent[c];
    }
    HellChannel channel(elements, at.path);
    testing::FaultyChannel faulty(channel, faults);
    // The program's reading chain, as `decode --text` reads.
    auto chain = std::make_unique<TextChain>(TextChain::ReadTiming::MeasuredAgain);
    chain->StartReading();
    const MatchedReceiver& matched = chain->Matched();
    std::string read;
    const auto take = [&](std::span<const StampedCharacter> characters) {
        for (const StampedCharacter& c : characters) read += c.read.ch;
    };
    std::array<int16_t, kBlockSamples> block{};
    while (faulty.Samples() < at.total) {
        faulty.Next(block);
        take(chain->Receive(block, nullptr, faulty.Samples() / 8, 0).characters);
        if (options.trace && matched.Samples() % (options.traceBlocks * kBlockSamples) == 0) {
            const CarrierCanceller& c = matched.Cleaner().Carriers();
            std::printf("    %5.0f s  offset %+6.2f Hz (true %+6.2f)  carriers:",
                        static_cast<double>(matched.Samples()) / 8000.0, matched.OffsetHz(),
                        at.path.offsetHz);
            for (uint32_t i = 0; i < c.Count(); ++i)
                std::printf(" %.2f Hz %.0f", c.FrequencyHz(i), c.Amplitude(i));
            for (const auto& k : faults.carriers)
                std::printf("  [true %.2f Hz %.0f]", k.hertz, k.amplitude);
            std::printf("\n");
        }
    }
    take(chain->Finish());

    const auto [first, end] = TextBounds(read);
    const std::string body = read.substr(first, end - first);
    if (options.show) {
        std::printf("  %s %.1f dB path %d (%+.1f Hz):\n    sent %s\n    read %s\n", fault.c_str(),
                    snrDb, index, at.path.offsetHz, expected.c_str(), body.c_str());
    }
    const double n = static_cast<double>(expected.size());
    return {Distance(body, expected), n};
}

std::vector<double> ParseList(const char* text) {
    std::vector<double> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(std::atof(item.c_str()));
    return out;
}

std::vector<std::string> ParseNames(const char* text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(item);
    return out;
}

}  // namespace
}  // namespace tarnwic

int main(int argc, char** argv) {
    using namespace tarnwic;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool value = i + 1 < argc;
        if (arg == "--snr" && value) {
            options.snrs = ParseList(argv[++i]);
        } else if (arg == "--paths" && value) {
            options.paths = std::atoi(argv[++i]);
        } else if (arg == "--characters" && value) {
            options.characters = std::atoi(argv[++i]);
        } else if (arg == "--faults" && value) {
            options.faults = ParseNames(argv[++i]);
        } else if (arg == "--trace" && value) {
            options.trace = true;
            options.traceBlocks = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--show") {
            options.show = true;
        } else {
            std::fprintf(stderr,
                         "usage: tarnwic_rx_faults [--snr -24,-22,-20] [--paths 8] "
                         "[--characters 250] [--faults clean,carrier-far,...] [--show]\n");
            return arg == "--help" ? 0 : 2;
        }
    }
    std::printf("| fault |");
    for (double snr : options.snrs) std::printf(" %.1f dB |", snr);
    std::printf("\n|---|");
    for (size_t i = 0; i < options.snrs.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (const std::string& fault : options.faults) {
        std::printf("| %s |", fault.c_str());
        std::fflush(stdout);
        for (double snr : options.snrs) {
            double wrong = 0, sent = 0;
            for (int p = 0; p < options.paths; ++p) {
                const Result r = RunPath(fault, snr, p, options);
                wrong += r.wrong;
                sent += r.sent;
            }
            std::printf(" %.2f %% |", 100.0 * wrong / sent);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    return 0;
}
