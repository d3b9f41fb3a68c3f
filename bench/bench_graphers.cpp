// The function grapher's drawing against its floor: drawgraphs of SIN(X)*X^2, 1/X and X^3-3X
// on -5..5 with a 621-pixel picture, beside the same 1,503 evaluate calls alone (three
// formulas at the 501 x values the drawing samples, h added up from -5) in the same run.
// With "floor N" or "draw N" as arguments it runs that part N times alone, for counting
// instructions under callgrind, which a busy machine does not disturb. The counter "floor_ratio" is the drawing's
// fastest time over the floor's fastest. Runs on Qt's offscreen
// platform unless QT_QPA_PLATFORM names another.
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "expressions/evaluator.h"
#include "expressions/formula.h"
#include "graphers/formuleform.h"
#include "services/globals.h"
#include "services/lifecycle.h"
#include "services/numtext.h"

namespace {

const char* formulas[3] = {"SIN(X)*X^2", "1/X", "X^3-3X"};

double evaluateall() {
    std::string internal[3];
    for (int i = 0; i < 3; ++i) internal[i] = expressions::normalizeformula(formulas[i]);
    const auto start = std::chrono::steady_clock::now();
    // The same calls as the drawing makes: x from -5 by h = 10 / 500 added up, to 5.
    const double h = 10.0 / 500;
    for (int i = 0; i < 3; ++i) {
        double x = -5;
        for (int j = 0; j < 501; ++j, x += h)
            benchmark::DoNotOptimize(expressions::evaluate(internal[i], services::numtotext(x), "0", 0));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor and the drawing run in turns, each iteration once; the ratio compares their
// fastest runs, which a busy machine disturbs least.
void drawthreegraphs(benchmark::State& state) {
    services::messages.showbusyhook = [](bool) {};
    graphers::formuleform form;
    for (int i = 0; i < 3; ++i) form.formule[std::size_t(i)]->settext(formulas[i]);
    form.xmin->settext("-5");
    form.xmax->settext("5");
    double bestfloor = 1e9, bestdraw = 1e9;
    for (auto _ : state) {
        bestfloor = std::min(bestfloor, evaluateall());
        const auto start = std::chrono::steady_clock::now();
        form.drawgraphs();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bestdraw = std::min(bestdraw, s);

        state.SetIterationTime(s);
    }
    state.counters["floor_ms"] = bestfloor * 1000;
    state.counters["draw_ms"] = bestdraw * 1000;
    state.counters["floor_ratio"] = bestdraw / bestfloor;
}
BENCHMARK(drawthreegraphs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    services::filltrigtables();
    // "floor" or "draw" as the only argument runs that part 100 times alone, for counting
    // instructions with perf stat (a measure a busy machine does not disturb).
    if (argc >= 2 && (std::string(argv[1]) == "floor" || std::string(argv[1]) == "draw")) {
        services::messages.showbusyhook = [](bool) {};
        graphers::formuleform form;
        for (int i = 0; i < 3; ++i) form.formule[std::size_t(i)]->settext(formulas[i]);
        form.xmin->settext("-5");
        form.xmax->settext("5");
        const bool draw = std::string(argv[1]) == "draw";
        const int rounds = argc > 2 ? std::atoi(argv[2]) : 100;
        for (int k = 0; k < rounds; ++k) {
            if (draw)
                form.drawgraphs();
            else
                evaluateall();
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
