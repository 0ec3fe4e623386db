// The text reader: its cost per element, and how well it reads random
// callsign-like text from soft element values of a noncoherent receiver in
// white noise (the model of tests/support/soft_elements.h), the stream
// starting at a random element.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "rx/read/text_reader.h"
#include "support/character_error_rate.h"
#include "support/soft_elements.h"

namespace tarnwic {
namespace {

using testing::CharacterErrorRate;
using testing::SoftForm;

// Steady reading at -24.5 dB: each iteration is one element, decisions and
// their backward passes included as they fall.
void BM_TextReaderPerElement(benchmark::State& bench) {
    const auto stream = testing::MakeSoftStream(testing::RandomCallsignText(2000, 1), -24.5, 2);
    TextReader reader;
    size_t i = 0, characters = 0;
    for (auto _ : bench) {
        characters += reader.Push(stream.soft[i]).size();
        if (++i == stream.soft.size()) i = 0;
    }
    benchmark::DoNotOptimize(characters);
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_TextReaderPerElement);

// The dearest single element: the one whose arrival decides a character.
// Timed on the thread's CPU clock, so that being preempted on a busy machine
// does not count.
double ThreadMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

void BM_TextReaderWorstElement(benchmark::State& bench) {
    const auto stream = testing::MakeSoftStream(testing::RandomCallsignText(400, 3), -24.5, 4);
    std::vector<double> took;
    took.reserve(stream.soft.size() * 3);
    double acquiring = 0.0;
    for (auto _ : bench) {
        TextReader reader;
        for (float s : stream.soft) {
            const double start = ThreadMicroseconds();
            benchmark::DoNotOptimize(reader.Push(s).size());
            const double used = ThreadMicroseconds() - start;
            // The element at which the reader first finds its footing.
            if (reader.ElementsReceived() == TextReaderOptions{}.decisionDelay + 36)
                acquiring = std::max(acquiring, used);
            else
                took.push_back(used);
        }
    }
    std::sort(took.begin(), took.end());
    bench.counters["acquiring_us"] = acquiring;
    bench.counters["worst_us"] = took.back();
    bench.counters["p99_us"] = took[took.size() * 99 / 100];
    bench.counters["median_us"] = took[took.size() / 2];
}
BENCHMARK(BM_TextReaderWorstElement)->Iterations(3)->Unit(benchmark::kMillisecond);

// Character error rate at an SNR (tenths of a dB, 2500 Hz), for a soft value
// form and a slip rate (elements added or lost per 10000): the edit distance
// between what was read and what was sent (idle white columns as spaces)
// over the length of the text. Also: the part of it shown as '_', the part
// read wrong with confidence (edits not accounted for by '_'), the element
// error rate, and the rate with no threshold at all.
void BM_TextReaderCharacterErrors(benchmark::State& bench) {
    const double snr = bench.range(0) / 10.0;
    const auto form = static_cast<SoftForm>(bench.range(1));
    const double slips = bench.range(2) / 10000.0;
    constexpr uint32_t kTexts = 60;  // of 100 characters
    double edits = 0, editsUnthresholded = 0, unread = 0, length = 0;
    uint64_t elementErrors = 0, elements = 0;
    for (auto _ : bench) {
        for (uint32_t t = 0; t < kTexts; ++t) {
            const std::string text = testing::RandomCallsignText(100, 1000 + t);
            testing::StreamShape shape;
            shape.leadColumns = 2 + t % 9;
            shape.startElement = (t * 7919u) % (shape.leadColumns * 6);
            shape.slipProbability = slips;
            const auto stream = testing::MakeSoftStream(text, snr, 5000 + t, form, shape);
            TextReader reader;
            std::string shown, best;
            auto take = [&](std::span<const ReadCharacter> read) {
                for (const ReadCharacter& c : read) shown += c.ch, best += c.best;
            };
            for (float s : stream.soft) take(reader.Push(s));
            take(reader.Flush());
            const std::string sent = testing::TextWithIdle(text, shape);
            edits += CharacterErrorRate(shown, sent) * sent.size();
            editsUnthresholded += CharacterErrorRate(best, sent) * sent.size();
            unread += static_cast<double>(std::count(shown.begin(), shown.end(), '_'));
            length += text.size();
            elementErrors += stream.elementErrors;
            elements += stream.soft.size();
        }
    }
    bench.counters["CER"] = edits / length;
    bench.counters["unread"] = unread / length;
    bench.counters["wrong_shown"] = std::max(0.0, edits - unread) / length;
    bench.counters["CER_no_threshold"] = editsUnthresholded / length;
    bench.counters["element_errors"] = static_cast<double>(elementErrors) / elements;
    bench.counters["characters"] = length;
}
BENCHMARK(BM_TextReaderCharacterErrors)
    ->ArgsProduct({{-260, -250, -245, -240, -230, -220, -200}, {0}, {0}})
    ->ArgsProduct({{-245, -220}, {1, 2}, {0}})
    ->ArgsProduct({{-245, -220}, {0}, {5}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwic
