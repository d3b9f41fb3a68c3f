// The real program's e-book viewer with work that takes seconds: a book of huge pages opened at
// their natural size, a long book printed to a PDF file, a book packed from a folder whose every
// open waits. The window's thread never works longer than a quarter of a second without taking its
// events (by its own processor clock), the window answers the window manager's ping throughout,
// and an end signal at any
// moment ends the program in order (status 0, the clean-end mark, the board written) with no
// partial output left: the print's target and the package stay as they were.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// The bench runs these against another build of the program (VIMRANO_UNDER_TEST).
const char* const builtprogram = VIMRANO_PROGRAM;
inline const char* programundertest() {
    const char* other = std::getenv("VIMRANO_UNDER_TEST");
    return other && *other ? other : builtprogram;
}
#undef VIMRANO_PROGRAM
#define VIMRANO_PROGRAM programundertest()

#include "support/keyboardprocesses.h"
#include "support/loopworkprobe.h"
#include "support/programhome.h"
#include "support/programends.h"
#include "support/progress.h"
#include "support/runningprogram.h"
#include "support/xtools.h"

// Last: their macros name nothing of the above.
#include "support/pingprobe.h"
#include "support/xscreenshot.h"
#include "support/xwindows.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

// The board shown with its keyboard program, a moment after the start; the start is waited for
// while the program works, however long a crowded machine makes it.
void waitforboard(program& p, const programhome& home, int sw, int sh) {
    ASSERT_TRUE(progress::waitwhileworking(p.process.processId(), [&] { return windowofsize(sw, sh).has_value(); }))
        << "no board\n" << diagnosis(p);
    ASSERT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 30s))
        << "no keyboard program was started\n" << diagnosis(p);
    std::this_thread::sleep_for(1000ms);
}

// The names in a folder that start with a prefix.
std::vector<std::string> namesstarting(const std::filesystem::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0) names.push_back(e.path().filename().string());
    return names;
}

// The processor time the process has used so far, in clock ticks.
long long cputicks(pid_t pid) {
    const std::string stat = readfile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

// Whether a thread of the process runs or waits for a processor: on a loaded machine a thread at
// work may get less than a fifth of a core, but it never sleeps.
bool anythreadrunnable(pid_t pid) {
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const std::string stat = readfile((t.path() / "stat").string());
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'R') return true;
    }
    return false;
}

// When the process last worked (a fifth of a core or more over a quarter second, or a thread
// runnable at the look), once it has rested for two seconds.
std::chrono::steady_clock::time_point lastbusy(pid_t pid, std::chrono::steady_clock::time_point from) {
    auto busy = from;
    long long ticks = cputicks(pid);
    while (std::chrono::steady_clock::now() - busy < 2s && std::chrono::steady_clock::now() - from < 900s) {
        std::this_thread::sleep_for(250ms);
        const long long now = cputicks(pid);
        if (now - ticks >= 5 || anythreadrunnable(pid)) busy = std::chrono::steady_clock::now();
        ticks = now;
    }
    return busy;
}

long long msbetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// A book folder of pages made by `page` (the picture of page number n).
void makebook(const std::filesystem::path& folder, int pages, const std::function<QImage(int)>& page) {
    std::filesystem::create_directories(folder);
    for (int n = 1; n <= pages; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "page%04d.jpg", n);
        ASSERT_TRUE(page(n).save(QString::fromStdString((folder / name).string()), "JPG", 85));
    }
}

// The side of the largest square page the viewer still shows on this machine, at most 16000
// pixels: its grey decode and the colour copy the viewer shows are held at once, and together
// they stay within the memory a picture may take, an eighth of the machine's, from 256 MiB up to
// 1 GiB (a page beyond it is refused unread, at once).
int hugepageside() {
    const double memory = double(::sysconf(_SC_PHYS_PAGES)) * double(::sysconf(_SC_PAGESIZE));
    const double budget = std::clamp(memory / 8, 256.0 * (1 << 20), 1024.0 * (1 << 20));
    return std::min(16000, int(std::sqrt(0.9 * budget / 5)) / 8 * 8);
}

