// The statistics buttons against their floors, in the same run:
// - the signed-rank test without drawing (pairs, ranks, statistic, p-values, critical bounds
//   and report text) on 20,000 and 100,000 seeded one-decimal pairs, against std::sort of the
//   same absolute differences;
// - the random sample of all lines of a 200,000-line file (candidate lines and draw), against
//   std::shuffle of the same lines.
// Each iteration times the work and its floor in turn; the counter "floor_ratio" is the
// work's fastest time over the floor's fastest, "seconds" the work's fastest time.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "expressions/evaluator.h"
#include "statanalyses/signtests.h"
#include "statanalyses/statfiles.h"

namespace {

double seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void signedrank(benchmark::State& state) {
    const std::size_t n = std::size_t(state.range(0));
    std::mt19937 gen(20261213);
    std::uniform_int_distribution<int> tenths(0, 999);
    std::vector<double> left(n), right(n);
    for (std::size_t i = 0; i < n; ++i) {
        left[i] = tenths(gen) / 10.0;
        right[i] = tenths(gen) / 10.0 + 0.3;
    }
    double best = 1e9, floor = 1e9;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(statanalyses::pairtestreport(true, 5, left, right));
        best = std::min(best, seconds(start));
        start = std::chrono::steady_clock::now();
        std::vector<double> diffs(n);
        for (std::size_t i = 0; i < n; ++i) diffs[i] = std::fabs(right[i] - left[i]);
        std::sort(diffs.begin(), diffs.end());
        benchmark::DoNotOptimize(diffs.data());
        floor = std::min(floor, seconds(start));
    }
    state.counters["floor_ratio"] = best / floor;
    state.counters["seconds"] = best;
}
BENCHMARK(signedrank)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void sampleall(benchmark::State& state) {
    const std::size_t n = 200000;
    std::string file = "sep=;\r\n";
    for (std::size_t i = 0; i < n; ++i) file += std::to_string(i) + ";" + std::to_string(i % 97) + "\r\n";
    expressions::randomize(7);
    double best = 1e9, floor = 1e9;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const auto lines = statanalyses::samplelines(file);
        benchmark::DoNotOptimize(statanalyses::drawsample(lines, lines.size(), expressions::randomdouble));
        best = std::min(best, seconds(start));
        std::vector<std::string> copy = lines;
        start = std::chrono::steady_clock::now();
        std::shuffle(copy.begin(), copy.end(), std::mt19937(7));
        benchmark::DoNotOptimize(copy.data());
        floor = std::min(floor, seconds(start));
    }
    state.counters["floor_ratio"] = best / floor;
    state.counters["seconds"] = best;
}
BENCHMARK(sampleall)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
