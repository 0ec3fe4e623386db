// The element likelihood's cost per element with one receiver on a path
// fading at 0.2 Hz (-22 dB): the ratio from the strength around each element
// (Arg 0) and from the gain the phasors around it predict (Arg 1), the text
// reader's share included in both.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "rx/soft/element_likelihood.h"
#include "support/hell_channel.h"

namespace tarnwic {
namespace {

std::vector<MatchedElement> FadingElements(size_t count) {
    const testing::RayleighFading fading(0.2, 5);
    std::mt19937 rng(5);
    std::normal_distribution<double> normal(0.0, std::sqrt(0.5));
    std::vector<MatchedElement> out;
    for (size_t n = 0; n < count; ++n) {
        const std::complex<double> h = 2.0 * fading.Gain(2048.0 * static_cast<double>(n));
        const bool mark = rng() % 3 == 0;
        const std::complex<double> noiseMark(normal(rng), normal(rng));
        const std::complex<double> noiseSpace(normal(rng), normal(rng));
        MatchedElement e;
        e.markPhasor = std::complex<float>((mark ? h : 0.0) + noiseMark);
        e.spacePhasor = std::complex<float>((mark ? 0.0 : h) + noiseSpace);
        e.mark = std::norm(e.markPhasor);
        e.space = std::norm(e.spacePhasor);
        out.push_back(e);
    }
    return out;
}

void BM_ElementLikelihoodPerElement(benchmark::State& bench) {
    const auto elements = FadingElements(8192);
    ElementLikelihood likelihood({.coherent = bench.range(0) != 0});
    TextReader reader;
    for (size_t i = 0; i < 2048; ++i) ReadElement(elements[i], likelihood, reader);
    size_t i = 2048, characters = 0;
    for (auto _ : bench) {
        characters += ReadElement(elements[i], likelihood, reader).size();
        if (++i == elements.size()) i = 2048;
    }
    benchmark::DoNotOptimize(characters);
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_ElementLikelihoodPerElement)->Arg(0)->Arg(1);

}  // namespace
}  // namespace tarnwic
