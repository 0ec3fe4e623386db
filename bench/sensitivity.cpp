// Element error rate against signal-to-noise ratio for each receiver, on
// independently synthesised signals (tests/support/hell_channel.h): random
// elements, white Gaussian noise, SNR in 2500 Hz.
//
// Every SNR point runs several paths, each with its own timing offset,
// frequency offset (within +-20 Hz) and sender's clock error (+-80 ppm), all
// drawn from fixed seeds. On each path, fed block by block as the receive
// tick feeds them:
//  - the classic receiver (100 Hz band) at its best phase: an operator who
//    keeps samplingPhase exactly on the true element boundary all the time;
//  - the classic receiver with automatic phase (samplingPhase from the tracker);
//  - the matched receiver.
// Each element a receiver shows is scored against the sent element that
// covers most of its window; the first elements of each path (the settling
// time) are not scored.
//
// The text reader is measured on the same kind of paths: random
// callsign-like text (letters, digits, single spaces) after idle white columns
// for the settling, through the channel, the matched receiver and the text
// reader, its soft values each element's log-likelihood ratio
// (rx/element_likelihood.h; --energy-difference: the plain energy difference
// instead). Its
// character error rate is the edit distance between the text sent and the
// text read, without the idle columns' spaces (and any '_' among them) before
// and after, over the length of the text sent: once as shown (each '_'
// counts as wrong) and once from the reader's best guess for every character
// between the same ends.
//
// Prints a Markdown table (and with --data FILE the same as columns for
// gnuplot), the SNR at which each receiver reads 10 % and 1 % wrong, and how
// fast the timing locks at -12 dB. --detail adds the matched receiver's mean
// timing and offset errors and, as a check of the path against theory, the
// error rate of a matched filter told the true timing and offset; on fading
// paths with one receiver, how well the reader's soft values tell the
// elements (cross-entropy) against ratios at the path's true strength.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine_state.h"
#include "core/hell_font.h"
#include "rx/acquire/timing_tracker.h"
#include "rx/chain/text_chain.h"
#include "rx/classic/analysis.h"
#include "rx/display/hell_display.h"
#include "rx/diversity/diversity_receiver.h"
#include "rx/matched/matched_receiver.h"
#include "rx/read/text_reader.h"
#include "rx/soft/element_likelihood.h"
#include "support/character_error_rate.h"
#include "support/hell_channel.h"
#include "support/soft_elements.h"

namespace tarnwic {
namespace {

using testing::CharacterErrorRate;
using testing::HellChannel;
using testing::HellPath;

struct Options {
    double snrFrom = -27;
    double snrTo = -10;
    double snrStep = 1;
    int paths = 4;
    int elements = 5000;  // per path
    int settle = 200;     // elements not scored at the start of each path
    double maxOffsetHz = 20;
    double clockPpm = 80;
    int textPaths = 4;         // per point, each ...
    int textCharacters = 250;  // ... this long ...
    int textLeadColumns = 40;  // ... after this many idle columns
    float threshold = TextReaderOptions{}.threshold;
    bool energyDifference = false;  // the reader fed E_mark - E_space, not the LLR
    std::string data;
    bool detail = false;  // also the matched receiver's estimation errors and the ideal receiver
    // Fading paths (--fading): Rayleigh fading of this Doppler spread, received
    // by this many receivers (branches), each path's own fading and noise;
    // with dead, the second branch carries noise alone.
    double fadingHz = 0;
    int branches = 1;
    bool dead = false;
    LikelihoodOptions likelihood;
    bool halfWindowSet = false;
    float knownScale = 0;  // the reader's scale, when not measured
    // Added to every seed the paths are drawn from: another set of paths.
    uint32_t seed = 0;
    TextReaderOptions reader;  // the reader's other options
    // Experiments on fading paths with one receiver: the reader fed each
    // element's log-likelihood ratio at the path's true strength for it,
    // told this scale (0: none of this).
    float oracleScale = 0;
    // Fading paths: the reader's elements held before acquisition are not
    // measured again along the pair found (--no-rewind).
    bool noRewind = false;
};

enum Receiver { kClassicBest, kClassicAuto, kMatched, kReceivers };
const char* const kNames[kReceivers] = {"classic, best phase", "classic, automatic phase",
                                        "matched"};

struct Count {
    long wrong = 0;
    long total = 0;
    long slips = 0;  // shown elements that repeat or skip a sent one
    double Rate() const { return total ? static_cast<double>(wrong) / total : 0; }
};

// A classic receiver without the pictures: the analysis of one block and the
// mark-against-space decision of the Hell display.
struct Classic {
    Classic() {
        BuildHannWindow(*state);
        UpdateBandEdges(*state, 2);  // 100 Hz
        UpdateSamplingPhase(*state, 0);
    }
    float Peak(const Band& band) const {
        float peak = 0;
        for (int32_t k = band.first; k <= band.last; ++k) peak = std::max(peak, state->Spectrum[k]);
        return peak;
    }
    bool Mark() const { return Peak(state->MarkBand) > Peak(state->SpaceBand); }
    std::unique_ptr<EngineState> state = MakeEngineState();
    int64_t last = -1;
};

void Score(Count& count, const HellChannel& channel, double windowStart, bool mark, int settle,
           int64_t& last) {
    const int64_t k = channel.ElementAt(windowStart);
    if (k >= settle && k < static_cast<int64_t>(channel.Size())) {
        ++count.total;
        count.wrong += mark != channel.Mark(k);
        if (last >= settle && k != last + 1) ++count.slips;
    }
    last = k;
}

HellPath PathFor(int index, double snrDb, const Options& options, std::mt19937& rng) {
    std::uniform_real_distribution<double> timing(0, 2048);
    std::uniform_real_distribution<double> offset(-options.maxOffsetHz, options.maxOffsetHz);
    std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
    HellPath path;
    path.timing = timing(rng);
    path.offsetHz = offset(rng);
    path.clockPpm = index % 2 == 0 ? options.clockPpm : -options.clockPpm;
    path.carrierPhase = phase(rng);
    path.amplitude = 1000;
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, snrDb);
    path.seed = static_cast<uint32_t>(rng());
    return path;
}

// How the matched receiver's estimates did, and what a matched filter told
// the true timing and offset reads (--detail).
struct Detail {
    double timingError = 0;  // sum of |error|, samples
    double offsetError = 0;  // sum of |error|, Hz
    long elements = 0;
    Count ideal;
};

// Element k of the path measured over its true 2048 samples at its true tone
// frequencies: the noncoherent receiver that theory describes.
bool IdealMark(const std::vector<int16_t>& samples, const HellPath& path, int64_t k) {
    const double scale = 1 + path.clockPpm * 1e-6;
    const auto start = static_cast<size_t>(std::llround(path.timing + k * 2048.0 / scale));
    double energy[2];
    for (int tone = 0; tone < 2; ++tone) {
        const double hertz = (tone == 1 ? 1000.0 : 750.0) * scale + path.offsetHz;
        const double step = -2 * std::numbers::pi * hertz / 8000.0;
        double re = 0, im = 0;
        for (size_t n = start; n < start + 2048 && n < samples.size(); ++n) {
            re += samples[n] * std::cos(step * static_cast<double>(n));
            im += samples[n] * std::sin(step * static_cast<double>(n));
        }
        energy[tone] = re * re + im * im;
    }
    return energy[1] > energy[0];
}

std::array<Count, kReceivers> RunPoint(double snrDb, const Options& options, Detail& detail) {
    std::array<Count, kReceivers> counts{};
    std::mt19937 rng(static_cast<uint32_t>(std::lround((snrDb + 100) * 1000)));
    for (int p = 0; p < options.paths; ++p) {
        const HellPath path = PathFor(p, snrDb, options, rng);
        HellChannel channel(testing::RandomElements(options.elements, path.seed ^ 0x5eed), path);
        Classic best, automatic;
        auto matched = std::make_unique<MatchedReceiver>();
        int64_t matchedLast = -1;
        std::vector<int16_t> samples;  // kept for the ideal receiver only
        std::array<int16_t, kBlockSamples> block{};
        const double span = path.timing + options.elements * 2048.0 * (1 + 1e-4);
        const auto blocks = static_cast<int64_t>(span / 2048.0) + 2;
        for (int64_t b = 0; b < blocks; ++b) {
            channel.Next(block);
            if (options.detail) samples.insert(samples.end(), block.begin(), block.end());
            // The classic window starts 2 x SamplingPhase samples into the
            // previous block.
            const double previousStart = 2048.0 * static_cast<double>(b - 1);

            // The operator's ideal: the window kept on the true boundary.
            const double truth = channel.BoundaryPhase(b * 2048);
            UpdateSamplingPhase(*best.state, SamplingPhaseFor(truth, best.state->SamplingPhase));
            AnalyseBlock(*best.state, block);
            Score(counts[kClassicBest], channel, previousStart + 2 * best.state->SamplingPhase,
                  best.Mark(), options.settle, best.last);

            for (const MatchedElement& e : matched->Feed(block)) {
                const auto start = static_cast<double>(e.start);
                Score(counts[kMatched], channel, start, e.mark > e.space, options.settle,
                      matchedLast);
                if (options.detail && channel.ElementAt(start) >= options.settle) {
                    detail.timingError += std::abs(
                        std::remainder(start - channel.BoundaryPhase(e.start + 1024), 2048.0));
                    detail.offsetError += std::abs(e.offsetHz - path.offsetHz);
                    ++detail.elements;
                }
            }

            UpdateSamplingPhase(*automatic.state, SamplingPhaseFor(matched->BoundaryPhase(),
                                                                   automatic.state->SamplingPhase));
            AnalyseBlock(*automatic.state, block);
            Score(counts[kClassicAuto], channel, previousStart + 2 * automatic.state->SamplingPhase,
                  automatic.Mark(), options.settle, automatic.last);
        }
        if (options.detail) {
            for (int64_t k = options.settle; k < options.elements; ++k) {
                ++detail.ideal.total;
                detail.ideal.wrong += IdealMark(samples, path, k) != channel.Mark(k);
            }
        }
    }
    return counts;
}

// Character error rates of the text reader on the matched receiver: as shown
// and from the best guesses.
struct TextRates {
    double shown = 0;
    double best = 0;
};

// The element likelihood the decoder takes for this many receivers, unless
// --half-window chose the window.
LikelihoodOptions LikelihoodFor(const Options& options) {
    LikelihoodOptions out = options.likelihood;
    if (!options.halfWindowSet)
        out.halfWindow = options.branches > 1 ? kDiversityHalfWindow : kSingleHalfWindow;
    return out;
}

// Where the text read begins and ends: without the idle columns' spaces and
// unread characters around it. The best guesses are cut at the same places,
// so the lock-in's guesses do not count against them.
std::pair<size_t, size_t> TextBounds(const std::string& shown) {
    const size_t first = shown.find_first_not_of(" _");
    if (first == std::string::npos) return {0, 0};
    return {first, shown.find_last_not_of(" _") + 1};
}

// The log-likelihood ratio of a received element at the true strength of
// the fading path over the sender's element it mostly covers: the mean
// Eb/N0 times |mean gain over the element|^2 (--oracle-scale).
float OracleLlr(const MatchedElement& e, const HellChannel& truth, const HellPath& path,
                double snrDb, const Options& options) {
    const testing::RayleighFading fading(options.fadingHz, path.seed);
    const int64_t k = truth.ElementAt(static_cast<double>(e.start));
    const double scale = 1.0 + path.clockPpm * 1e-6;
    const double begin =
        path.timing + static_cast<double>(std::max<int64_t>(k, 0)) * 2048.0 / scale;
    std::complex<double> sum;
    constexpr int kPoints = 32;
    for (int i = 0; i < kPoints; ++i)
        sum += fading.Gain(begin + (i + 0.5) * 2048.0 / scale / kPoints);
    const double a2 =
        std::max(1e-3, std::pow(10.0, snrDb / 10.0) * 640.0 * std::norm(sum / double(kPoints)));
    const double mark = std::max(0.0f, e.mark), space = std::max(0.0f, e.space);
    return static_cast<float>(LogBesselI0(2.0 * std::sqrt(a2 * mark)) -
                              LogBesselI0(2.0 * std::sqrt(a2 * space)));
}

// How well the soft values the reader got tell the elements sent (--detail,
// one fading receiver): the mean cross-entropy, in nats, of the ratios at
// several scales, against that of the ratios at the true strength.
struct SoftLoss {
    static constexpr std::array<double, 5> kScales{0.5, 0.6, 0.7, 0.85, 1.0};
    std::array<double, kScales.size()> given{}, oracle{};
    long count = 0;
    void Add(const MatchedElement& e, float llr, const HellChannel& truth, const HellPath& path,
             double snrDb, const Options& options) {
        const int64_t k = truth.ElementAt(static_cast<double>(e.start));
        if (k < 0 || k >= static_cast<int64_t>(truth.Size())) return;
        const double sign = truth.Mark(k) ? 1.0 : -1.0;
        const double best = OracleLlr(e, truth, path, snrDb, options);
        const auto softplus = [](double x) { return x > 30 ? x : std::log1p(std::exp(x)); };
        for (size_t i = 0; i < kScales.size(); ++i) {
            given[i] += softplus(-sign * kScales[i] * llr);
            oracle[i] += softplus(-sign * kScales[i] * best);
        }
        ++count;
    }
    void Print() const {
        std::printf("  soft values' cross-entropy (nats per element) at scale");
        for (size_t i = 0; i < kScales.size(); ++i)
            std::printf(" %.2f: %.4f (true strength %.4f)", kScales[i], given[i] / count,
                        oracle[i] / count);
        std::printf("\n");
    }
};

// A character's confidence in nats as one digit for --detail: 0 below 0.1,
// then up to 0.5, 1, 1.5, 2, 3, 5, 10, and 9 above.
char ConfidenceDigit(float nats) {
    constexpr std::array<float, 9> kUpTo = {0.1f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 5.0f, 10.0f, 1e30f};
    char digit = '0';
    while (digit < '9' && nats >= kUpTo[digit - '0']) ++digit;
    return digit;
}

// The text sent read from the soft values of its elements (from element
// `start` on) with its character boundaries known: each character the likeliest
// of those as wide as it, by its black pixels' scaled soft values and a prior
// that gives / ? . , - = a small share and the other signs a smaller one.
std::string ReadWithBoundaries(const std::string& sent, size_t start,
                               const std::vector<float>& soft, const std::vector<float>& scale) {
    auto prior = [](char ch) {
        if (std::string_view("/?.,-=").find(ch) != std::string_view::npos) return std::log(0.005f);
        const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' ';
        return std::log(plain ? 0.97f / 36.0f : 0.0005f);
    };
    std::string read;
    size_t at = start;
    for (char sentCh : sent) {
        const uint32_t width = HellCharacterElements(static_cast<uint8_t>(sentCh)).count;
        float best = -std::numeric_limits<float>::infinity();
        char bestCh = '_';
        for (int code = ' '; code <= kLastHellCode; ++code) {
            const HellElements e = HellCharacterElements(static_cast<uint8_t>(code));
            if (e.count != width || (code > ' ' && code < kFirstHellCode)) continue;
            float score = prior(static_cast<char>(code));
            for (uint32_t i = 0; i < e.count && at + i < soft.size(); ++i)
                if (e.element[i]) score += scale[at + i] * soft[at + i];
            if (score > best) best = score, bestCh = static_cast<char>(code);
        }
        read += bestCh;
        at += width;
    }
    return read;
}

// One block of each receiver's channel and, with two, their mean rounded
// half to even as the capture mixes a stereo input (the block the Morse
// reader and the waterfall get).
struct Blocks {
    std::array<int16_t, kBlockSamples> left{}, right{}, mean{};
    bool two = false;
    void Mix() {
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            const int32_t sum = int32_t{left[i]} + right[i];
            int32_t half = sum >> 1;
            if ((sum & 1) != 0 && (half & 1) != 0) ++half;
            mean[i] = static_cast<int16_t>(half);
        }
    }
};
using BlockSource = std::function<void(Blocks&)>;

// The program's reading chain as `decode --text` reads (elements measured
// again later), with the experiments' options: the reader's, the
// likelihood's, rewinding.
std::unique_ptr<TextChain> ChainFor(const Options& options, float knownScale) {
    auto chain = std::make_unique<TextChain>(TextChain::ReadTiming::MeasuredAgain);
    chain->SetDiversity(options.branches > 1);
    chain->SetLikelihood(LikelihoodFor(options));
    if (options.noRewind) chain->SetRewinding(false);
    TextReaderOptions readerOptions = options.reader;
    readerOptions.threshold = options.threshold;
    readerOptions.knownScale = knownScale;
    chain->StartReading(readerOptions);
    return chain;
}

// Reads options.textPaths random texts, each after textLeadColumns idle
// columns and before 30 (past the reader's delay), through the program's
// reading chain, fed the blocks that start(path, elements) makes.
// knownScale goes to the reader.
template <typename Start>
TextRates ReadTexts(double snrDb, const Options& options, float knownScale, Start start) {
    TextRates rates;
    if (options.textPaths < 1) return rates;
    std::mt19937 rng(static_cast<uint32_t>(std::lround((snrDb + 200) * 1000)) + options.seed);
    double shown = 0, best = 0, sentTotal = 0, toldErrors = 0;
    // --detail: how far the elements the reader got lay from the true
    // boundaries, and how many repeated or skipped a sent one.
    double timingError = 0;
    long timed = 0, farOff = 0, slips = 0;
    SoftLoss loss;
    for (int p = 0; p < options.textPaths; ++p) {
        const HellPath path = PathFor(p, snrDb, options, rng);
        const std::string sent =
            testing::RandomCallsignText(options.textCharacters, path.seed ^ 0x7e47);
        std::vector<bool> elements(static_cast<size_t>(options.textLeadColumns) * 6, false);
        for (uint8_t e : testing::TextElements(sent)) elements.push_back(e != 0);
        elements.insert(elements.end(), 30 * 6, false);
        BlockSource source = start(path, elements);
        const HellChannel truth(elements, path);
        int64_t lastElement = -1;
        uint64_t collected = 0;
        auto chain = ChainFor(options, knownScale);
        std::string readShown, readBest, readConfidence;
        // --detail: each sent element's soft value as the reader got it, and
        // the reader's scale then, for a reading told the boundaries.
        std::vector<int64_t> sentOf;  // by the reader's element index
        std::vector<float> softOf(elements.size(), 0.0f), scaleOf(elements.size(), 0.0f);
        std::vector<uint8_t> gotten(elements.size(), 0);
        const auto collect = [&](const TextReader& reader) {
            while (sentOf.size() > 0 && collected < reader.ElementsReceived()) {
                const uint64_t t = collected++;
                const int64_t k = t < sentOf.size() ? sentOf[t] : -1;
                if (k < 0 || k >= static_cast<int64_t>(elements.size()) || gotten[k]) continue;
                gotten[k] = 1;
                softOf[k] = reader.SoftValue(t);
                scaleOf[k] = reader.Scale();
            }
        };
        const auto take = [&](std::span<const StampedCharacter> characters) {
            for (const StampedCharacter& c : characters) {
                readShown += c.read.ch;
                readBest += c.read.best;
                readConfidence += ConfidenceDigit(c.read.confidence);
            }
        };
        // The experiments' own way of giving each element to the reader:
        // the detail noted, the soft value at the true strength or the plain
        // energy difference.
        const auto push = [&](const MatchedElement& e, ElementLikelihood& likelihood,
                              TextReader& reader) -> std::span<const ReadCharacter> {
            if (options.detail && e.present) {
                const auto at = static_cast<double>(e.start);
                const int64_t k = truth.ElementAt(at);
                if (k >= 0 && k < static_cast<int64_t>(truth.Size())) {
                    const double error =
                        std::abs(std::remainder(at - truth.BoundaryPhase(e.start + 1024), 2048.0));
                    timingError += error;
                    farOff += error > 256.0;
                    ++timed;
                    if (lastElement >= 0 && k != lastElement + 1) ++slips;
                }
                lastElement = k;
            }
            if (options.detail)
                sentOf.push_back(e.present ? truth.ElementAt(static_cast<double>(e.start)) : -1);
            std::span<const ReadCharacter> read;
            if (options.oracleScale > 0) {
                reader.UseScale(options.oracleScale);
                read = e.present ? reader.Push(OracleLlr(e, truth, path, snrDb, options))
                                 : reader.Gap();
            } else if (options.energyDifference) {
                read = reader.Push(e.Soft());
            } else {
                const uint64_t before = reader.ElementsReceived();
                read = ReadElement(e, likelihood, reader);
                if (options.detail && options.fadingHz > 0 && options.branches == 1 &&
                    reader.ElementsReceived() > before && likelihood.LastElement().present)
                    loss.Add(likelihood.LastElement(), likelihood.LastLlr(), truth, path, snrDb,
                             options);
            }
            if (options.detail) collect(reader);
            return read;
        };
        if (options.detail || options.oracleScale > 0 || options.energyDifference)
            chain->SetElementReading(push);
        const double span =
            path.timing + static_cast<double>(elements.size()) * 2048.0 * (1 + 1e-4);
        const auto blocks = static_cast<int64_t>(span / 2048.0) + 2;
        Blocks in;
        for (int64_t b = 0; b < blocks; ++b) {
            source(in);
            const BranchBlocks branches{in.left, in.right};
            take(chain
                     ->Receive(in.two ? in.mean : in.left, in.two ? &branches : nullptr,
                               b * kBlockSamples / 8, 0)
                     .characters);
        }
        take(chain->Finish());
        if (options.detail) {
            collect(*chain->Reader());
            const std::string told = ReadWithBoundaries(
                sent, static_cast<size_t>(options.textLeadColumns) * kElementsPerColumn, softOf,
                scaleOf);
            toldErrors += CharacterErrorRate(told, sent) * static_cast<double>(sent.size());
        }
        const auto [first, end] = TextBounds(readShown);
        if (options.detail) {
            std::fprintf(stderr, "sent %s\nread %s\nbest %s\nconf %s\n", sent.c_str(),
                         readShown.substr(first, end - first).c_str(),
                         readBest.substr(first, end - first).c_str(),
                         readConfidence.substr(first, end - first).c_str());
        }
        const auto length = static_cast<double>(sent.size());
        shown += CharacterErrorRate(readShown.substr(first, end - first), sent) * length;
        best += CharacterErrorRate(readBest.substr(first, end - first), sent) * length;
        sentTotal += length;
    }
    rates.shown = shown / sentTotal;
    rates.best = best / sentTotal;
    if (options.detail) {
        std::printf("  %.1f dB: text read told its character boundaries: %.4f wrong\n", snrDb,
                    toldErrors / sentTotal);
    }
    if (options.detail && timed > 0) {
        std::printf(
            "  %.1f dB: text elements' mean timing error %.1f samples, %.2f %% over 256, "
            "%ld slips in %ld\n",
            snrDb, timingError / static_cast<double>(timed),
            100.0 * static_cast<double>(farOff) / static_cast<double>(timed), slips, timed);
    }
    if (loss.count > 0) loss.Print();
    return rates;
}

