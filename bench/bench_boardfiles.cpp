// Board files beside the library work they rest on, so the figures compare as ratios:
// saving the ink layer vs the image library's PNG encoding into memory; a gallery page with
// its thumbnails vs their 25 decodes, and without them vs 25 times (decode the board, scale it
// smoothly, encode the thumbnail); a page of large boards filled side by side vs the same steps
// one slot after another; the upload's hexadecimal text vs QByteArray::toHex.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "board/bitmaps.h"
#include "boardfiles/boardnames.h"
#include "boardfiles/gallery.h"
#include "boardfiles/imagefiles.h"
#include "boardfiles/serverexchange.h"
#include "platform/blits.h"
#include "services/globals.h"
#include "services/langtext.h"

namespace {

// The benchmarks share this folder: main makes it before they run and removes it after the last
// one, so a picture made once is found again by later calls.
const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vimrano-bench-boardfiles";

// An ink layer as a lesson leaves it: white with strokes of a few colours.
platform::Surface inklayer() {
    platform::Surface s(1920, 1080);
    // The fixed seed gives the same strokes at each call, so saveink and encodeink compress the
    // same picture. The factor 0 to 3 below yields the colour values 0, 0x3F0000, 0x7E0000 and
    // 0xBD0000.
    std::mt19937 random(3);
    s.drawwidth = 3;
    for (int k = 0; k < 300; ++k)
        s.line(random() % 1920, random() % 1080, random() % 1920, random() % 1080, int(random() % 4) * 0x3F0000);
    return s;
}

void saveink(benchmark::State& state) {
    const platform::Surface ink = inklayer();
    const std::string path = (folder / "ink.png").string();
    for (auto _ : state) benchmark::DoNotOptimize(boardfiles::saveimage(ink, path, 85));
}

void encodeink(benchmark::State& state) {
    const platform::Surface ink = inklayer();
    for (auto _ : state) {
        // Made anew in each round, so an encoding starts with an empty array and its growth is
        // part of the time, as it would be for a single save.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ink.image().save(&buffer, "PNG");
        benchmark::DoNotOptimize(bytes.data());
    }
}

// Sets the boards folder again at each call, because filllargeslots points it elsewhere and the
// stems of the slots must lead to the small boards here.
void fillslots() {
    services::folders.boardsfolder = (folder / "boards").string() + "/";
    const platform::Surface ink = inklayer();
    for (int slot = 0; slot < 25; ++slot) boardfiles::saveimage(ink, boardfiles::boardstem(slot) + ".png", 85);
}

// A slot that has no thumbnail yet is no error: remove then just returns false.
void dropthumbs() {
    for (int slot = 0; slot < 25; ++slot) std::filesystem::remove(boardfiles::boardstem(slot) + ".tmb.png");
}

void pagewiththumbs(benchmark::State& state) {
    fillslots();
    boardfiles::saveloadform& g = boardfiles::galleryslot.get();
    g.ensureloaded(); // builds the thumbnails once
    for (auto _ : state) g.showboardpage();
}

// One round decodes the 25 thumbnails of a page, so its time stands directly beside one round of
// pagewiththumbs.
void thumbdecodes(benchmark::State& state) {
    fillslots();
    boardfiles::galleryslot.get().ensureloaded();
    for (auto _ : state)
        for (int slot = 0; slot < 25; ++slot) {
            platform::Surface s;
            benchmark::DoNotOptimize(boardfiles::loadimage(s, boardfiles::boardstem(slot) + ".tmb.png"));
        }
}

void pagewithoutthumbs(benchmark::State& state) {
    fillslots();
    boardfiles::saveloadform& g = boardfiles::galleryslot.get();
    g.ensureloaded();
    for (auto _ : state) {
        // The thumbnails have to be gone at the start of each round, or the page would be filled
        // from those already there. Removing them happens with the clock stopped, so the figure
        // holds the page fill alone.
        state.PauseTiming();
        dropthumbs();
        state.ResumeTiming();
        g.showboardpage();
    }
}

// The same work in plain Qt, one slot after another; the encoded thumbnail stays in memory and no
// file is written.
void thumbbuilds(benchmark::State& state) {
    fillslots();
    for (auto _ : state)
        for (int slot = 0; slot < 25; ++slot) {
            QImage board(QString::fromStdString(boardfiles::boardstem(slot) + ".png"));
            // Of the 1920 columns the left 1620 are kept. 1620 x 1080 and 120 x 80 are both 3 to
            // 2, a reduction by 13.5 in each direction, so ignoring the aspect ratio distorts
            // nothing.
            const QImage thumb =
                board.copy(0, 0, 1620, 1080).scaled(120, 80, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            thumb.save(&buffer, "PNG");
            benchmark::DoNotOptimize(bytes.data());
        }
}

// A page of 25 boards of 6000 x 4000 without thumbnails (a light page with sparse dots, as the
// large boards of a lesson with photographs are made): the page fill as the gallery makes it
// (side by side on the machine's cores) against the same steps one slot after another, as the
// fill made them before.
void filllargeslots() {
    // A folder of its own keeps these boards from replacing the small ones. It is set before the
    // early return below, since the callers need it also when the files exist.
    services::folders.boardsfolder = (folder / "largeboards").string() + "/";
    const std::string first = boardfiles::boardstem(0) + ".png";
    // Slot 24 is written last, so its file being there means the other 24 are there too.
    if (std::filesystem::exists(boardfiles::boardstem(24) + ".png")) return;
    std::filesystem::create_directories(folder / "largeboards");
    QImage picture(6000, 4000, QImage::Format_RGB32);
    picture.fill(qRgb(250, 250, 240));
    // One dot in every seventh column, 858 in all, at row 13x modulo 4000: x = 7 gives row 91, and
    // x = 308 gives 4004, which wraps to row 4.
    for (int x = 0; x < 6000; x += 7) picture.setPixel(x, (x * 13) % 4000, qRgb(0, 0, 90));
    picture.save(QString::fromStdString(first), "PNG");
    // The picture of 24 million pixels is encoded once and its file copied 24 times, which spares
    // 24 slow encodings.
    for (int slot = 1; slot < 25; ++slot)
        std::filesystem::copy_file(first, boardfiles::boardstem(slot) + ".png",
                                   std::filesystem::copy_options::overwrite_existing);
}

void largepage(benchmark::State& state) {
    filllargeslots();
    boardfiles::saveloadform& g = boardfiles::galleryslot.get();
    g.ensureloaded();
    for (auto _ : state) {
        state.PauseTiming();
        dropthumbs();
        state.ResumeTiming();
        // Set in each round, as the gallery object is shared with the other benchmarks and both
        // rounds must fill the same page.
        g.pagebase = 0;
        g.showboardpage();
    }
}

// The loading, scaling and saving of each slot run here on the calling thread in turn; set beside
// largepage, the ratio shows what filling side by side gains.
void largepageoneslotafteranother(benchmark::State& state) {
    filllargeslots();
    for (auto _ : state) {
        state.PauseTiming();
        dropthumbs();
        state.ResumeTiming();
        for (int slot = 0; slot < 25; ++slot) {
            const std::string s = boardfiles::boardstem(slot);
            platform::Surface picture, thumb(boardfiles::thumbwidth, boardfiles::thumbheight);
            if (!boardfiles::loadimage(picture, s + ".png")) continue;
            // thumbsource sets both from the picture's size. They say how much of the picture,
            // counted from its top left corner, is scaled into the thumbnail.
            double sw = 0, sh = 0;
            boardfiles::thumbsource(picture.width(), picture.height(), sw, sh);
            platform::stretchblt(thumb, 0, 0, boardfiles::thumbwidth, boardfiles::thumbheight, picture, 0, 0, sw, sh,
                                 platform::stretchhalftone);
            // Written to disk, unlike in thumbbuilds, so the file writing counts here as well.
            boardfiles::saveimage(thumb, s + ".tmb.png", 85);
        }
    }
}

QByteArray filebytes() {
    // 307200 bytes, which become 614400 hexadecimal digits, two for each byte. The fixed seed
    // gives hextextours and hextextqt the same input.
    QByteArray bytes(300 * 1024, 0);
    std::mt19937 random(5);
    for (char& c : bytes) c = char(random());
    return bytes;
}

void hextextours(benchmark::State& state) {
    const QByteArray bytes = filebytes();
    for (auto _ : state) benchmark::DoNotOptimize(boardfiles::hextext(bytes).data());
}

void hextextqt(benchmark::State& state) {
    const QByteArray bytes = filebytes();
    for (auto _ : state) benchmark::DoNotOptimize(bytes.toHex().data());
}

// A board picture of 1024 x 768 as a lesson leaves it, in the format given.
std::string boardpicture(const char* format) {
    // The format serves as the file's extension too: "png" leads to board1024.png. The picture is
    // drawn only when that file is missing, so the reading and the decoding benchmark of a format
    // work on one file.
    const std::filesystem::path file = folder / (std::string("board1024.") + format);
    if (!std::filesystem::exists(file)) {
        std::filesystem::create_directories(folder);
        platform::Surface s(1024, 768);
        std::mt19937 random(9);
        s.drawwidth = 3;
        for (int k = 0; k < 200; ++k)
            s.line(random() % 1024, random() % 768, random() % 1024, random() % 768, int(random() % 4) * 0x3F0000);
        s.image().save(QString::fromStdString(file.string()), format);
    }
    return file.string();
}

void readboardpng(benchmark::State& state) {
    const std::string path = boardpicture("png");
    for (auto _ : state) {
        // A new surface in each round, so no round finds the memory of the one before it in place.
        platform::Surface s;
        benchmark::DoNotOptimize(boardfiles::loadimage(s, path));
    }
}

void decodeboardpng(benchmark::State& state) {
    const QString path = QString::fromStdString(boardpicture("png"));
    for (auto _ : state) {
        QImage image(path);
        // constBits gives the pixels without detaching the image, so no copy of them can slip into
        // the time.
        benchmark::DoNotOptimize(image.constBits());
    }
}

void readboardbmp(benchmark::State& state) {
    const std::string path = boardpicture("bmp");
    for (auto _ : state) {
        platform::Surface s;
        benchmark::DoNotOptimize(boardfiles::loadimage(s, path));
    }
}

void decodeboardbmp(benchmark::State& state) {
    const QString path = QString::fromStdString(boardpicture("bmp"));
    for (auto _ : state) {
        QImage image(path);
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

BENCHMARK(saveink)->Unit(benchmark::kMillisecond);
BENCHMARK(encodeink)->Unit(benchmark::kMillisecond);
BENCHMARK(pagewiththumbs)->Unit(benchmark::kMillisecond);
BENCHMARK(thumbdecodes)->Unit(benchmark::kMillisecond);
BENCHMARK(pagewithoutthumbs)->Unit(benchmark::kMillisecond);
BENCHMARK(thumbbuilds)->Unit(benchmark::kMillisecond);
// The rounds are fixed at two because each goes through 25 boards of 24 million pixels; otherwise
// the library would choose the number itself.
BENCHMARK(largepage)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(largepageoneslotafteranother)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(hextextours)->Unit(benchmark::kMicrosecond);
BENCHMARK(hextextqt)->Unit(benchmark::kMicrosecond);
BENCHMARK(readboardpng)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeboardpng)->Unit(benchmark::kMillisecond);
BENCHMARK(readboardbmp)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeboardbmp)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Only a default: a platform named in the environment is kept. It must be set before the
    // application object is made, which reads it.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::filesystem::create_directories(folder);
    services::folders.datafolder = folder.string();
    services::measures.twipsx = services::measures.twipsy = 15;
    services::measures.screenpixelsx = 1920;
    services::measures.screenpixelsy = 1080;
    // Each text is the same word, so an index below langtextcount finds an entry without a
    // language file being read.
    services::langtable.langlines.assign(services::langtextcount, "text");
    services::langtable.loadedlang = 1;
    // Takes the library's own options out of the arguments before the benchmarks are run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
