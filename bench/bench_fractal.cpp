// The fractal engine's escape loop against the same loop written as plain C++, and whole
// drawings on one thread and on every core. Figures are meant as ratios:
//   BM_escape_engine/p next to BM_escape_floor/p (p = 2 and 2.5: the floor then takes std::pow,
//   atan, cos and sin as the polar rule does); targets 1.25 and 1.1.
//   BM_drawing/picture/workers/target: the window's thread alone (workers 0) against the window's
//   own choice (a worker for each usable processor but one, plus the window's thread); target 5
//   times faster. Target 0 paints into a plain pixel array, 1 into a picture surface as the
//   window paints.
//   BM_drawing/picture/0/0 next to BM_drawing_floor/picture/0, the same picture as a plain
//   per-pixel loop; target within 3 times (BM_drawing_floor/picture/1: the escape loop alone).
//   BM_painting: the window's thread painting a drawing whose results are all there, the part
//   that stays on one thread.
//   BM_lateness: the largest lateness of a 10 ms window timer while the heavy picture is drawn
//   in the fractal window (counter "late_ms"), target under 150 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <ctime>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "calculators/fractalengine.h"
#include "calculators/mandelform.h"
#include "platform/surface.h"
#include "services/globals.h"
#include "services/settings.h"

namespace {

constexpr int rowpoints = 4096;
constexpr double rowy = 0.105, rowfrom = -0.75, rowto = -0.74;
constexpr int heavyiter = 999;

double rowx(int i) { return rowfrom + (rowto - rowfrom) * i / rowpoints; }

void BM_escape_engine(benchmark::State& state) {
    calculators::fractalsettings s;
    s.iter = heavyiter;
    s.power = state.range(0) == 2 ? 2.0 : 2.5;
    const calculators::fractalpalette pal = calculators::buildpalette(s.scheme, s.iter, [] { return 0.5; });
    const calculators::fractallevels neutral;
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < rowpoints; ++i) sum += calculators::pointcolour(s, pal, rowx(i), rowy, neutral, false);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * rowpoints);
}
BENCHMARK(BM_escape_engine)->Arg(2)->Arg(25)->Unit(benchmark::kMillisecond);

// The same escape loop as plain compiled C++.
int floorescape(double cr, double ci, bool polar) {
    double zr = 0, zi = 0, s = 0;
    int n = 0;
    do {
        if (polar) {
            const double r = std::pow(zr * zr + zi * zi, 1.25);
            double t = zr == 0 ? (zi < 0 ? -1.5707963267949 : 1.5707963267949) : std::atan(zi / zr);
            if (zr < 0) t += zi >= 0 ? 3.14159265358979 : -3.14159265358979;
            zr = r * std::cos(2.5 * t);
            zi = r * std::sin(2.5 * t);
        } else {
            const double t = zr * zr - zi * zi;
            zi = 2 * zr * zi;
            zr = t;
        }
        zr += cr;
        zi += ci;
        ++n;
        s = zr * zr + zi * zi;
    } while (s < 1000 && n < heavyiter);
    return n;
}

void BM_escape_floor(benchmark::State& state) {
    const bool polar = state.range(0) != 2;
    long long steps = 0;
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < rowpoints; ++i) sum += floorescape(rowx(i), rowy, polar);
        benchmark::DoNotOptimize(sum);
        steps += sum;
    }
    state.SetItemsProcessed(state.iterations() * rowpoints);
    state.counters["iterations_per_point"] = double(steps) / double(state.iterations() * rowpoints);
}
BENCHMARK(BM_escape_floor)->Arg(2)->Arg(25)->Unit(benchmark::kMillisecond);

double processcpums() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

