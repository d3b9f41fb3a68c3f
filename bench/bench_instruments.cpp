// The set square while it is turned and the magnifier while it is moved, one move each, on a
// 1920 x 1080 board (size unit 800). Figures are meant as ratios to one frame of a 60 Hz
// screen (16.7 ms): the counter "frames" is the share of a frame one move takes (the library
// prints it with an "s" after it, as it does every inverted rate). The time includes work on
// other threads of the process.
#include <cmath>

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include "board/bitmaps.h"
#include "board/papers.h"
#include "instruments/geo.h"
#include "services/globals.h"

namespace {

constexpr double frameseconds = 1.0 / 60;

void setupboard() {
    static bool done = false;
    if (done) return;
    done = true;
    services::measures.boardwidth = 1920;
    services::measures.boardheight = 1080;
    services::measures.screenpixelsx = 1920;
    services::measures.screenpixelsy = 1080;
    services::measures.twipsy = 15;
    services::filltrigtables();
    board::papers.boardunit = 800;
    board::bitmaps.papier = platform::Surface(1920, 1080, platform::white);
    for (int y = 0; y < 1080; y += 7) board::bitmaps.papier.line(0, y, 1920, y, 0xFF);
    for (int x = 0; x < 1920; x += 11) board::bitmaps.papier.line(x, 0, x, 1080, 0xFF0000);
}

void perframe(benchmark::State& state) {
    state.counters["frames"] = benchmark::Counter(double(state.iterations()) * frameseconds,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One step of a turn: the picture built anew at the next angle and laid over the board.
void turn(benchmark::State& state, int mode) {
    setupboard();
    instruments::setsquare.geomode = mode;
    instruments::resetgeo();
    instruments::setsquare.georotating = true;
    int i = 0;
    for (auto _ : state) {
        instruments::setsquare.georotation = std::fmod(0.3 + 0.013 * i++, instruments::geotwopi);
        instruments::geoangle();
        instruments::drawgeo(560.0, 240.0, false);
        benchmark::DoNotOptimize(instruments::setsquare.geo.bits());
    }
    instruments::setsquare.georotating = false;
    perframe(state);
}

void BM_turn_triangle(benchmark::State& s) { turn(s, 0); }
void BM_turn_ruler(benchmark::State& s) { turn(s, 1); }
void BM_turn_rose(benchmark::State& s) { turn(s, 2); }

// One step of a magnifier drag: the lens drawn at its next place over the board.
void BM_move_magnifier(benchmark::State& state) {
    setupboard();
    instruments::setsquare.geomode = 3;
    instruments::resetgeo();
    int i = 0;
    for (auto _ : state) {
        const int k = i++ % 200;
        instruments::drawgeo(400.0 + 3 * k, 200.0 + 2 * k, false);
        benchmark::DoNotOptimize(instruments::setsquare.geo.bits());
    }
    perframe(state);
}

// A move of the set square without a turn (the picture is kept; only the board under it is
// laid in again).
void BM_move_triangle(benchmark::State& state) {
    setupboard();
    instruments::setsquare.geomode = 0;
    instruments::resetgeo();
    instruments::setsquare.georotating = true;
    instruments::drawgeo(400.0, 200.0, false);
    instruments::setsquare.georotating = false;
    instruments::drawgeo(400.0, 200.0, false);
    int i = 0;
    for (auto _ : state) {
        const int k = i++ % 200;
        instruments::drawgeo(400.0 + 3 * k, 100.0 + k, false);
        benchmark::DoNotOptimize(instruments::setsquare.geo.bits());
    }
    perframe(state);
}

} // namespace

BENCHMARK(BM_turn_triangle)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_turn_ruler)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_turn_rose)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_move_magnifier)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_move_triangle)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