// A huge page (hugepageside() square): grey with dark rows 40 pixels apart.
bool writehugepage(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    const int side = hugepageside();
    QImage image(side, side, QImage::Format_Grayscale8);
    if (image.isNull()) return false;
    image.fill(200);
    for (int y = 0; y < side; y += 40) std::memset(image.scanLine(y), 20, std::size_t(side));
    return image.save(QString::fromStdString(file.string()), "JPG", 80);
}

// A page of text-like rows, different on every page, that makes a PDF page of some size: dark
// bars of a shade of its own per row, their heights varying. Under the sanitizers a painter's
// call per bar, and a fresh picture's memory for each page, took the most of a book's making:
// the bars are set pixel by pixel into one picture drawn over for every page (one the caller
// still holds is copied first, as any shared picture is).
QImage textpage(int n) {
    static QImage image(900, 1200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QRgb* const pixels = reinterpret_cast<QRgb*>(image.bits());
    const int stride = int(image.bytesPerLine() / sizeof(QRgb));
    for (int row = 0; row < 50; ++row) {
        const QRgb ink = qRgb(20, 20, 20 + (n * 7 + row) % 200);
        const int top = 40 + row * 22;
        for (int x = 40; x < 860; x += 9) {
            const int h = 6 + ((x * 31 + row * 17 + n * 13) % 11);
            for (QRgb* line = pixels + top * stride + x; line < pixels + (top + h) * stride; line += stride)
                for (QRgb* p = line; p < line + 6; ++p) *p = ink;
        }
    }
    return image;
}

// How many pages pdfinfo reads in a PDF; -1 when it reads none.
int pdfpages(const std::filesystem::path& file) {
    const std::string info = run({"pdfinfo", QString::fromStdString(file.string())}, 60000);
    const auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// The pixels of the screen in the dark of a page's bars (textpage): the shown page of such a
// book covers tens of thousands of them, the board's stroke and the viewer's own bars a few.
int pageink() {
    const QImage screen = screenimage();
    int ink = 0;
    for (int y = 0; y < screen.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) ink += qRed(line[x]) < 70 && qGreen(line[x]) < 70;
    }
    return ink;
}

// A run of the program on a home with a book, the board shown and a stroke drawn, the e-book
// viewer opened from the panel and its window watched by a ping probe and the figures of the
// window thread's work.
struct bookrun {
    programhome home;
    std::optional<program> p;
    int sw = 0, sh = 0;
    unsigned long window = 0;
    std::unique_ptr<pingprobe> probe;
    std::unique_ptr<loopworkprobe> work;

    explicit bookrun(const std::string& settings) : home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n" + settings) {}
    std::filesystem::path ebook() const { return home.path / "Vimrano" / "ebook"; }
    void start(std::vector<std::pair<QString, QString>> env = {}) {
        std::tie(sw, sh) = screensize();
        ASSERT_GT(sw, 0);
        p.emplace(home, env);
        ASSERT_NO_FATAL_FAILURE(waitforboard(*p, home, sw, sh));
        window = windowofsize(sw, sh)->id;
        strokeacross(500, 760, 300);
        std::this_thread::sleep_for(300ms);
        probe = std::make_unique<pingprobe>(window);
        ASSERT_TRUE(probe->ok());
        ASSERT_TRUE(waitfor([&] { return probe->answered() > 0; })) << "the idle board answers no ping";
        work = std::make_unique<loopworkprobe>(p->loopworkfile(), p->process.processId());
        ASSERT_TRUE(work->ok()) << "no figures of the window thread's work\n" << diagnosis(*p);
        probe->reset();
    }
    // Both watches start again from now.
    void resetwatch() {
        probe->reset();
        work->reset();
    }
    // The e-book button of the panel, where the panel stands at the start.
    void openviewer() {
        const int panelheight = 101, px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
        click(px + 590 + 18, py + 28 + 18);
    }
    // The viewer's window shows the book's first page: the book's listing and the reading of the
    // page are done, and the page takes the keys.
    void waitforpage() {
        ASSERT_TRUE(waitfor([&] { return programwindows().size() >= 2; }, 60s)) << diagnosis(*p);
        ASSERT_TRUE(waitfor([&] { return pageink() > 100000; }, 60s)) << "the viewer shows no page\n" << diagnosis(*p);
    }
    pid_t pid() { return pid_t(p->process.processId()); }
    // The window's thread took its events within the bound so far, and the window answered pings.
    void expectanswering(const char* during) {
        EXPECT_GT(probe->answered(), 0) << during;
        const auto longest = work->longest();
        EXPECT_LT(longest, workbound) << "the window's thread held its events back " << during;
        std::cout << "figure: the window's thread's longest work without taking its events " << during << ": "
                  << longest.count() << " ms, longest unanswered ping "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(probe->longest()).count() << " ms\n";
    }
    // An end signal now: an orderly end, the board shown kept on the disk.
    void endnow(const char* during) {
        probe->stop();
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(pid(), SIGTERM);
        p->process.waitForFinished(30000);
        std::cout << "figure: SIGTERM to exit " << during << ": "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled)
                         .count()
                  << " ms\n";
        ASSERT_NO_FATAL_FAILURE(expectorderlyend(*p, home));
        expectboardkept(home, sw, sh);
    }
};

} // namespace

