// The quartile-area search of the regression over the central pairs, beside its floor: as many
// std::sort calls of n doubles as the search sorted projections.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "services/globals.h"
#include "statanalyses/analysiscore.h"

namespace {

// A seeded normal cloud along a line with 5 % far outliers.
statanalyses::table cloud(int n) {
    // The fixed seed gives both benchmarks the same pairs for the same n, so the sort count found
    // in one holds for the other.
    std::mt19937 gen(2024);
    std::normal_distribution<double> normal(0, 1);
    std::uniform_real_distribution<double> far(-100, 100);
    statanalyses::table pairs(2);
    for (int i = 0; i < n; ++i) {
        const double x = normal(gen) * 10;
        double y = 2 * x + normal(gen) * 3;
        // Replaces y at i = 0, 20, 40 and so on: 100 outliers among 2000 pairs, their x kept.
        if (i % 20 == 0) y = far(gen);
        pairs[0].push_back(x);
        pairs[1].push_back(y);
    }
    return pairs;
}

void quartilearea(benchmark::State& state) {
    services::filltrigtables();
    const auto pairs = cloud(int(state.range(0)));
    int sorts = 0;
    for (auto _ : state) {
        // Cleared per iteration so that the counter describes one search, not a running sum.
        sorts = 0;
        benchmark::DoNotOptimize(statanalyses::quartilearea(pairs, &sorts));
    }
    state.counters["sorts"] = sorts;
    // Rounds up to whole groups of 180: 180 sorts give 1, 181 give 2.
    state.counters["passes"] = (sorts + 179) / 180;
}

void sortfloor(benchmark::State& state) {
    services::filltrigtables();
    const auto pairs = cloud(int(state.range(0)));
    int sorts = 0;
    // Run once outside the timed loop, only to learn how many sorts the floor must repeat.
    statanalyses::quartilearea(pairs, &sorts);
    std::mt19937 gen(5);
    std::normal_distribution<double> normal(0, 1);
    std::vector<double> values(std::size_t(state.range(0)));
    for (double& v : values) v = normal(gen);
    for (auto _ : state) {
        for (int s = 0; s < sorts; ++s) {
            // A fresh unsorted copy each time, since sorting in place would hand later rounds
            // sorted input; the copying counts in the floor's time.
            std::vector<double> copy = values;
            std::sort(copy.begin(), copy.end());
            benchmark::DoNotOptimize(copy.data());
        }
    }
    state.counters["sorts"] = sorts;
}

} // namespace

BENCHMARK(quartilearea)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(sortfloor)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