TextRates RunText(double snrDb, const Options& options) {
    return ReadTexts(snrDb, options, options.knownScale,
                     [](const HellPath& path, const std::vector<bool>& elements) {
                         auto channel = std::make_shared<HellChannel>(elements, path);
                         return BlockSource([channel](Blocks& in) { channel->Next(in.left); });
                     });
}

// Fading paths: the branches of one path, each with its own noise and
// fading (a seed of its own), the same elements, timing, offset and clock.
std::vector<HellChannel> Branches(const std::vector<bool>& elements, const HellPath& path,
                                  const Options& options) {
    std::vector<HellChannel> out;
    for (int b = 0; b < options.branches; ++b) {
        HellPath branch = path;
        branch.fadingHz = options.fadingHz;
        branch.seed = path.seed ^ (0x9e3779b9u * static_cast<uint32_t>(b));
        if (b == 1 && options.dead) branch.amplitude = 0;
        out.emplace_back(elements, branch);
    }
    return out;
}

// The next block of every branch.
void NextBlocks(std::vector<HellChannel>& branches, Blocks& in) {
    branches[0].Next(in.left);
    in.two = branches.size() > 1;
    if (!in.two) return;
    branches[1].Next(in.right);
    in.Mix();
}

// Feeds the next block of every branch to the receiver.
void FeedBranches(std::vector<HellChannel>& branches, DiversityReceiver& receiver, Blocks& in) {
    NextBlocks(branches, in);
    if (in.two) {
        receiver.Feed(in.left, in.right);
    } else {
        receiver.Feed(in.left);
    }
}

// Elements and characters wrong on fading paths, with one or two receivers.
struct FadingRates {
    Count elements;
    TextRates text;
};

FadingRates RunFadingPoint(double snrDb, const Options& options) {
    FadingRates rates;
    std::mt19937 rng(static_cast<uint32_t>(std::lround((snrDb + 100) * 1000)) + options.seed);
    for (int p = 0; p < options.paths; ++p) {
        const HellPath path = PathFor(p, snrDb, options, rng);
        auto branches =
            Branches(testing::RandomElements(options.elements, path.seed ^ 0x5eed), path, options);
        auto receiver = std::make_unique<DiversityReceiver>();
        receiver->SetDiversity(options.branches > 1);
        int64_t last = -1;
        const double span = path.timing + options.elements * 2048.0 * (1 + 1e-4);
        const auto blocks = static_cast<int64_t>(span / 2048.0) + 2;
        Blocks in;
        for (int64_t b = 0; b < blocks; ++b) {
            FeedBranches(branches, *receiver, in);
            for (const MatchedElement& e : receiver->Elements())
                Score(rates.elements, branches[0], static_cast<double>(e.start), e.mark > e.space,
                      options.settle, last);
        }
    }
    rates.text = ReadTexts(
        snrDb, options, options.knownScale,
        [&options](const HellPath& path, const std::vector<bool>& elements) {
            auto branches =
                std::make_shared<std::vector<HellChannel>>(Branches(elements, path, options));
            return BlockSource([branches](Blocks& in) { NextBlocks(*branches, in); });
        });
    return rates;
}

