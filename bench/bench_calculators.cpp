// The complex calculator's redraw at each stepper tick (every 100 ms): the whole plot with
// three full trails of 1000 values and the nine formula lines, next to a plain memory copy of
// the plot's pixels. Figures are meant as ratios: BM_drawargand next to BM_copy_plot; the
// redraw must stay under 20 ms.
#include <cstring>
#include <vector>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "calculators/complexdisplay.h"
#include "calculators/complexwindow.h"
#include "services/settings.h"

namespace {

calculators::complexwindow& openwindow() {
    static calculators::complexwindow* window = nullptr;
    if (window) return *window;
    services::settings.settingsstore = "\t";
    services::settings.settingsloaded = true;
    window = new calculators::complexwindow;
    using namespace calculators;
    cmp.cvalue[0] = fromrect(3.7, 1.2);
    cmp.cvalue[1] = fromrect(-0.5, 2);
    cmp.cvalue[0].valid = cmp.cvalue[1].valid = true;
    selectoperation(2);
    for (int n = 0; n < traillength; ++n) {
        pushtrail(0, frompolar(1 + n / 500.0, n / 100.0));
        pushtrail(1, frompolar(2 - n / 1000.0, -n / 80.0));
        pushtrail(2, frompolar(n / 300.0, n / 200.0));
    }
    return *window;
}

void BM_drawargand(benchmark::State& state) {
    auto& w = openwindow();
    for (auto _ : state) {
        w.drawargand();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_drawargand)->Unit(benchmark::kMillisecond);

// The plot alone, without the formula lines and boxes.
void BM_drawplot(benchmark::State& state) {
    auto& w = openwindow();
    for (auto _ : state) {
        calculators::drawplot(w.pl->surface);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_drawplot)->Unit(benchmark::kMillisecond);

void BM_copy_plot(benchmark::State& state) {
    auto& w = openwindow();
    const platform::Surface& pl = w.pl->surface;
    const std::size_t bytes = std::size_t(pl.stride()) * 4 * std::size_t(pl.height());
    std::vector<char> target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), pl.bits(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_copy_plot)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
