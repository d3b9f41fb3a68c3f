// Picture files loaded by the selection box's image command, beside the image library's own
// work, so the figures compare as ratios to a floor:
//   BM_loadintobox_24mp   the command loading a 24-megapixel JPEG (6000 x 4000) into a drawn box
//                         of 800 x 600 on a 1920 x 1080 board, keeping its proportions,
//   BM_decode_and_scale   beside Qt's decode of the same file plus one smooth scale to the
//                         800 x 533 the picture is shown at;
//   BM_loadatownsize_24mp the command placing the same picture at its own size (a tapped box),
//   BM_decode             beside Qt's decode of the file alone.
// The same pair for a 12-megapixel JPEG (4000 x 3000) with the suffix _12mp.
// A grey page as a scanner makes it (an A4 page at 600 dots an inch, 4960 x 7016), read at its
// own size and brought to 32 bits a pixel as the e-book viewer shows it:
//   BM_greypage_rgb32     converted on the reading thread alone (platform::rgb32),
//   BM_greypage_toolkit   beside the toolkit's conversion, which spreads over a thread per core.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <cstring>
#include <filesystem>
#include <random>
#include <unistd.h>

#include "board/bitmaps.h"
#include "board/floating.h"
#include "board/papers.h"
#include "board/pool.h"
#include "board/selection.h"
#include "board/undo.h"
#include "boardfiles/imagecommand.h"
#include "platform/pictures.h"
#include "services/globals.h"
#include "services/lifecycle.h"

namespace {

const std::filesystem::path folder =
    std::filesystem::temp_directory_path() / ("vimrano-bench-pictures-" + std::to_string(::getpid()));

// A photograph-like JPEG: smooth colour fields with some detail, so the decoder has real work.
std::string photo(int w, int h) {
    const std::filesystem::path file = folder / ("photo" + std::to_string(w) + ".jpg");
    if (!std::filesystem::exists(file)) {
        std::filesystem::create_directories(folder);
        QImage image(w, h, QImage::Format_RGB32);
        std::mt19937 random(7);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] = qRgb((x * 255 / w + int(random() % 24)) & 0xFF, (y * 255 / h + int(random() % 24)) & 0xFF,
                              ((x + y) / 16 + int(random() % 24)) & 0xFF);
        }
        image.save(QString::fromStdString(file.string()), "JPG", 90);
    }
    return file.string();
}

void readyboard() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    services::measures.boardwidth = 1920;
    services::measures.boardheight = 1080;
    board::papers.boardunit = 800;
    board::bitmaps.windowwidth = 1920;
    board::bitmaps.windowheight = 1080;
    board::sizeboard();
    board::makeundobase();
    board::newboard();
    board::defaultselectionoptions();
    board::sel.selboxpicture.visible = true;
    board::sel.keepaspect = true;
    services::messages.showmessagehook = [](int, const std::string&, const std::string&) { return false; };
}

void loadintobox(benchmark::State& state, int w, int h, int boxw, int boxh) {
    readyboard();
    const std::string file = photo(w, h);
    for (auto _ : state) {
        board::setselbox(100, 100, boxw, boxh, true);
        boardfiles::loadimagefile(file);
        if (!board::sel.floating) state.SkipWithError("the picture did not load");
        state.PauseTiming();
        board::sel.floating = false;
        board::freeselection();
        state.ResumeTiming();
    }
}

void decodeandscale(benchmark::State& state, int w, int h, int boxw) {
    const QString file = QString::fromStdString(photo(w, h));
    for (auto _ : state) {
        QImageReader reader(file);
        QImageReader::setAllocationLimit(1024);
        const QImage picture = reader.read();
        if (boxw > 0) {
            const QImage shown = picture.scaled(boxw, boxw * h / w, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            benchmark::DoNotOptimize(shown.constBits());
        } else {
            benchmark::DoNotOptimize(picture.constBits());
        }
    }
}

// A grey page of text-like rows.
std::string greypage(int w, int h) {
    const std::filesystem::path file = folder / ("grey" + std::to_string(w) + ".jpg");
    if (!std::filesystem::exists(file)) {
        std::filesystem::create_directories(folder);
        QImage image(w, h, QImage::Format_Grayscale8);
        image.fill(235);
        std::mt19937 random(7);
        for (int y = 200; y + 40 < h; y += 90)
            for (int x = 300; x + 60 < w - 300; x += 70)
                for (int r = y; r < y + 40; ++r)
                    std::memset(image.scanLine(r) + x, int(random() % 60), std::size_t(20 + random() % 40));
        image.save(QString::fromStdString(file.string()), "JPG", 85);
    }
    return file.string();
}

void greypagetorgb32(benchmark::State& state, bool own) {
    const std::string file = greypage(4960, 7016);
    for (auto _ : state) {
        platform::picturefile picture = platform::readpicture(file);
        if (!picture.ok() || picture.image.format() != QImage::Format_Grayscale8) {
            state.SkipWithError("the page is not read as a grey picture");
            break;
        }
        const QImage shown = own ? platform::rgb32(std::move(picture.image))
                                 : std::move(picture.image).convertToFormat(QImage::Format_RGB32);
        benchmark::DoNotOptimize(shown.constBits());
    }
}

void BM_greypage_rgb32(benchmark::State& state) { greypagetorgb32(state, true); }
void BM_greypage_toolkit(benchmark::State& state) { greypagetorgb32(state, false); }

void BM_loadintobox_24mp(benchmark::State& state) { loadintobox(state, 6000, 4000, 800, 600); }
void BM_decode_and_scale_24mp(benchmark::State& state) { decodeandscale(state, 6000, 4000, 800); }
void BM_loadatownsize_24mp(benchmark::State& state) { loadintobox(state, 6000, 4000, 2, 2); }
void BM_decode_24mp(benchmark::State& state) { decodeandscale(state, 6000, 4000, 0); }
void BM_loadintobox_12mp(benchmark::State& state) { loadintobox(state, 4000, 3000, 800, 600); }
void BM_decode_and_scale_12mp(benchmark::State& state) { decodeandscale(state, 4000, 3000, 800); }
void BM_loadatownsize_12mp(benchmark::State& state) { loadintobox(state, 4000, 3000, 2, 2); }
void BM_decode_12mp(benchmark::State& state) { decodeandscale(state, 4000, 3000, 0); }

} // namespace

BENCHMARK(BM_loadintobox_24mp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_and_scale_24mp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_loadatownsize_24mp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_24mp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_loadintobox_12mp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_and_scale_12mp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_loadatownsize_12mp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_12mp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_greypage_rgb32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_greypage_toolkit)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