double Crossing(const std::vector<double>& snr, const std::vector<double>& rate, double target);

int RunFading(const Options& options) {
    std::vector<double> snrs;
    for (double s = options.snrFrom; s <= options.snrTo + 1e-9; s += options.snrStep)
        snrs.push_back(s);
    const int theoryBranches = options.dead ? 1 : options.branches;
    std::printf(
        "Rayleigh fading, %.2f Hz Doppler, %d receiver%s%s (SNR per receiver); %d paths of %d "
        "random elements per point (the first %d not scored); text: %d paths of %d characters\n\n",
        options.fadingHz, options.branches, options.branches > 1 ? "s" : "",
        options.dead ? ", the second carrying noise alone" : "", options.paths, options.elements,
        options.settle, options.textPaths, options.textCharacters);
    std::printf(
        "| SNR (dB) | theory, 1 receiver | theory, 2 receivers | elements wrong | text, as "
        "shown | text, best guess |\n|---|---|---|---|---|---|\n");
    std::ofstream data;
    if (!options.data.empty()) {
        data.open(options.data);
        data << "# snr_db theory1 theory2 elements text_shown text_best\n";
    }
    std::vector<double> theory, elements, shown, best;
    for (double snr : snrs) {
        const FadingRates r = RunFadingPoint(snr, options);
        const double t1 = testing::FadingTheoryErrorRate(snr, 1);
        const double t2 = testing::FadingTheoryErrorRate(snr, 2);
        theory.push_back(theoryBranches > 1 ? t2 : t1);
        elements.push_back(r.elements.Rate());
        shown.push_back(r.text.shown);
        best.push_back(r.text.best);
        std::printf("| %.1f | %.4f | %.4f | %.4f | %.4f | %.4f |\n", snr, t1, t2, r.elements.Rate(),
                    r.text.shown, r.text.best);
        std::fflush(stdout);
        if (data) {
            data << snr << ' ' << t1 << ' ' << t2 << ' ' << r.elements.Rate() << ' ' << r.text.shown
                 << ' ' << r.text.best << '\n';
        }
    }
    std::printf(
        "\n| SNR for | theory | elements | text, as shown | text, best guess |\n"
        "|---|---|---|---|---|\n");
    for (double target : {0.1, 0.01}) {
        std::printf("| %g %% wrong | %.1f dB | %.1f dB | %.1f dB | %.1f dB |\n", target * 100,
                    Crossing(snrs, theory, target), Crossing(snrs, elements, target),
                    Crossing(snrs, shown, target), Crossing(snrs, best, target));
    }
    return 0;
}

// The SNR at which the rates (falling with SNR) cross target, by straight
// lines between log rates; NaN when they never do.
double Crossing(const std::vector<double>& snr, const std::vector<double>& rate, double target) {
    for (size_t i = 1; i < snr.size(); ++i) {
        if (rate[i - 1] >= target && rate[i] < target && rate[i] > 0) {
            const double a = std::log(rate[i - 1]), b = std::log(rate[i]);
            return snr[i - 1] + (snr[i] - snr[i - 1]) * (a - std::log(target)) / (a - b);
        }
    }
    return std::nan("");
}

// Lock time of the automatic phase and of the matched receiver's timing at
// one SNR, over many paths: the elements after which the estimate stays
// within 64 samples (1/32 of an element) of the true boundary.
void LockTimes(double snrDb, const Options& options) {
    constexpr int kPaths = 50;
    constexpr int kBlocks = 300;
    constexpr double kLockSamples = 64;
    std::mt19937 rng(4242);
    std::vector<int> classicLocks, matchedLocks;
    for (int t = 0; t < kPaths; ++t) {
        const HellPath path = PathFor(t, snrDb, options, rng);
        HellChannel channel(testing::RandomElements(kBlocks + 4, path.seed ^ 0x5eed), path);
        auto matched = std::make_unique<MatchedReceiver>();
        int position = 0;
        int classicLock = 0, matchedLock = 0;
        std::array<int16_t, kBlockSamples> block{};
        for (int b = 0; b < kBlocks; ++b) {
            channel.Next(block);
            matched->Feed(block);
            position = SamplingPhaseFor(matched->BoundaryPhase(), position);
            const double truth = channel.BoundaryPhase(static_cast<int64_t>(b) * 2048);
            if (std::abs(std::remainder(2.0 * position - truth, 2048.0)) > kLockSamples)
                classicLock = b + 1;
            if (std::abs(std::remainder(matched->BoundaryPhase() - truth, 2048.0)) > kLockSamples)
                matchedLock = b + 1;
        }
        classicLocks.push_back(classicLock);
        matchedLocks.push_back(matchedLock);
    }
    std::sort(classicLocks.begin(), classicLocks.end());
    std::sort(matchedLocks.begin(), matchedLocks.end());
    std::printf(
        "\nLock at %.0f dB, %d paths (elements after which the timing stays within 64 samples):\n"
        "  automatic phase: median %d, worst %d\n  matched timing:  median %d, worst %d\n",
        snrDb, kPaths, classicLocks[kPaths / 2], classicLocks.back(), matchedLocks[kPaths / 2],
        matchedLocks.back());
}