double threadcpums(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The processor time of each worker thread so far.
std::vector<double> workercpums(const calculators::fractalengine& e) {
    std::vector<double> out;
    for (auto h : e.workerthreads()) {
        clockid_t id{};
        out.push_back(pthread_getcpuclockid(h, &id) == 0 ? threadcpums(id) : 0.0);
    }
    return out;
}

calculators::fractalsettings picture(int which) {
    calculators::fractalsettings s;
    if (which == 1) {
        s.fromx = -0.75;
        s.tox = -0.74;
        s.fromy = 0.10;
        s.toy = 0.11;
        s.iter = heavyiter;
        s.power = 2.5;
    }
    return s;
}

// Whole drawings of one picture on one engine, as the window keeps its engine from one drawing
// to the next, painted into a plain pixel array or (onsurface) into a picture surface the way
// the fractal window paints, a filled box per rectangle.
struct drawings {
    calculators::fractalengine e;
    std::vector<int> pixels = std::vector<int>(489 * 489);
    platform::Surface surface{489, 489};
    bool onsurface = false;
    drawings(int picturenumber, int workers, bool surfacetarget = false) : e(workers), onsurface(surfacetarget) {
        e.W = 489;
        e.settings = picture(picturenumber);
        e.clock = [] { return 0LL; };
    }
    // One drawing to its end; the number of slices.
    int draw() {
        auto plain = [&](int x1, int y1, int x2, int y2, int c) {
            for (int y = std::max(0, y1); y <= std::min(488, y2); ++y)
                for (int x = std::max(0, x1); x <= std::min(488, x2); ++x)
                    pixels[static_cast<std::size_t>(y) * 489 + x] = c;
        };
        const std::function<void(int, int, int, int, int)> paint = plain;
        e.startdrawing();
        // Between slices the window's thread waits for its 1 ms timer.
        int slices = 1;
        auto slice = [&] { return onsurface ? calculators::paintslice(e, surface) : e.workslice(paint); };
        while (!slice().finished) {
            ++slices;
            if (e.workercount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        benchmark::DoNotOptimize(pixels.data());
        return slices;
    }
};

// One whole drawing: range(0) the picture (0 default, 1 heavy), range(1) the worker threads,
// range(2) 1 paints into the window's kind of surface. The engine is kept from one drawing to
// the next, as the window keeps it, after one drawing that is not counted (the first drawing of
// a process also pays for fresh memory); the drawings are a few milliseconds apart.
void BM_drawing(benchmark::State& state) {
    drawings d(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) == 1);
    calculators::fractalengine& e = d.e;
    auto draw = [&] { return d.draw(); };
    draw();
    double cpu = 0, window = 0;
    const std::vector<double> workersbefore = workercpums(e);
    for (auto _ : state) {
        // The window's drawings are started by the teacher, so its workers have gone to sleep
        // when one starts: waking them is part of a drawing's time.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        state.ResumeTiming();
        const double cpubefore = processcpums(), windowbefore = threadcpums(CLOCK_THREAD_CPUTIME_ID);
        state.counters["slices"] = draw();
        window += threadcpums(CLOCK_THREAD_CPUTIME_ID) - windowbefore;
        cpu += processcpums() - cpubefore;
        state.counters["rectangles"] = double(e.painted());
    }
    const double n = double(state.iterations());
    // The processor time of all threads together: the same work on one core or on many.
    state.counters["cpu_ms_all_threads"] = cpu / n;
    // The window's thread alone (painting, the queue, waiting for results): the part that does
    // not spread over the workers.
    state.counters["window_cpu_ms"] = window / n;
    // The balance of the work: each worker's processor time, the busiest against the mean.
    const std::vector<double> workersafter = workercpums(e);
    if (!workersafter.empty()) {
        double most = 0, sum = 0;
        for (std::size_t w = 0; w < workersafter.size(); ++w) {
            const double busy = (workersafter[w] - workersbefore[w]) / n;
            most = std::max(most, busy);
            sum += busy;
        }
        const double mean = sum / double(workersafter.size());
        state.counters["worker_cpu_ms_mean"] = mean;
        state.counters["worker_busiest_over_mean"] = mean > 0 ? most / mean : 0;
    }
}
// As many workers as the window starts.
const int windowworkers = std::max(0, QThread::idealThreadCount() - 1);
BENCHMARK(BM_drawing)
    ->Args({0, 0, 0})
    ->Args({0, windowworkers, 0})
    ->Args({0, 0, 1})
    ->Args({0, windowworkers, 1})
    ->Args({1, 0, 0})
    ->Args({1, windowworkers, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

// The floor of a drawing: the same picture as a plain per-pixel loop, every pixel's colour worked
// out on its own (escape loop, smooth fraction between palette entries, the drawing's level
// stretch, rounding), with the same size, iterations and power. range(1) 1 takes only the
// escape loop's count per pixel, no colour.
void BM_drawing_floor(benchmark::State& state) {
    const calculators::fractalsettings s = picture(static_cast<int>(state.range(0)));
    const bool colour = state.range(1) == 0;
    calculators::fractalengine e(0);
    e.W = 489;
    e.settings = s;
    e.clock = [] { return 0LL; };
    e.startdrawing(); // for the palette and the levels
    const std::vector<int> palette = e.palette().colours;
    const calculators::fractallevels lv = e.levels();
    const bool polar = s.power != 2;
    const int iter = s.iter;
    const double dx = (s.tox - s.fromx) / 489, dy = (s.toy - s.fromy) / 489;
    std::vector<int> pixels(489 * 489);
    for (auto _ : state) {
        for (int py = 0; py < 489; ++py) {
            for (int px = 0; px < 489; ++px) {
                const double cr = s.fromx + dx * px, ci = s.fromy + dy * py;
                double zr = 0, zi = 0, sq = 0;
                int n = 0;
                do {
                    if (polar) {
                        const double r = std::pow(zr * zr + zi * zi, s.power / 2);
                        double t = zr == 0 ? (zi < 0 ? -1.5707963267949 : 1.5707963267949) : std::atan(zi / zr);
                        if (zr < 0) t += zi >= 0 ? 3.14159265358979 : -3.14159265358979;
                        zr = r * std::cos(s.power * t);
                        zi = r * std::sin(s.power * t);
                    } else {
                        const double t = zr * zr - zi * zi;
                        zi = 2 * zr * zi;
                        zr = t;
                    }
                    zr += cr;
                    zi += ci;
                    ++n;
                    sq = zr * zr + zi * zi;
                } while (sq < 1000 && n < iter);
                int out = n;
                if (colour) {
                    out = 0;
                    if (n < iter) {
                        const double f = std::log((sq + 1000) / sq) / 0.693147180559945;
                        const int a = palette[static_cast<std::size_t>(n)],
                                  b = palette[static_cast<std::size_t>(n) + 1];
                        for (int c = 0; c < 3; ++c) {
                            const double ch = (1 - f) * ((a >> (8 * c)) & 255) + f * ((b >> (8 * c)) & 255);
                            const double st =
                                std::max(0.0, std::min((ch - lv.base[static_cast<std::size_t>(c)]) *
                                                           static_cast<double>(lv.factor[static_cast<std::size_t>(c)]),
                                                       255.0));
                            out += static_cast<int>(std::nearbyint(st)) << (8 * c);
                        }
                    }
                }
                pixels[static_cast<std::size_t>(py) * 489 + px] = out;
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_drawing_floor)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The window's thread painting a whole drawing of the default picture as the window paints it,
// every result already there (the workers were given time to finish first): the part of a
// drawing on many threads that stays on one.
void BM_painting(benchmark::State& state) {
    drawings d(0, windowworkers, true);
    d.draw();
    for (auto _ : state) {
        state.PauseTiming();
        d.e.startdrawing();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state.ResumeTiming();
        while (!calculators::paintslice(d.e, d.surface).finished) {}
    }
}
BENCHMARK(BM_painting)->Unit(benchmark::kMillisecond)->Iterations(40);

// The heavy picture in the window, with a 10 ms timer that records how late it fires.
void BM_lateness(benchmark::State& state) {
    services::settings.settingsstore = "\t";
    services::settings.settingsloaded = true;
    services::filltrigtables();
    for (auto _ : state) {
        calculators::mandelform w;
        w.show();
        QApplication::processEvents();
        const char* heavy[8] = {"999", "0", "0", "-0.75", "0.10", "-0.74", "0.11", "2.5"};
        for (int i = 0; i < 8; ++i) w.inputs[static_cast<std::size_t>(i)]->setText(heavy[i]);
        QElapsedTimer clock;
        qint64 last = 0, worst = 0;
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            worst = std::max(worst, now - last - 10);
            last = now;
        });
        w.requestdrawing();
        clock.start();
        probe.start();
        while (w.engine.drawing()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        probe.stop();
        state.counters["late_ms"] = double(worst);
        w.hide();
    }
}
BENCHMARK(BM_lateness)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // "bench_fractal draws COUNT WORKERS [PICTURE [surface]]": that many drawings of the picture
    // one after the other and nothing else, for timing the whole process from outside (the 1
    // against the 8 thread figure with /usr/bin/time or a like tool); "surface" paints as the
    // window does.
    if (argc >= 4 && std::string(argv[1]) == "draws") {
        drawings d(argc >= 5 ? std::atoi(argv[4]) : 0, std::atoi(argv[3]),
                   argc >= 6 && std::string(argv[5]) == "surface");
        for (int i = std::atoi(argv[2]); i > 0; --i) d.draw();
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
