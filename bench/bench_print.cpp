// A long print to a PDF file, as the e-book's "print all" makes it: BM_print_inplace paints the
// pages straight into the named file on the calling thread (as the print did before it moved),
// BM_print_onworker through services::printonworker (a worker paints into a file without a name,
// named when whole) while the window's thread waits in its own loop. The ratio of the two is
// the price of the move; each reads and paints the same pages of the same book.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QPrinter>
#include <benchmark/benchmark.h>

#include "platform/pictures.h"
#include "services/printdialog.h"

namespace fs = std::filesystem;

namespace {

constexpr int pagecount = 100;

fs::path root() {
    static fs::path r = [] {
        fs::path p = fs::temp_directory_path() / ("vimrano-bench-print-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return r;
}

// Pages of text-like rows, different on every page, as JPEG files.
const std::vector<std::string>& pages() {
    static std::vector<std::string> files = [] {
        std::vector<std::string> f;
        for (int n = 1; n <= pagecount; ++n) {
            QImage image(900, 1200, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            for (int row = 0; row < 50; ++row)
                for (int x = 40; x < 860; x += 9)
                    painter.fillRect(x, 40 + row * 22, 6, 6 + ((x * 31 + row * 17 + n * 13) % 11),
                                     QColor(20, 20, 20 + (n * 7 + row) % 200));
            painter.end();
            const std::string file = (root() / ("page" + std::to_string(n) + ".jpg")).string();
            image.save(QString::fromStdString(file), "JPG", 85);
            f.push_back(file);
        }
        return f;
    }();
    return files;
}

// The e-book's painting of its pages: each read, fitted into the page's area and centred.
bool paintpages(QPrinter& target) {
    QPainter painter;
    bool started = false;
    for (const std::string& file : pages()) {
        const QImage picture = platform::readpicture(file).image;
        if (picture.isNull()) return false;
        if (!started) {
            if (!painter.begin(&target)) return false;
            started = true;
        } else if (!target.newPage()) {
            return false;
        }
        const QRect area = target.pageLayout().paintRectPixels(target.resolution());
        const double s = std::min(double(area.width()) / picture.width(), double(area.height()) / picture.height());
        const int pw = int(picture.width() * s + 0.5), ph = int(picture.height() * s + 0.5);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(int((area.width() - picture.width() * s) / 2 + 0.5),
                                int((area.height() - picture.height() * s) / 2 + 0.5), pw, ph),
                          picture);
    }
    return !started || painter.end();
}

template <bool onworker> void BM_print(benchmark::State& state) {
    pages();
    const QString target = QString::fromStdString((root() / "print.pdf").string());
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(target);
        const bool ok = onworker ? services::printonworker(printer, paintpages) : paintpages(printer);
        if (!ok) state.SkipWithError("the print failed");
    }
    state.counters["bytes"] = double(fs::file_size(root() / "print.pdf"));
}

void BM_print_inplace(benchmark::State& state) { BM_print<false>(state); }
void BM_print_onworker(benchmark::State& state) { BM_print<true>(state); }

} // namespace

BENCHMARK(BM_print_inplace)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_print_onworker)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    fs::remove_all(root());
    return 0;
}