int Run(const Options& options) {
    if (options.fadingHz > 0) return RunFading(options);
    std::vector<double> snrs;
    for (double s = options.snrFrom; s <= options.snrTo + 1e-9; s += options.snrStep)
        snrs.push_back(s);
    std::printf(
        "%d paths of %d random elements per point (the first %d of each not scored), frequency "
        "offset within +-%.0f Hz, sender's clock +-%.0f ppm; text: %d paths of %d characters "
        "per point after %d idle columns\n\n",
        options.paths, options.elements, options.settle, options.maxOffsetHz, options.clockPpm,
        options.textPaths, options.textCharacters, options.textLeadColumns);
    std::printf(
        "| SNR (dB) | theory | %s | %s | %s | text, as shown | text, best guess |\n"
        "|---|---|---|---|---|---|---|\n",
        kNames[0], kNames[1], kNames[2]);
    std::ofstream data;
    if (!options.data.empty()) {
        data.open(options.data);
        data << "# snr_db theory classic_best classic_auto matched text_shown text_best\n";
    }
    std::vector<std::array<double, kReceivers>> rates;
    std::vector<double> textShown, textBest;
    std::vector<std::pair<double, Detail>> details;
    long slips = 0;
    for (double snr : snrs) {
        Detail detail;
        const auto counts = RunPoint(snr, options, detail);
        std::array<double, kReceivers> r{};
        for (int i = 0; i < kReceivers; ++i) r[i] = counts[i].Rate();
        rates.push_back(r);
        details.emplace_back(snr, detail);
        slips += counts[kMatched].slips;
        const TextRates text = RunText(snr, options);
        textShown.push_back(text.shown);
        textBest.push_back(text.best);
        std::printf("| %.1f | %.4f | %.4f | %.4f | %.4f | %.4f | %.4f |\n", snr,
                    testing::TheoryErrorRate(snr), r[0], r[1], r[2], text.shown, text.best);
        std::fflush(stdout);
        if (data) {
            data << snr << ' ' << testing::TheoryErrorRate(snr) << ' ' << r[0] << ' ' << r[1] << ' '
                 << r[2] << ' ' << text.shown << ' ' << text.best << '\n';
        }
    }

    std::printf(
        "\n| SNR for | theory | %s | %s | %s | text, as shown | text, best guess |\n"
        "|---|---|---|---|---|---|---|\n",
        kNames[0], kNames[1], kNames[2]);
    for (double target : {0.1, 0.01}) {
        std::vector<double> theory;
        for (double s : snrs) theory.push_back(testing::TheoryErrorRate(s));
        std::printf("| %g %% wrong | %.1f dB", target * 100, Crossing(snrs, theory, target));
        for (int i = 0; i < kReceivers; ++i) {
            std::vector<double> r;
            for (const auto& row : rates) r.push_back(row[i]);
            std::printf(" | %.1f dB", Crossing(snrs, r, target));
        }
        std::printf(" | %.1f dB | %.1f dB |\n", Crossing(snrs, textShown, target),
                    Crossing(snrs, textBest, target));
    }
    std::printf("\nMatched receiver: %ld scored elements repeated or skipped a sent one.\n", slips);

    if (options.detail) {
        std::printf(
            "\n| SNR (dB) | matched: mean timing error | mean offset error | ideal receiver |\n"
            "|---|---|---|---|\n");
        for (const auto& [snr, d] : details) {
            std::printf("| %.1f | %.1f samples | %.3f Hz | %.4f |\n", snr,
                        d.timingError / static_cast<double>(d.elements),
                        d.offsetError / static_cast<double>(d.elements), d.ideal.Rate());
        }
    }
    LockTimes(-12, options);
    return 0;
}

}  // namespace
}  // namespace tarnwic