// A book of huge pages (hugepageside()) opened at their natural size: each page takes seconds to
// decode. The window answers meanwhile, an end signal early in the decode or late in it ends the
// program in order, and a decode left to its end shows the page.
TEST(ebookprogram, hugepagesdecodewhilethewindowanswers) {
    // A name of this run's own: another user's run, or a run beside this one, leaves its page
    // under the common one.
    const std::filesystem::path page =
        std::filesystem::temp_directory_path() / ("vimrano-hugepage-" + std::to_string(getpid()) + ".jpg");
    const struct removed {
        std::filesystem::path file;
        ~removed() {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    } pagegone{page};
    ASSERT_TRUE(writehugepage(page));
    const long long pagesize = (long long)std::filesystem::file_size(page);
    // (0: the page decoded and shown, the program at rest again.)
    for (const auto moment : {300ms, 1500ms, 0ms}) {
        SCOPED_TRACE(std::to_string(moment.count()) + " ms into the decode");
        bookrun r("BREED=0\r\n");
        std::filesystem::create_directories(r.ebook() / "Huge");
        for (const char* name : {"page0001.jpg", "page0002.jpg"})
            std::filesystem::copy_file(page, r.ebook() / "Huge" / name);
        ASSERT_NO_FATAL_FAILURE(r.start());
        const long long before = bytesread(r.pid());
        r.openviewer();
        // The page's bytes read: the decode is under way.
        ASSERT_TRUE(waitfor([&] { return bytesread(r.pid()) >= before + pagesize; }, 60s)) << diagnosis(*r.p);
        // What the window answers is watched from here: the viewer's window has come.
        std::cout << "figure: longest unanswered ping while the viewer opens: "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(r.probe->longest()).count() << " ms\n";
        r.resetwatch();
        if (moment.count() > 0) {
            std::this_thread::sleep_for(moment);
        } else {
            const auto read = std::chrono::steady_clock::now();
            const auto done = lastbusy(r.pid(), read);
            std::cout << "figure: a huge page of " << hugepageside() << " pixels square decoded and shown "
                      << msbetween(read, done) << " ms after its bytes were read\n";
            // Its dark rows across the screen: not a blank page under the message that it could
            // not be loaded.
            EXPECT_GT(pageink(), 20000) << "the huge page does not show";
        }
        r.expectanswering("while a huge page decodes");
        ASSERT_NO_FATAL_FAILURE(r.endnow("while a huge page decodes"));
    }
}

namespace {

// The book an end signal meets while it prints: long enough that each moment of the end comes
// well inside its print, on any machine.
constexpr int printpagecount = 400;
// The book printed to its close: the same pages, fewer of them (a print is one long call on a
// worker, the same for any number of pages; each page only adds to the wait for its close).
constexpr int finishedprintpagecount = 100;

// A book of `pages` text pages, made once per size for the tests that print or pack one and
// removed at the test program's end.
const std::filesystem::path& textbook(int pages) {
    struct madebook {
        std::filesystem::path folder;
        explicit madebook(int count)
            : folder(std::filesystem::temp_directory_path() /
                     ("vimrano-textbook-" + std::to_string(::getpid()) + "-" + std::to_string(count))) {
            std::filesystem::remove_all(folder);
            makebook(folder, count, textpage);
        }
        ~madebook() {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    };
    static std::map<int, madebook> made;
    return made.try_emplace(pages, pages).first->second.folder;
}

// The window that has the keyboard's input; 0 when none can be told.
unsigned long focusedwindow() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    XCloseDisplay(display);
    return focus;
}

// The program's shown window of that id.
std::optional<geometry> shownwindow(unsigned long id) {
    for (const geometry& g : programwindows())
        if (g.id == id) return g;
    return std::nullopt;
}

// The viewer's print button, then in the dialog (which offers the PDF file ~/print.pdf): its
// options, "Print all", Print, and Yes to replace a file of that name, each by its keys. Each key
// goes once the window meant for it has the keyboard. The probe starts afresh as the print begins.
void askprintall(bookrun& r, bool replace) {
    std::vector<unsigned long> before;
    for (const geometry& g : programwindows()) before.push_back(g.id);
    const auto isnew = [&](unsigned long id) { return std::find(before.begin(), before.end(), id) == before.end(); };
    click(177, 21);
    std::optional<geometry> dialog;
    ASSERT_TRUE(waitfor(
        [&] {
            for (const geometry& g : programwindows())
                if (g.w < r.sw && g.h < r.sh && g.w > 200 && isnew(g.id)) dialog = g;
            return dialog.has_value() && focusedwindow() == dialog->id;
        },
        30s))
        << "no print dialog with the keyboard\n" << diagnosis(*r.p);
    run({"xdotool", "key", "alt+o"});
    // The options shown below the printers: the dialog grows by them.
    ASSERT_TRUE(waitfor(
        [&] {
            const std::optional<geometry> now = shownwindow(dialog->id);
            return now && now->h > dialog->h;
        },
        30s))
        << "the dialog's options did not open\n" << diagnosis(*r.p);
    // "Print all" is reached by the keys the dialog names, not by its place, which the fonts and
    // the style lay out: Alt+F to the output file's box, Tab past its browse button and the options'
    // tab to the first choice of the print range, "Print all", which Space takes.
    run({"xdotool", "key", "--delay", "150", "alt+f", "Tab", "Tab", "Tab", "space"});
    std::this_thread::sleep_for(300ms);
    run({"xdotool", "key", "Return"});
    if (replace) {
        // The question whether to replace the file.
        ASSERT_TRUE(waitfor(
            [&] {
                const unsigned long focus = focusedwindow();
                return focus != dialog->id && isnew(focus) && shownwindow(focus).has_value();
            },
            30s))
            << "no question whether to replace the file\n" << diagnosis(*r.p);
        run({"xdotool", "key", "alt+y"});
    }
    r.resetwatch();
}

// "Print all" of the long book to the dialog's file (~/print.pdf), an end signal `end` after the
// print began (none: the print of the shorter book runs to its close), with or without an old PDF
// of that name.
void printall(std::optional<std::chrono::milliseconds> end, bool oldfile) {
    const int pages = end ? printpagecount : finishedprintpagecount;
    SCOPED_TRACE(end ? std::to_string(end->count()) + " ms into the print" : std::string("to its close"));
    bookrun r("BREED=1\r\n");
    std::filesystem::create_directories(r.ebook());
    std::filesystem::copy(textbook(pages), r.ebook() / "Long", std::filesystem::copy_options::recursive);
    const std::filesystem::path target = r.home.path / "print.pdf";
    if (oldfile) {
        QPdfWriter old(QString::fromStdString(target.string()));
        QPainter painter(&old);
        painter.fillRect(100, 100, 400, 50, Qt::black);
        old.newPage();
        painter.fillRect(100, 300, 400, 50, Qt::black);
    }
    const std::string oldversion = fileversion(target);
    if (oldfile) {
        ASSERT_EQ(pdfpages(target), 2);
    }
    ASSERT_NO_FATAL_FAILURE(r.start());
    r.openviewer();
    ASSERT_NO_FATAL_FAILURE(r.waitforpage());
    ASSERT_NO_FATAL_FAILURE(askprintall(r, oldfile));
    if (end) {
        std::this_thread::sleep_for(*end);
        r.expectanswering("while a long book prints to a file");
        ASSERT_NO_FATAL_FAILURE(r.endnow("while a long book prints to a file"));
        EXPECT_EQ(fileversion(target), oldversion) << "the end changed the print's target";
        if (oldfile) {
            EXPECT_EQ(pdfpages(target), 2) << "the old print is no longer whole";
        }
    } else {
        ASSERT_TRUE(waitfor([&] { return fileversion(target) != oldversion; }, 250s)) << diagnosis(*r.p);
        // Named only when whole: what stands there is the finished print.
        EXPECT_EQ(pdfpages(target), pages);
        r.expectanswering("while a long book prints to a file");
        const std::string shown =
            run({"pdftoppm", "-f", QString::number(pages), "-l", QString::number(pages), "-r", "20",
                 "-gray", QString::fromStdString(target.string()), QString::fromStdString((r.home.path / "last").string())},
                60000);
        EXPECT_FALSE(namesstarting(r.home.path, "last").empty()) << "pdftoppm renders no last page " << shown;
        ASSERT_NO_FATAL_FAILURE(r.endnow("after a print"));
    }
    EXPECT_TRUE(namesstarting(r.home.path, ".print-").empty()) << "a temporary print file was left";
}

} // namespace

// "Print all" of a 400-page book to a PDF file: the window answers throughout; an end at several
// moments leaves the target as it was before (none, or the old PDF whole) and no temporary file
// beside it.
TEST(ebookprogram, anendduringaprinttoafileleavesthetargetasitwas) {
    printall(800ms, false);
    printall(3000ms, true);
    printall(6000ms, false);
}

// A print left to finish gives a PDF that a reader takes, with every page, in place of the old.
TEST(ebookprogram, aprinttoafilethatfinishesiswhole) { printall(std::nullopt, true); }

// Packing a book (Ctrl+Alt+I over a page) while every open of its files waits 250 ms: the window
// answers, and an end at several moments leaves no package and no temporary file, or the old
// package whole. What a killed pack or unpack left (its own temporary names, exactly) goes at the
// next start; names that only look alike stay.
TEST(ebookprogram, packingfromaslowfolderanswersandendsinorder) {
    for (const auto moment : {1000ms, 4000ms}) {
        for (const bool oldpackage : {false, true}) {
            SCOPED_TRACE(std::to_string(moment.count()) + " ms into the packing" + (oldpackage ? ", old package" : ""));
            bookrun r("BREED=1\r\n");
            std::filesystem::create_directories(r.ebook());
            std::filesystem::copy(textbook(60), r.ebook() / "Slow", std::filesystem::copy_options::recursive);
            const std::filesystem::path package = r.ebook() / "Slow.bok";
            // An old package beside its book (the book's folder keeps it from being unpacked).
            if (oldpackage) std::ofstream(package, std::ios::binary) << "the old package";
            const std::string before = fileversion(package);
            const char* sanitizer = std::getenv("ASAN_OPTIONS");
            ASSERT_NO_FATAL_FAILURE(r.start({{"LD_PRELOAD", SLOWOPEN_MODULE},
                                             {"SLOWOPEN_FOLDER", QString::fromStdString((r.ebook() / "Slow").string())},
                                             {"SLOWOPEN_MS", "150"},
                                             {"ASAN_OPTIONS", QString(sanitizer ? sanitizer : "") +
                                                                  ":verify_asan_link_order=0"}}));
            r.openviewer();
            // The book's listing and its first page, each open a step of its own, are done.
            ASSERT_NO_FATAL_FAILURE(r.waitforpage());
            r.resetwatch();
            run({"xdotool", "mousemove", QString::number(r.sw / 2), QString::number(r.sh / 2)});
            run({"xdotool", "key", "ctrl+alt+i"});
            std::this_thread::sleep_for(moment);
            r.expectanswering("while a book packs from a slow folder");
            ASSERT_NO_FATAL_FAILURE(r.endnow("while a book packs from a slow folder"));
            EXPECT_EQ(fileversion(package), before) << "a package was left, or the old one changed";
            EXPECT_TRUE(namesstarting(r.ebook(), ".pack-").empty()) << "a temporary package was left";
        }
    }
}

TEST(ebookprogram, whatakilledpackorunpackleftgoesatthenextstart) {
    bookrun r("BREED=1\r\n");
    ASSERT_NO_FATAL_FAILURE(makebook(r.ebook() / "Book", 2, textpage));
    std::ofstream(r.ebook() / ".pack-Ab12Cd", std::ios::binary) << std::string(100000, 'x');
    std::filesystem::create_directories(r.ebook() / ".unpack-Zz9Yy8");
    std::ofstream(r.ebook() / ".unpack-Zz9Yy8" / "page0001.jpg", std::ios::binary) << "part";
    // The killed unpack was a minute ago or more: one of another copy just made may not hold its lock yet.
    std::filesystem::last_write_time(r.ebook() / ".unpack-Zz9Yy8",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
    // Names that only look like the program's own.
    std::ofstream(r.ebook() / ".pack-notes", std::ios::binary) << "keep";
    std::ofstream(r.ebook() / ".packing-Ab12Cd", std::ios::binary) << "keep";
    std::filesystem::create_directories(r.ebook() / ".unpack-Zz9Yy8x");
    ASSERT_NO_FATAL_FAILURE(r.start());
    EXPECT_FALSE(std::filesystem::exists(r.ebook() / ".pack-Ab12Cd"));
    EXPECT_FALSE(std::filesystem::exists(r.ebook() / ".unpack-Zz9Yy8"));
    EXPECT_TRUE(std::filesystem::exists(r.ebook() / ".pack-notes"));
    EXPECT_TRUE(std::filesystem::exists(r.ebook() / ".packing-Ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists(r.ebook() / ".unpack-Zz9Yy8x"));
    ASSERT_NO_FATAL_FAILURE(r.endnow("at rest"));
}


// The figures of the bench (bench/ebook_work.sh): each task run to its close, its own time and
// the longest ping it left unanswered. No bound is asserted here.
TEST(ebookprogram, DISABLED_taskfigures) {
    {
        bookrun r("BREED=0\r\n");
        ASSERT_TRUE(writehugepage(r.ebook() / "Huge" / "page0001.jpg"));
        ASSERT_NO_FATAL_FAILURE(r.start());
        const auto clicked = std::chrono::steady_clock::now();
        r.openviewer();
        const auto done = lastbusy(r.pid(), clicked);
        r.probe->stop();
        std::cout << "figure: task huge page: " << msbetween(clicked, done) << " ms, longest ping "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(r.probe->longest()).count() << " ms\n";
    }
    {
        bookrun r("BREED=1\r\n");
        ASSERT_NO_FATAL_FAILURE(makebook(r.ebook() / "Long", 400, textpage));
        ASSERT_NO_FATAL_FAILURE(r.start());
        r.openviewer();
        ASSERT_TRUE(waitfor([&] { return programwindows().size() >= 2; }, 60s));
        std::this_thread::sleep_for(1500ms);
        ASSERT_NO_FATAL_FAILURE(askprintall(r, false));
        const auto printed = std::chrono::steady_clock::now();
        const auto done = lastbusy(r.pid(), printed);
        r.probe->stop();
        std::cout << "figure: task print of 400 pages: " << msbetween(printed, done) << " ms, longest ping "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(r.probe->longest()).count() << " ms, "
                  << pdfpages(r.home.path / "print.pdf") << " pages\n";
    }
    {
        bookrun r("BREED=1\r\n");
        ASSERT_NO_FATAL_FAILURE(makebook(r.ebook() / "Slow", 60, textpage));
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        ASSERT_NO_FATAL_FAILURE(r.start({{"LD_PRELOAD", SLOWOPEN_MODULE},
                                         {"SLOWOPEN_FOLDER", QString::fromStdString((r.ebook() / "Slow").string())},
                                         {"SLOWOPEN_MS", "150"},
                                         {"ASAN_OPTIONS", QString(sanitizer ? sanitizer : "") +
                                                              ":verify_asan_link_order=0"}}));
        r.openviewer();
        ASSERT_TRUE(waitfor([&] { return programwindows().size() >= 2; }, 60s));
        std::this_thread::sleep_for(5000ms);
        r.resetwatch();
        run({"xdotool", "mousemove", QString::number(r.sw / 2), QString::number(r.sh / 2)});
        const auto pressed = std::chrono::steady_clock::now();
        run({"xdotool", "key", "ctrl+alt+i"});
        ASSERT_TRUE(waitfor([&] { return std::filesystem::exists(r.ebook() / "Slow.bok"); }, 300s));
        const auto done = std::chrono::steady_clock::now();
        r.probe->stop();
        std::cout << "figure: task pack from a slow folder: " << msbetween(pressed, done) << " ms, longest ping "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(r.probe->longest()).count() << " ms\n";
    }
}

namespace {

// The shelf of the everyday tests: 300 books of 12 pages each (links to one set of text pages),
// every other one in one of ten categories, every third with chapters.
constexpr int shelfbooks = 300;
constexpr int shelfpages = 12;

std::string shelfname(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "Book %03d", n);
    return name;
}

void makeshelf(const std::filesystem::path& ebook) {
    const std::filesystem::path& pages = textbook(shelfpages);
    for (int n = 1; n <= shelfbooks; ++n) {
        const std::filesystem::path book = ebook / shelfname(n);
        std::filesystem::create_directories(book);
        for (const auto& page : std::filesystem::directory_iterator(pages)) {
            std::error_code ec;
            std::filesystem::create_hard_link(page.path(), book / page.path().filename(), ec);
            if (ec) std::filesystem::copy_file(page.path(), book / page.path().filename());
        }
        if (n % 2 == 0) std::ofstream(book / ("Subject " + std::to_string(n % 10) + ".cat"), std::ios::binary);
        if (n % 3 == 0) std::ofstream(book / "chapters.txt", std::ios::binary) << "0001 Start\r\n-\r\n0005 Middle\r\n";
    }
}

// The value of a setting in the settings file the program wrote ("" when none).
std::string writtensetting(const programhome& home, const std::string& key) {
    std::istringstream in(readfile((home.path / "Vimrano" / "Vimrano.ini").string()));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto is = line.find('=');
        if (is == std::string::npos) continue;
        std::string name = line.substr(0, is);
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (name == key) return line.substr(is + 1);
    }
    return "";
}

// The ids of the program's shown windows.
std::vector<unsigned long> shownids() {
    std::vector<unsigned long> ids;
    for (const geometry& g : programwindows()) ids.push_back(g.id);
    return ids;
}

// A shown window of the program that was not among those shown before: an open popup list.
std::optional<geometry> popupshown(const std::vector<unsigned long>& before) {
    for (const geometry& g : programwindows())
        if (std::find(before.begin(), before.end(), g.id) == before.end() && g.w >= 20 && g.h >= 20) return g;
    return std::nullopt;
}

} // namespace

// The viewer over a shelf of 300 books through a teacher's everyday actions, each tapped as a
// finger does: the viewer opened from the panel, the book list opened, dragged and wheeled, a
// book chosen from it, pages turned at the arrow, the memo list opened and a memo written on the
// page. The window answers the window manager's ping within the bound at every step.
TEST(ebookprogram, ashelfof300booksanswersthrougheverydayactions) {
    bookrun r("BREED=1\r\nLASTBOOK=Book 150\r\n");
    ASSERT_NO_FATAL_FAILURE(makeshelf(r.ebook()));
    ASSERT_NO_FATAL_FAILURE(r.start());
    const auto step = [&](const char* what) {
        // What comes right after the action (the repaint) is part of it.
        std::this_thread::sleep_for(400ms);
        r.expectanswering(what);
        r.resetwatch();
    };
    r.openviewer();
    ASSERT_NO_FATAL_FAILURE(r.waitforpage());
    step("with 300 books, the viewer opened");

    // The book list: its button, then a drag upward in steps as a finger moves, and the wheel.
    std::vector<unsigned long> before = shownids();
    click(3 + 18, 3 + 18);
    std::optional<geometry> list;
    ASSERT_TRUE(waitfor([&] { return (list = popupshown(before)).has_value(); }, 30s))
        << "the book list did not open\n" << diagnosis(*r.p);
    EXPECT_GT(list->h, r.sh / 2) << "a list of 300 books and their categories fills most of the screen's height";
    step("with 300 books, the book list opened");
    const int x = list->x + list->w / 2, y = list->y + list->h / 2;
    QStringList drag{"xdotool", "mousemove", QString::number(x), QString::number(y + 150), "mousedown", "1"};
    for (int s = 1; s <= 10; ++s) drag << "sleep" << "0.02" << "mousemove" << QString::number(x) << QString::number(y + 150 - 30 * s);
    drag << "mouseup" << "1" << "sleep" << "0.3" << "click" << "5" << "sleep" << "0.1" << "click" << "5" << "sleep" << "0.1"
         << "click" << "4";
    run(drag);
    step("with 300 books, the book list dragged and wheeled");

    // A row tapped: a book (a category's heading takes no tap, and the list stays; the next
    // row down is tried).
    for (int down = 0; down < 6 && popupshown(before); ++down) {
        click(x, y + 25 * down);
        waitfor([&] { return !popupshown(before).has_value(); }, 3s);
    }
    ASSERT_FALSE(popupshown(before).has_value()) << "no book was chosen\n" << diagnosis(*r.p);
    ASSERT_NO_FATAL_FAILURE(r.waitforpage());
    step("with 300 books, a book chosen from the list");

    // Three pages turned at the right arrow.
    const int arrowx = r.sw - 45 + 22, arrowy = (r.sh - 45) / 2 + 22;
    for (int turn = 0; turn < 3; ++turn) click(arrowx, arrowy);
    step("with 300 books, three pages turned");

    // The memo list, its one row (a new memo) and a few words in the memo; a page turned keeps
    // it in the book.
    before = shownids();
    click(3 + 6 * 39 + 18, 3 + 18);
    ASSERT_TRUE(waitfor([&] { return (list = popupshown(before)).has_value(); }, 30s))
        << "the memo list did not open\n" << diagnosis(*r.p);
    std::this_thread::sleep_for(300ms);
    click(list->x + list->w / 2, list->y + list->h / 2);
    ASSERT_TRUE(waitfor([&] { return !popupshown(before).has_value(); }, 30s)) << diagnosis(*r.p);
    std::this_thread::sleep_for(300ms);
    run({"xdotool", "type", "--delay", "50", "memo"});
    click(arrowx, arrowy);
    step("with 300 books, a memo written and a page turned");

    ASSERT_NO_FATAL_FAILURE(r.endnow("after the everyday actions with 300 books"));
    const std::string chosen = writtensetting(r.home, "LASTBOOK");
    EXPECT_NE(chosen, "Book 150") << "the tapped row chose no other book";
    ASSERT_TRUE(std::filesystem::is_directory(r.ebook() / chosen)) << "\"" << chosen << "\" is no book of the shelf";
    EXPECT_EQ(readfile((r.ebook() / chosen / "lastpage.txt").string()), "4\r\n");
    EXPECT_NE(readfile((r.ebook() / chosen / "memo.txt").string()).find("memo"), std::string::npos)
        << "the memo was not kept in the chosen book";
}

// The figure of the bench (bench/ebook_work.sh) for the shelf: the viewer opened over 300 books,
// its own time to the first page and the longest ping it left unanswered. No bound is asserted.
TEST(ebookprogram, DISABLED_shelftaskfigures) {
    bookrun r("BREED=1\r\nLASTBOOK=Book 150\r\n");
    ASSERT_NO_FATAL_FAILURE(makeshelf(r.ebook()));
    ASSERT_NO_FATAL_FAILURE(r.start());
    const auto clicked = std::chrono::steady_clock::now();
    r.openviewer();
    ASSERT_NO_FATAL_FAILURE(r.waitforpage());
    const auto done = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(400ms);
    r.probe->stop();
    std::cout << "figure: task viewer opened over 300 books: " << msbetween(clicked, done) << " ms, longest ping "
              << std::chrono::duration_cast<std::chrono::milliseconds>(r.probe->longest()).count() << " ms\n";
}
