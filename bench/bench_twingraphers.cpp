// The parametric and slope-field graphers against their floors, each measured in the same run
// as the same evaluate calls alone:
// - drawparamcurves of the circle COS(T), SIN(T), T 0..2*PI: 1,002 samples, 2,004 calls;
// - narrowtintervals of that circle to the box x 0.5..1.03, y -0.5..0.5;
// - drawslopefield of X*Y on -5..5 x -5..5: a 34 x 34 lattice, 1,156 calls;
// - one isocline record of dY/dX = X where the hue changes in every quarter: 16 calls and four
//   merges of 32 x 32 pixels.
// The counter "floor_ratio" is the fastest run of the work over the fastest run of its floor.
// With "colouring" as the only argument it reports the whole colouring of dY/dX = X on
// -5..5 x -5..5 instead: records, evaluations, the longest record, and the wall time at one
// record per tick of the window's 1 ms timer. Runs on Qt's offscreen platform unless
// QT_QPA_PLATFORM names another.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include "expressions/evaluator.h"
#include "expressions/formula.h"
#include "graphers/paramform.h"
#include "graphers/richtform.h"
#include "services/globals.h"
#include "services/lifecycle.h"
#include "services/numtext.h"

namespace {

using clock = std::chrono::steady_clock;
double seconds(clock::time_point start) { return std::chrono::duration<double>(clock::now() - start).count(); }

const std::string cosT = expressions::normalizeformula("COS(T)"), sinT = expressions::normalizeformula("SIN(T)");

// The calls the circle's sampling makes: t from 0 by 2*PI / 1000 added up, then 2*PI itself.
double circlefloor() {
    const double t2 = 6.28318530717959, step = t2 / 1000;
    const auto start = clock::now();
    for (double t = 0;;) {
        const std::string tt = services::numtotext(t);
        benchmark::DoNotOptimize(expressions::evaluate(cosT, "0", tt, 0));
        benchmark::DoNotOptimize(expressions::evaluate(sinT, "0", tt, 0));
        if (t == t2) break;
        t = std::min(t + step, t2);
    }
    return seconds(start);
}

void paramcircle(graphers::paramform& form) {
    form.formule[0]->settext("COS(T)");
    form.formule[1]->settext("SIN(T)");
    form.tmin->settext("0");
    form.tmax->settext("2*PI");
}

void drawparamcircle(benchmark::State& state) {
    graphers::paramform form;
    paramcircle(form);
    double bestfloor = 1e9, best = 1e9;
    for (auto _ : state) {
        bestfloor = std::min(bestfloor, circlefloor());
        const auto start = clock::now();
        form.drawparamcurves();
        const double s = seconds(start);
        best = std::min(best, s);
        state.SetIterationTime(s);
    }
    state.counters["samples"] = graphers::paramgrapher.samples;
    state.counters["floor_ratio"] = best / bestfloor;
}
BENCHMARK(drawparamcircle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void narrowcircle(benchmark::State& state) {
    graphers::paramform form;
    paramcircle(form);
    form.drawparamcurves();
    const auto& g = graphers::paramgrapher;
    const std::string list = g.tintervals;
    const double length = g.curvelength;
    // The floor: the same t values, both formulas at each.
    const std::vector<double> ends = graphers::tintervalnumbers(list);
    auto floor = [&] {
        const auto start = clock::now();
        const double t1 = ends[0], t2 = ends[1], step = 4 * (t2 - t1) / length;
        for (double t = t1 - step;;) {
            const std::string tt = services::numtotext(t);
            benchmark::DoNotOptimize(expressions::evaluate(cosT, "0", tt, 0));
            benchmark::DoNotOptimize(expressions::evaluate(sinT, "0", tt, 0));
            t += step;
            if (t > t2 + step) break;
        }
        return seconds(start);
    };
    double bestfloor = 1e9, best = 1e9;
    std::string result;
    for (auto _ : state) {
        bestfloor = std::min(bestfloor, floor());
        const auto start = clock::now();
        result = graphers::narrowtintervals(list, 0.5, -0.5, 1.03, 0.5, 0, g.formulas, length);
        const double s = seconds(start);
        best = std::min(best, s);
        state.SetIterationTime(s);
    }
    state.counters["intervals"] = double(graphers::tintervalnumbers(result).size() / 2);
    state.counters["floor_ratio"] = best / bestfloor;
}
BENCHMARK(narrowcircle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void fieldboxes(graphers::richtform& form, const char* f) {
    form.formule->settext(f);
    form.xmin->settext("-5");
    form.xmax->settext("5");
    form.ymin->settext("-5");
    form.ymax->settext("5");
}

void drawfield(benchmark::State& state) {
    graphers::richtform form;
    fieldboxes(form, "X*Y");
    const std::string xt = expressions::normalizeformula("X*T");
    // The lattice: y and x from -5 by 1/3 added up, up to 6.
    auto floor = [&] {
        const auto start = clock::now();
        for (double y = -5; y <= 6; y += 1.0 / 3) {
            const std::string ty = services::numtotext(y);
            for (double x = -5; x <= 6; x += 1.0 / 3)
                benchmark::DoNotOptimize(expressions::evaluate(xt, services::numtotext(x), ty, 0));
        }
        return seconds(start);
    };
    double bestfloor = 1e9, best = 1e9;
    for (auto _ : state) {
        bestfloor = std::min(bestfloor, floor());
        const auto start = clock::now();
        form.drawslopefield();
        const double s = seconds(start);
        best = std::min(best, s);
        state.SetIterationTime(s);
    }
    state.counters["floor_ratio"] = best / bestfloor;
}
BENCHMARK(drawfield)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void isoclinerecord(benchmark::State& state) {
    graphers::richtform form;
    fieldboxes(form, "X");
    form.drawslopefield();
    form.isoclinecolours(true);
    form.ictimer->setenabled(false);
    auto& f = graphers::slopefield;
    // A cell near x = 3.7, where the hue changes by less than 5 across every quarter: the four
    // corners of every quarter are evaluated, 16 calls, the most a record makes.
    const int cx = 480;
    const std::string X = expressions::normalizeformula("X");
    auto floor = [&] {
        const auto start = clock::now();
        const int corners[4][2] = {{0, 0}, {31, 0}, {0, 31}, {31, 31}};
        for (int q = 0; q < 4; ++q)
            for (const auto& c : corners) {
                const double px = cx + (q >= 2 ? 32 : 0) + c[0], py = 64 + (q % 2 ? 32 : 0) + c[1];
                const double x = f.xmin + (f.xmax - f.xmin) * px / f.graphwidth;
                const double y = f.ymin + (f.ymax - f.ymin) * (399 - py) / 400;
                benchmark::DoNotOptimize(
                    expressions::evaluate(f.slopeformula, services::numtotext(x), services::numtotext(y), 0));
            }
        return seconds(start);
    };
    double bestfloor = 1e9, best = 1e9;
    long long evaluations = 0;
    for (auto _ : state) {
        bestfloor = std::min(bestfloor, floor());
        f.isoclinequeue.clear();
        f.isoclinequeue.push_back({cx, 64, 64, 16777207});
        const long long before = f.isoclineevaluations;
        const auto start = clock::now();
        form.isoclinecolours(false);
        const double s = seconds(start);
        evaluations = f.isoclineevaluations - before;
        best = std::min(best, s);
        state.SetIterationTime(s);
    }
    state.counters["evaluations"] = double(evaluations);
    state.counters["floor_ratio"] = best / bestfloor;
}
BENCHMARK(isoclinerecord)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

int colouringreport() {
    graphers::richtform form;
    fieldboxes(form, "X");
    form.show();
    QApplication::processEvents();
    form.drawslopefield();
    auto& f = graphers::slopefield;
    // Each record alone, timed; five whole runs, each record's fastest run kept, so that a
    // moment the shared machine gave to another program does not count as a long tick.
    std::vector<double> fastest;
    double total = 0;
    for (int run = 0; run < 5; ++run) {
        form.isoclinecolours(true);
        form.ictimer->setenabled(false);
        std::size_t i = 1;
        fastest.resize(std::max<std::size_t>(fastest.size(), 1), 1e9);
        while (!f.isoclinequeue.empty()) {
            const auto start = clock::now();
            form.isoclinecolours(false);
            const double s = seconds(start);
            if (fastest.size() <= i) fastest.resize(i + 1, 1e9);
            fastest[i] = std::min(fastest[i], s);
            if (run == 0) total += s;
            ++i;
        }
        form.drawslopefield();
    }
    double longest = 0;
    for (double s : fastest)
        if (s < 1e9) longest = std::max(longest, s);
    // The same colouring on the window's timer, one record per tick, with the window hidden.
    form.hidegrapher();
    form.drawslopefield();
    QElapsedTimer wall;
    wall.start();
    form.isoclinecolours(true);
    while (form.ictimer->enabled()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double walltime = double(wall.elapsed()) / 1000;
    const long long records = f.isoclinerecords, evaluations = f.isoclineevaluations;
    std::printf("colouring of dY/dX = X on -5..5 x -5..5\n");
    std::printf(
        "records      %lld\nevaluations  %lld\nlongest tick %.3f ms (each record's fastest of five runs)\nwork total   %.3f s\n"
        "wall time    %.2f s at one record per tick\n",
        records, evaluations, longest * 1000, total, walltime);
    return 0;
}

int alone(const std::string& part, int n) {
    graphers::paramform pform;
    paramcircle(pform);
    pform.drawparamcurves();
    const auto& g = graphers::paramgrapher;
    const std::string list = g.tintervals;
    const double length = g.curvelength;
    const std::vector<double> ends = graphers::tintervalnumbers(list);
    graphers::richtform rform;
    fieldboxes(rform, "X");
    rform.drawslopefield();
    rform.isoclinecolours(true);
    rform.ictimer->setenabled(false);
    auto& f = graphers::slopefield;
    for (int k = 0; k < n; ++k) {
        if (part == "circlefloor")
            circlefloor();
        else if (part == "circle")
            pform.drawparamcurves();
        else if (part == "narrow")
            graphers::narrowtintervals(list, 0.5, -0.5, 1.03, 0.5, 0, g.formulas, length);
        else if (part == "narrowfloor") {
            const double t1 = ends[0], t2 = ends[1], step = 4 * (t2 - t1) / length;
            for (double t = t1 - step;;) {
                const std::string tt = services::numtotext(t);
                benchmark::DoNotOptimize(expressions::evaluate(cosT, "0", tt, 0));
                benchmark::DoNotOptimize(expressions::evaluate(sinT, "0", tt, 0));
                t += step;
                if (t > t2 + step) break;
            }
        } else if (part == "record") {
            f.isoclinequeue.clear();
            f.isoclinequeue.push_back({480, 64, 64, 16777207});
            rform.isoclinecolours(false);
        } else if (part == "recordfloor") {
            const int corners[4][2] = {{0, 0}, {31, 0}, {0, 31}, {31, 31}};
            for (int q = 0; q < 4; ++q)
                for (const auto& c : corners) {
                    const double px = 480 + (q >= 2 ? 32 : 0) + c[0], py = 64 + (q % 2 ? 32 : 0) + c[1];
                    const double x = f.xmin + (f.xmax - f.xmin) * px / f.graphwidth;
                    const double y = f.ymin + (f.ymax - f.ymin) * (399 - py) / 400;
                    benchmark::DoNotOptimize(
                        expressions::evaluate(f.slopeformula, services::numtotext(x), services::numtotext(y), 0));
                }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    services::filltrigtables();
    services::messages.showbusyhook = [](bool) {};
    services::messages.showmessagehook = [](int, const std::string&, const std::string&) { return false; };
    if (argc >= 2 && std::string(argv[1]) == "colouring") return colouringreport();
    // "<part> N" runs one part alone N times, for counting instructions under callgrind, which
    // a busy machine does not disturb: circlefloor, circle, narrowfloor, narrow, recordfloor,
    // record, fieldfloor, field.
    if (argc >= 3 && std::string(argv[1]) != "fieldfloor" && std::string(argv[1]) != "field")
        return alone(argv[1], std::atoi(argv[2]));
    if (argc >= 3 && (std::string(argv[1]) == "fieldfloor" || std::string(argv[1]) == "field")) {
        graphers::richtform form;
        fieldboxes(form, "X*Y");
        const std::string xt = expressions::normalizeformula("X*T");
        for (int k = 0; k < std::atoi(argv[2]); ++k) {
            if (std::string(argv[1]) == "field") {
                form.drawslopefield();
                continue;
            }
            for (double y = -5; y <= 6; y += 1.0 / 3) {
                const std::string ty = services::numtotext(y);
                for (double x = -5; x <= 6; x += 1.0 / 3)
                    benchmark::DoNotOptimize(expressions::evaluate(xt, services::numtotext(x), ty, 0));
            }
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