constexpr const char* kUsage =
    "usage: tarnwic_sensitivity [--from DB] [--to DB] [--step DB] [--paths N] [--elements N]\n"
    "                           [--text-paths N] [--characters N] [--threshold NATS]\n"
    "                           [--energy-difference]\n"
    "                           [--data FILE] [--detail]\n"
    "                           [--fading HZ [--branches 1|2] [--dead]]\n"
    "                           [--half-window N] [--shrink N] [--fade-share X] [--seed N]\n"
    "                           [--oracle-scale X]\n"
    "                           [--known-scale X] [--slip-penalty NATS] [--idle-skip NATS]\n"
    "                           [--decision-delay ELEMENTS]\n"
    "  SNR from -27 to -10 dB in steps of 1 dB, 4 paths of 5000 elements per point by default,\n"
    "  and 4 paths of 250 characters of text (--text-paths 0: none);\n"
    "  --data writes the rates as columns for gnuplot, --detail adds the matched receiver's\n"
    "  estimation errors and a matched filter told the true timing and offset;\n"
    "  --fading measures Rayleigh fading paths of Doppler spread HZ received by one or two\n"
    "  receivers (--dead: the second carries noise alone) against Rayleigh theory;\n"
    "  --half-window (-1: the long-term strength alone), --shrink and --fade-share set the\n"
    "  reader's element likelihood (rx/element_likelihood.h); --seed N draws other paths;\n"
    "  --oracle-scale X (fading, one receiver): the reader gets each element's log-likelihood\n"
    "  ratio at the path's true strength, told scale X (how much a perfect strength estimate\n"
    "  would gain); with --detail the soft values' cross-entropy against the elements sent;\n"
    "  --known-scale, --slip-penalty, --idle-skip and --decision-delay set the text reader's\n"
    "  options (rx/text_reader.h). With --detail each text read is followed by a line of its\n"
    "  characters' confidences, one digit each: 0 below 0.1 nat, then up to 0.5, 1, 1.5, 2,\n"
    "  3, 5, 10 nats, and 9 above";

int main(int argc, char** argv) {
    tarnwic::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--from" && hasValue) {
            options.snrFrom = std::atof(argv[++i]);
        } else if (arg == "--to" && hasValue) {
            options.snrTo = std::atof(argv[++i]);
        } else if (arg == "--step" && hasValue) {
            options.snrStep = std::atof(argv[++i]);
        } else if (arg == "--paths" && hasValue) {
            options.paths = std::atoi(argv[++i]);
        } else if (arg == "--elements" && hasValue) {
            options.elements = std::atoi(argv[++i]);
        } else if (arg == "--text-paths" && hasValue) {
            options.textPaths = std::atoi(argv[++i]);
        } else if (arg == "--characters" && hasValue) {
            options.textCharacters = std::atoi(argv[++i]);
        } else if (arg == "--threshold" && hasValue) {
            options.threshold = static_cast<float>(std::atof(argv[++i]));
        } else if (arg == "--energy-difference") {
            options.energyDifference = true;
        } else if (arg == "--data" && hasValue) {
            options.data = argv[++i];
        } else if (arg == "--fading" && hasValue) {
            options.fadingHz = std::atof(argv[++i]);
        } else if (arg == "--branches" && hasValue) {
            options.branches = std::clamp(std::atoi(argv[++i]), 1, 2);
        } else if (arg == "--dead") {
            options.dead = true;
            options.branches = 2;
        } else if (arg == "--half-window" && hasValue) {
            options.likelihood.halfWindow = std::atoi(argv[++i]);
            options.halfWindowSet = true;
        } else if (arg == "--shrink" && hasValue) {
            options.likelihood.shrink = static_cast<float>(std::atof(argv[++i]));
        } else if (arg == "--known-scale" && hasValue) {
            options.knownScale = static_cast<float>(std::atof(argv[++i]));
        } else if (arg == "--fade-share" && hasValue) {
            options.likelihood.fadeShare = static_cast<float>(std::atof(argv[++i]));
        } else if (arg == "--energies-only") {
            options.likelihood.coherent = false;
        } else if (arg == "--fading-scale" && hasValue) {
            options.likelihood.fadingScale = static_cast<float>(std::atof(argv[++i]));
        } else if (arg == "--slip-penalty" && hasValue) {
            options.reader.slipPenalty = static_cast<float>(std::atof(argv[++i]));
        } else if (arg == "--decision-delay" && hasValue) {
            options.reader.decisionDelay = static_cast<uint32_t>(std::atoi(argv[++i]));
        } else if (arg == "--idle-skip" && hasValue) {
            options.reader.idleSkipPenalty = static_cast<float>(std::atof(argv[++i]));
        } else if (arg == "--no-rewind") {
            options.noRewind = true;
        } else if (arg == "--oracle-scale" && hasValue) {
            options.oracleScale = static_cast<float>(std::atof(argv[++i]));
        } else if (arg == "--seed" && hasValue) {
            options.seed = static_cast<uint32_t>(std::atol(argv[++i]));
        } else if (arg == "--detail") {
            options.detail = true;
        } else if (arg == "--help") {
            std::printf("%s\n", kUsage);
            return 0;
        } else {
            std::fprintf(stderr, "%s\n", kUsage);
            return 2;
        }
    }
    // --paths 0: the text alone (on fading paths).
    const bool textOnly = options.paths == 0 && options.fadingHz > 0 && options.textPaths > 0;
    if (options.snrStep <= 0 ||
        (!textOnly && (options.paths < 1 || options.elements <= options.settle))) {
        std::fprintf(stderr, "tarnwic_sensitivity: nothing to measure with these options\n");
        return 2;
    }
    return tarnwic::Run(options);
}
