// The e-book viewer's page showing and the book packages, as ratios:
// BM_showpage_fitwidth next to BM_decode_and_scale (Qt's decode of the same 2480 x 3508 JPEG
// plus one smooth scale to 1920 wide), and BM_packbook and BM_unpackbook next to
// BM_copy_files (std::filesystem::copy_file of the same 20 files of 2 MB); the listing of a shelf
// of 300 books, BM_shelf_collectbooks, next to BM_shelf_readdir (every book folder read once
// through std::filesystem), and BM_shelf_viewershown, the viewer shown over that shelf.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "ebookclock/bookfiles.h"
#include "ebookclock/ebookviewer.h"
#include "services/globals.h"
#include "services/settings.h"

namespace fs = std::filesystem;

namespace {

fs::path root() {
    // Made at the first call and kept for the run. The process number in the name keeps two runs
    // at the same time out of each other's files, and main removes the folder at the end.
    static fs::path r = [] {
        fs::path p = fs::temp_directory_path() / ("vimrano-bench-ebook-" + std::to_string(::getpid()));
        fs::create_directories(p / "ebook");
        return p;
    }();
    return r;
}

std::string pagefile() {
    // The library may call a benchmark function several times while it looks for a fitting number
    // of rounds; the static keeps the large page from being drawn and encoded again each time.
    static std::string file = [] {
        const fs::path f = root() / "ebook" / "Large" / "page0001.jpg";
        fs::create_directories(f.parent_path());
        QImage image(2480, 3508, QImage::Format_RGB32);
        image.fill(QColor(230, 220, 200));
        QPainter p(&image);
        // Lines at 200, 260 and so on to 3380, 54 in all.
        for (int y = 200; y < 3400; y += 60) p.drawLine(150, y, 2330, y);
        p.end();
        image.save(QString::fromStdString(f.string()), "JPG", 90);
        return f.string();
    }();
    return file;
}

void BM_decode_and_scale(benchmark::State& state) {
    const QString file = QString::fromStdString(pagefile());
    for (auto _ : state) {
        // A new reader in each round, so the file is opened and decoded from its start every time.
        QImageReader reader(file);
        const QImage picture = reader.read();
        // Multiplied before dividing, since these are whole numbers: 1920 * 3508 / 2480 gives a
        // height of 2715, while 3508 / 2480 taken first would give 1.
        const QImage shown = picture.scaled(1920, 1920 * picture.height() / picture.width(), Qt::IgnoreAspectRatio,
                                            Qt::SmoothTransformation);
        benchmark::DoNotOptimize(shown.constBits());
    }
}

void BM_showpage_fitwidth(benchmark::State& state) {
    // Called for its effect: the book "Large", named as the last book below, has to be on disk
    // before the viewer is shown.
    pagefile();
    services::folders.ebookfolder = (root() / "ebook").string();
    services::measures.screenpixelsx = 1920;
    services::measures.screenpixelsy = 1080;
    services::putsetting("breed", 1);
    services::putsetting("lastbook", "Large");
    ebookclock::ebook viewer;
    viewer.show();
    QApplication::processEvents();
    // Taken after the viewer is shown and its waiting events are handled, so the stretches of the
    // opening are not counted.
    const int before = viewer.stretchcount;
    for (auto _ : state) viewer.showpage();
    // Wheel steps and panning only move the finished page.
    for (int i = 0; i < 20; ++i) viewer.bladmousemove(0, 0, -32768, -1);
    // Read after the wheel steps, so a stretch made by one of them would show: 100 shows with one
    // stretch each give 1, and 20 more from the steps would make it 1.2.
    state.counters["stretches_per_show"] = double(viewer.stretchcount - before) / double(state.iterations());
    viewer.closeviewer();
}

fs::path bookfolder() {
    static fs::path folder = [] {
        const fs::path f = root() / "ebook" / "Packed";
        fs::create_directories(f);
        std::mt19937 random(7);
        // 20 files of this size make 40 MB. Random bytes leave a compressor nothing to gain, much
        // as the data of real JPEG pages would; the files only bear the name of pictures.
        std::string bytes(2 * 1024 * 1024, '\0');
        for (int i = 1; i <= 20; ++i) {
            for (char& c : bytes) c = char(random());
            // Adding 10000 and dropping the first digit pads the number with zeros: 7 becomes
            // "10007", then "0007", so the file is page0007.jpg.
            std::ofstream(f / ("page" + std::to_string(10000 + i).substr(1) + ".jpg"), std::ios::binary) << bytes;
        }
        return f;
    }();
    return folder;
}

void BM_copy_files(benchmark::State& state) {
    const fs::path from = bookfolder(), to = root() / "copy";
    for (auto _ : state) {
        // The copy of the round before has to go first, as copy_file without options fails on a
        // file that exists.
        fs::remove_all(to);
        fs::create_directories(to);
        for (const auto& e : fs::directory_iterator(from)) fs::copy_file(e.path(), to / e.path().filename());
    }
    fs::remove_all(to);
}

void BM_packbook(benchmark::State& state) {
    bookfolder();
    services::folders.ebookfolder = (root() / "ebook").string();
    for (auto _ : state) benchmark::DoNotOptimize(ebookclock::packbook("Packed"));
}

void BM_unpackbook(benchmark::State& state) {
    bookfolder();
    services::folders.ebookfolder = (root() / "ebook").string();
    ebookclock::packbook("Packed");
    // The kept package lies outside the ebook folder, so it is not among the books and can restore
    // the package between rounds.
    const fs::path package = root() / "ebook" / "Packed.bok", keep = root() / "Packed.keep";
    // Overwriting is needed because the library may call this function more than once in a run.
    fs::copy_file(package, keep, fs::copy_options::overwrite_existing);
    // Under another name the book is unpacked into a folder "Other", which can be removed before
    // each round while the source folder "Packed" stays whole for the other benchmarks.
    fs::rename(package, root() / "ebook" / "Other.bok");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(root() / "ebook" / "Other");
        // Puts the package back if the unpacking before took it away, with the clock stopped so
        // this copy is not measured.
        if (!fs::exists(root() / "ebook" / "Other.bok")) fs::copy_file(keep, root() / "ebook" / "Other.bok");
        state.ResumeTiming();
        benchmark::DoNotOptimize(ebookclock::unpackbook("Other.bok"));
    }
}

