// The board's pixel work against a plain memory copy of the same pixels.
// Figures are meant as ratios: BM_copy/N next to the operation on N pixels.
#include <cstring>
#include <vector>

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include "board/bitmaps.h"
#include "board/pool.h"
#include "board/undo.h"
#include "platform/blits.h"
#include "services/globals.h"

namespace {

constexpr int boardw = 1920, boardh = 1080;

void setupboard() {
    static bool done = false;
    if (done) return;
    done = true;
    services::measures.boardwidth = boardw;
    services::measures.boardheight = boardh;
    services::pen.penwidth = 3;
    board::sizeboard();
    board::makeundobase();
    board::newboard();
    for (int y = 0; y < boardh; y += 7) board::bitmaps.zonderruitjes.line(0, y, boardw, y + 300, 0xFF);
    board::composeall();
}

// A plain memory copy of a w x h block between two board-sized bitmaps, row by row.
void copyblock(benchmark::State& state, int w, int h) {
    std::vector<std::uint32_t> a(size_t(boardw) * boardh, 0x123456), b(a.size());
    for (auto _ : state) {
        for (int y = 0; y < h; ++y) std::memcpy(&b[size_t(y) * boardw], &a[size_t(y) * boardw], size_t(w) * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}

void BM_copy_20x20(benchmark::State& s) { copyblock(s, 20, 20); }
void BM_copy_400x300(benchmark::State& s) { copyblock(s, 400, 300); }
void BM_copy_board(benchmark::State& s) { copyblock(s, boardw, boardh); }

// Recomposing the dirty rectangle of one pen segment.
void BM_compose_20x20(benchmark::State& state) {
    setupboard();
    int i = 0;
    for (auto _ : state) {
        board::compose(600 + (i++ % 50), 400, 20, 20);
        benchmark::ClobberMemory();
    }
}

// Everything one pen segment costs on the board: the undo record, the segment painted into
// the ink layer and the visible board, and the recomposition of its rectangle.
void BM_pensegment(benchmark::State& state) {
    setupboard();
    board::bitmaps.zonderruitjes.drawwidth = board::bitmaps.papier.drawwidth = 3;
    board::undo.undotaken = false;
    board::oepspoint(500, 500); // the change's snapshot is taken once, before the loop
    int i = 0;
    for (auto _ : state) {
        const int x = 500 + (i % 200), y = 500 + (i % 100);
        ++i;
        board::oepspoint(x + 12, y + 9);
        board::bitmaps.zonderruitjes.line(x, y, x + 12, y + 9, 0xFF0000);
        board::bitmaps.papier.line(x, y, x + 12, y + 9, 0xFF0000);
        board::compose(x - 4, y - 4, 21, 18);
        benchmark::ClobberMemory();
    }
    board::undo.undotaken = false;
}

// The undo snapshot of a 400 x 300 change.
void BM_undosnapshot_400x300(benchmark::State& state) {
    setupboard();
    // A store in use: the memory load is read before and after the push.
    board::clearundo();
    for (int i = 0; i < 10; ++i) board::pushundo(board::undo.oepsdc, 0, 0, 20, 20, 0);
    int tiny = 0;
    board::dcpoolop(board::poolnew, tiny, 1, 1);
    for (auto _ : state) {
        board::pushundo(board::undo.oepsdc, 700, 300, 400, 300, 0);
        state.PauseTiming();
        board::popundo(tiny); // lies outside the 1 x 1 target: only dropped
        state.ResumeTiming();
    }
    board::dcpoolop(board::poolfree, tiny);
    board::clearundo();
}

// A 400 x 300 tool picture laid over the board with white left out.
void BM_transparentblit_400x300(benchmark::State& state) {
    setupboard();
    platform::Surface picture(400, 300, platform::white);
    for (int y = 0; y < 300; y += 3) picture.line(0, y, 400, 300 - y, 0x00FF00);
    for (auto _ : state) {
        platform::transparentblit(board::bitmaps.papier, 300, 200, 400, 300, picture, 0, 0, platform::white);
        benchmark::ClobberMemory();
    }
}

// The whole board composed anew, as after a change of paper.
void BM_compose_board(benchmark::State& state) {
    setupboard();
    for (auto _ : state) {
        board::composeall();
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_copy_20x20);
BENCHMARK(BM_compose_20x20);
BENCHMARK(BM_pensegment);
BENCHMARK(BM_copy_400x300);
BENCHMARK(BM_undosnapshot_400x300);
BENCHMARK(BM_transparentblit_400x300);
BENCHMARK(BM_copy_board);
BENCHMARK(BM_compose_board);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
