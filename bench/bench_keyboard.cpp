// The keyboard program's rebuild: kind 0 at size step 5, from the tear-down to the placed
// window, without the pause before the fade-in. The floor is 50 ms; the counter "floor_ratio"
// is the rebuild's time over it (below 1 is within it). Runs on Qt's offscreen platform
// unless QT_QPA_PLATFORM names another.
#include <cstdlib>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "keyboard/kbsend.h"
#include "keyboard/keyboard.h"

namespace {

void rebuildkindzerostepfive(benchmark::State& state) {
    keyboard::keyboard kb(nullptr);
    kb.kbvisible = true;
    kb.kbstep = 5;
    kb.kbtitle = "Vimrano - Keyboard";
    double total = 0;
    for (auto _ : state) {
        kb.rebuildkeyboard();
        total += kb.lastrebuildms;
        state.SetIterationTime(kb.lastrebuildms / 1000);
        QCoreApplication::processEvents();
    }
    state.counters["floor_ratio"] = total / double(state.iterations()) / 50.0;
}
BENCHMARK(rebuildkindzerostepfive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void plancalculatorkey(benchmark::State& state) {
    keyboard::uslayout us;
    for (auto _ : state) benchmark::DoNotOptimize(keyboard::sendplan("invnorm{(}", us));
}
BENCHMARK(plancalculatorkey);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