// A shelf of 300 books of 12 small pages, every other one in one of ten categories.
fs::path shelf() {
    static fs::path folder = [] {
        const fs::path f = root() / "shelf";
        QImage picture(300, 400, QImage::Format_RGB32);
        picture.fill(QColor(230, 220, 200));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPG", 85);
        // Encoded once; the same bytes serve the 3600 page files, as listing a shelf depends on
        // the files' number and names.
        const std::string bytes(jpeg.constData(), std::size_t(jpeg.size()));
        for (int n = 1; n <= 300; ++n) {
            char name[32];
            // Three digits make the order by name the order by number: "Book 007" comes before
            // "Book 150".
            std::snprintf(name, sizeof name, "Book %03d", n);
            const fs::path book = f / name;
            fs::create_directories(book);
            for (int page = 1; page <= 12; ++page)
                std::ofstream(book / ("page" + std::to_string(10000 + page).substr(1) + ".jpg"), std::ios::binary)
                    << bytes;
            // An empty file whose name carries the category. Only even n get one, so n % 10 is 0,
            // 2, 4, 6 or 8: Book 150 lands in "Subject 0", while Book 151 has no such file.
            if (n % 2 == 0) std::ofstream(book / ("Subject " + std::to_string(n % 10) + ".cat"), std::ios::binary);
        }
        return f;
    }();
    return folder;
}

// The outside measure of the shelf's listing: every book folder read once with its files' kinds.
void BM_shelf_readdir(benchmark::State& state) {
    const fs::path f = shelf();
    for (auto _ : state) {
        // Comes to 3750 in each round: 300 books of 12 pages and 150 category files. Handing it to
        // DoNotOptimize keeps the walk from being dropped as unused.
        std::size_t files = 0;
        for (const auto& book : fs::directory_iterator(f))
            for (const auto& file : fs::directory_iterator(book.path())) files += file.is_regular_file();
        benchmark::DoNotOptimize(files);
    }
}

void BM_shelf_collectbooks(benchmark::State& state) {
    services::folders.ebookfolder = shelf().string();
    for (auto _ : state) benchmark::DoNotOptimize(ebookclock::collectbooks("Book 150", "Other books").rows.size());
    // The folder is shared by the benchmarks, so each that needs it sets it for itself before its
    // loop.
    services::folders.ebookfolder.clear();
}

// The viewer shown over the shelf and closed again: the book list made and the first page read.
void BM_shelf_viewershown(benchmark::State& state) {
    services::folders.ebookfolder = shelf().string();
    services::measures.screenpixelsx = 1920;
    services::measures.screenpixelsy = 1080;
    services::putsetting("breed", 1);
    services::putsetting("lastbook", "Book 150");
    ebookclock::ebookrun.packagesdone = true;
    // One viewer serves the rounds, so making it is not part of the time; showing and closing it
    // are.
    ebookclock::ebook viewer;
    for (auto _ : state) {
        viewer.show();
        viewer.closeviewer();
    }
    services::folders.ebookfolder.clear();
}

} // namespace

BENCHMARK(BM_shelf_readdir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shelf_collectbooks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shelf_viewershown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_and_scale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_showpage_fitwidth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy_files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_packbook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unpackbook)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The 0 keeps a platform already named in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    services::resetsettings();
    services::settings.settingsstore = "\t";
    services::settings.settingsloaded = true;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // With an error code a failed removal does not throw, and the run still ends with status 0.
    std::error_code ec;
    fs::remove_all(root(), ec);
    return 0;
}
