// The 3D figure composer's drawing against two floors of the same run: one 60 Hz frame
// (16.7 ms) and a plain memory copy of the window's pixels (571 x 557 x 4 bytes).
// BM_dragstep: one drag step (two angle sliders, each a full rebuild and paint) and the
// repaint of the picture, for the 20-sided prism. BM_cachedredraw: an enlargement step.
// BM_thumbnails: the 36 catalogue thumbnails.
#include <cstring>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "figures3d/catalogue.h"
#include "figures3d/painting.h"
#include "figures3d/sliders.h"

namespace {

using namespace figures3d;

// Figure 32 in a draw mode at a line thickness, perspective 255/64, slider 13 at `enlarge`.
void prepare(int mode, int thickness, int enlarge) {
    buildcatalogue();
    figure3d = {};
    figure3d.figindex = 32;
    figure3d.newfigure = true;
    figure3d.drawmode = mode;
    figure3d.linethickness = thickness;
    figure3d.lightcolor = 13813960;
    platform::Surface scratch(379, 371);
    drawfigure3d(scratch, -1, -1);
    sliderparameter(figure3d, 6, 255);
    sliderparameter(figure3d, 13, enlarge);
}

void BM_copy_window(benchmark::State& state) {
    std::vector<std::uint32_t> a(571u * 557u, 0x123456), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}

void BM_dragstep(benchmark::State& state) {
    prepare(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    platform::Surface figuur(379, 371);
    QImage screen(379, 371, QImage::Format_RGB32);
    int v7 = 100, v8 = 100;
    for (auto _ : state) {
        v7 = (v7 + 1) % 256;
        v8 = (v8 + 1) % 256;
        sliderparameter(figure3d, 7, v7);
        drawfigure3d(figuur, -1, -1);
        sliderparameter(figure3d, 8, v8);
        drawfigure3d(figuur, -1, -1);
        QPainter p(&screen);
        p.drawImage(0, 0, figuur.image());
    }
}

void BM_cachedredraw(benchmark::State& state) {
    prepare(4, 10, 128);
    platform::Surface figuur(379, 371);
    int v = 128;
    for (auto _ : state) {
        v = v == 128 ? 129 : 128;
        sliderparameter(figure3d, 13, v);
        drawfigure3d(figuur, -1, -1);
    }
}

void BM_thumbnails(benchmark::State& state) {
    buildcatalogue();
    std::vector<platform::Surface> shadow(36, platform::Surface(36, 36));
    for (auto _ : state)
        for (int i = 0; i < 36; ++i) {
            figure3d = {};
            figure3d.figindex = i;
            figure3d.newfigure = true;
            figure3d.drawmode = 3;
            figure3d.lightcolor = 7483449;
            figure3d.decorations = false;
            drawfigure3d(shadow[std::size_t(i)], -1, -1);
        }
}

} // namespace

BENCHMARK(BM_copy_window)->Unit(benchmark::kMillisecond);
// mode, line thickness, slider 13
BENCHMARK(BM_dragstep)
    ->Args({4, 10, 255})
    ->Args({4, 10, 128})
    ->Args({2, 1, 255})
    ->Args({2, 1, 128})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cachedredraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thumbnails)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
