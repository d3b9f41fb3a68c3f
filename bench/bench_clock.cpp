// The analog clock's work per second against a plain memory copy of one 1920 x 1080 frame,
// and the time MIDI output takes to open with the synthesizer inside the program.
// Figures are meant as ratios: BM_clocktick and BM_clockface next to BM_copy_frame.
#include <chrono>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "ebookclock/analogclock.h"
#include "ebookclock/midimodule.h"
#include "platform/midi.h"
#include "services/globals.h"
#include "services/timesource.h"

namespace {

constexpr int screenw = 1920, screenh = 1080;
QDateTime benchnow;

// A clock opened at 10:08:30 with its face drawn.
ebookclock::analogclock& openclock() {
    static ebookclock::analogclock* clock = nullptr;
    if (clock) return *clock;
    services::measures.screenpixelsx = screenw;
    services::measures.screenpixelsy = screenh;
    services::filltrigtables();
    services::config.bellplan = "08:30 10:15 12:00 13:45";
    services::config.schoolname = "Het Lyceum aan de Vliet";
    benchnow = QDateTime(QDate(2024, 3, 5), QTime(10, 8, 30));
    services::timesource = [] { return benchnow; };
    clock = new ebookclock::analogclock;
    clock->ensureloaded();
    clock->clocktick();
    return *clock;
}

void BM_copy_frame(benchmark::State& state) {
    std::vector<std::uint32_t> a(size_t(screenw) * screenh, 0x123456), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}

// One working tick a second later: the hands placed, and the rectangles it repaints composed
// (the kept face with the hands over it) and brought into a screen frame, as the window's
// paint does.
void BM_clocktick(benchmark::State& state) {
    ebookclock::analogclock& clock = openclock();
    QImage frame(screenw, screenh, QImage::Format_RGB32);
    long long pixels = 0, ticks = 0;
    for (auto _ : state) {
        benchnow = benchnow.addSecs(1);
        clock.clocktick();
        QPainter p(&frame);
        for (const QRect& r : clock.lastrepaint) {
            p.drawImage(r.topLeft(), clock.Klok->composed(r).image());
            pixels += (long long)r.width() * r.height();
        }
        ++ticks;
        benchmark::ClobberMemory();
    }
    state.counters["repainted_share"] = ticks ? double(pixels) / ticks / (double(screenw) * screenh) : 0;
}

void BM_clocktickalone(benchmark::State& state) {
    ebookclock::analogclock& clock = openclock();
    for (auto _ : state) {
        benchnow = benchnow.addSecs(1);
        clock.clocktick();
        benchmark::ClobberMemory();
    }
    state.counters["rects"] = clock.lastrepaint.rectCount();
}

// The whole face drawn anew (at opening, after a click, after midnight).
void BM_clockface(benchmark::State& state) {
    ebookclock::analogclock& clock = openclock();
    for (auto _ : state) {
        clock.drawface(benchnow);
        benchmark::ClobberMemory();
    }
}

// MIDI output opened with the synthesizer inside the program (no audio driver here: the
// samples are only rendered on request). The first open makes the synthesizer and loads its
// soundfont; later ones find it made.
void BM_midiopen_first(benchmark::State& state) {
    platform::midisynthrendering = true;
    platform::midiusealsa = false;
    for (auto _ : state) {
        ebookclock::midiopen();
        state.PauseTiming();
        if (!ebookclock::midistate.midihandle) state.SkipWithError("the synthesizer did not open");
        ebookclock::midiclose();
        state.ResumeTiming();
    }
}

void BM_midiopen_later(benchmark::State& state) {
    for (auto _ : state) {
        ebookclock::midiopen();
        state.PauseTiming();
        ebookclock::midiclose();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_copy_frame);
BENCHMARK(BM_clocktick);
BENCHMARK(BM_clockface);
BENCHMARK(BM_clocktickalone);
BENCHMARK(BM_midiopen_first)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_midiopen_later)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
