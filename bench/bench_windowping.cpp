// Whether the fractal window and the 3D figure composer leave the window manager's ping
// unanswered while they work, at classroom sizes and at the largest the windows allow.
//   The fractal window, shown on the X server of DISPLAY, draws a picture to its end while a ping
//   probe (tests/support/pingprobe.h) pings it every 20 ms: the longest unanswered ping for a
//   classroom picture (200 iterations over the whole set), the heavy picture (999 iterations, power
//   2.5, a box 0.01 wide on the set's edge) in each colouring, and two deep zooms (999 iterations,
//   boxes 1e-12 and 1e-6 wide); the pictures of 999 iterations also at the largest size, a board of
//   192 dots per inch (the screen must then be at least 1100 x 1500).
//   The composer's work on the window's thread comes in single steps (one drag step turns the
//   figure by two sliders, each a rebuild and a paint; the catalogue's 36 thumbnails at the first
//   opening): the longest single step over every figure of the catalogue in every draw mode, and
//   the thumbnails. A ping waits at most about as long as the longest step.
//   The tools' longest everyday work, each started from the window's loop as a tap would start it
//   while the probe pings a window of the program's: the slope field of a plain and of a costly
//   formula, the isocline colouring to its end (of a plain formula, and of a costly one whose every
//   cell splits down to its pixels), the function grapher's three costly graphs and
//   their value table, the share message with its QR code, and the file chooser's list of a
//   folder of 20,000 files (the folder read and the list shown).
// Run on an X server: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_windowping [PART...]
//   (parts: fractal, largefractal, composer, tools; all without one). The fractal window starts one
//   worker fewer than the processors it may run on: `taskset -c 0` (or 0,1) before the program
//   gives the figures of a school computer of one (or two) processors.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <ctime>
#include <functional>

#include "calculators/mandelform.h"
#include "controls/filechooser.h"
#include "controls/message.h"
#include "controls/popuplists.h"
#include "controls/popupwindow.h"
#include "graphers/formuleform.h"
#include "graphers/richtform.h"
#include "figures3d/catalogue.h"
#include "figures3d/painting.h"
#include "figures3d/sliders.h"
#include "platform/surface.h"
#include "services/globals.h"
#include "services/settings.h"

// The X library last: its names would clash with the toolkit's.
#include "pingprobe.h"

namespace {

struct picture {
    const char* what;
    const char* values[8]; // iterations, Julia re and im, from x, from y, to x, to y, power
};

// The processor time of the calling thread in milliseconds.
double threadcpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// How long the calling thread has waited for a processor while it could run, in milliseconds
// (the second number of the kernel's scheduling statistics; 0 where they are not kept).
double threadqueued() {
    std::ifstream stats("/proc/thread-self/schedstat");
    double running = 0, waiting = 0;
    if (!(stats >> running >> waiting)) return 0;
    return waiting / 1e6;
}

// The window at a size (twips per pixel: 15 at 96 dots per inch, 7.5 at 192, where the picture is
// twice as wide) draws each picture to its end while the probe pings it.
void fractalpings(double twips, bool heavyonly) {
    services::settings.settingsstore = "\t";
    services::settings.settingsloaded = true;
    services::filltrigtables();
    services::measures.twipsx = services::measures.twipsy = twips;
    const char* const heavy[8] = {"999", "0", "0", "-0.75", "0.10", "-0.74", "0.11", "2.5"};
    const picture pictures[] = {
        {"classroom picture (200 iterations, the whole set)", {"200", "0", "0", "-2", "-1.5", "1", "1.5", "2"}},
        {"heavy picture (999 iterations, power 2.5, 0.01 wide)",
         {heavy[0], heavy[1], heavy[2], heavy[3], heavy[4], heavy[5], heavy[6], heavy[7]}},
        {"deep zoom (999 iterations, 1e-12 wide)",
         {"999", "0", "0", "-0.743643887037", "0.131825904205", "-0.743643887036", "0.131825904206", "2"}},
        {"deep zoom (999 iterations, 1e-6 wide)",
         {"999", "0", "0", "-0.7436445", "0.1318255", "-0.7436435", "0.1318265", "2"}},
    };
    // The heavy picture in each colouring of the toggles: spectral, filled, banded, inverted,
    // random, a mix of channels, and the Julia set of the same range.
    const char* const schemes[] = {"1000010000", "1010010000", "1001010000", "1000110000",
                                   "1000001000", "1000000111", "0100010000"};
    calculators::mandelform w;
    w.show();
    for (int i = 0; i < 50; ++i) QApplication::processEvents();
    std::printf("fractal window shown, %d x %d, picture %d x %d, %d workers\n", w.width(), w.height(), w.W, w.W,
                w.engine.workercount());
    auto draw = [&](const std::string& what) {
        pingprobe probe(w.winId());
        if (!probe.ok()) {
            std::printf("no X display for the probe\n");
            return;
        }
        QApplication::processEvents();
        probe.reset();
        // The longest slice of the drawing's timer on the window's thread.
        double longestslice = 0, longestcpu = 0, longestqueued = 0;
        const auto tick = w.DrawTimer->tick;
        w.DrawTimer->tick = [&] {
            QElapsedTimer t;
            const double cpu0 = threadcpu(), queued0 = threadqueued();
            t.start();
            tick();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            if (ms > longestslice) {
                longestslice = ms;
                longestcpu = threadcpu() - cpu0;
                longestqueued = threadqueued() - queued0;
            }
        };
        QElapsedTimer clock;
        clock.start();
        w.requestdrawing();
        while (w.engine.drawing() && clock.elapsed() < 300000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const qint64 took = clock.elapsed();
        probe.stop();
        w.DrawTimer->tick = tick;
        std::printf("fractal %d px, %s: drawn in %lld ms, longest unanswered ping %lld ms (%d answered), longest "
                    "slice %.1f ms (%.1f ms on the processor, %.1f ms waiting for it)\n",
                    w.W, what.c_str(), static_cast<long long>(took), static_cast<long long>(probe.longest().count()),
                    probe.answered(), longestslice, longestcpu, longestqueued);
    };
    for (const picture& p : pictures) {
        if (heavyonly && std::string(p.values[0]) != "999") continue;
        for (int i = 0; i < 8; ++i) w.inputs[std::size_t(i)]->setText(p.values[i]);
        draw(p.what);
    }
    for (int i = 0; i < 8; ++i) w.inputs[std::size_t(i)]->setText(heavy[i]);
    for (const char* scheme : schemes) {
        w.applyscheme(-1, scheme);
        draw(std::string("heavy picture, colouring ") + scheme);
    }
    w.hide();
}

void composersteps() {
    using namespace figures3d;
    buildcatalogue();
    platform::Surface figuur(379, 371);
    QImage screen(379, 371, QImage::Format_RGB32);
    double worst = 0;
    int worstfigure = -1, worstmode = -1;
    for (int f = 0; f < 36; ++f)
        for (int mode = 0; mode < 6; ++mode) {
            figure3d = {};
            figure3d.figindex = f;
            figure3d.newfigure = true;
            figure3d.drawmode = mode;
            figure3d.linethickness = 10;
            figure3d.lightcolor = 13813960;
            drawfigure3d(figuur, -1, -1);
            sliderparameter(figure3d, 13, 255); // enlarged as far as it goes
            drawfigure3d(figuur, -1, -1);
            for (int step = 0; step < 3; ++step) {
                QElapsedTimer clock;
                clock.start();
                sliderparameter(figure3d, 7, (100 + 17 * step) % 256);
                drawfigure3d(figuur, -1, -1);
                sliderparameter(figure3d, 8, (60 + 23 * step) % 256);
                drawfigure3d(figuur, -1, -1);
                QPainter p(&screen);
                p.drawImage(0, 0, figuur.image());
                p.end();
                const double ms = double(clock.nsecsElapsed()) / 1e6;
                if (ms > worst) worst = ms, worstfigure = f, worstmode = mode;
            }
            if (mode == 5) std::printf("3D composer: figure %d done, longest step so far %.1f ms\n", f, worst);
        }
    std::printf("3D composer: longest drag step %.1f ms (figure %d, draw mode %d)\n", worst, worstfigure, worstmode);
    std::vector<platform::Surface> shadow(36, platform::Surface(36, 36));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 36; ++i) {
        figure3d = {};
        figure3d.figindex = i;
        figure3d.newfigure = true;
        figure3d.drawmode = 3;
        figure3d.lightcolor = 7483449;
        figure3d.decorations = false;
        drawfigure3d(shadow[std::size_t(i)], -1, -1);
    }
    std::printf("3D composer: the 36 thumbnails of the first opening %.1f ms\n", double(clock.nsecsElapsed()) / 1e6);
}

// The longest unanswered ping while `act`, started from the window's loop, runs and until `done`
// holds, with the time it all took; the probe pings `window`, a shown window of the program's
// (the toolkit answers for every window on the window's thread).
struct pingfigure {
    long long took = 0, longest = 0;
    int answered = 0;
};
pingfigure pingduring(QWidget& window, const std::function<void()>& act, const std::function<bool()>& done) {
    pingfigure f;
    pingprobe probe(window.winId());
    if (!probe.ok()) return f;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200) QApplication::processEvents(QEventLoop::AllEvents, 20);
    probe.reset();
    bool acted = false;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, [&] {
        act();
        acted = true;
    });
    while (!(acted && done()) && clock.elapsed() < 300000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    f.took = clock.elapsed();
    probe.stop();
    f.longest = probe.longest().count();
    f.answered = probe.answered();
    return f;
}

void say(const char* what, const pingfigure& f) {
    std::printf("%s: took %lld ms, longest unanswered ping %lld ms (%d answered)\n", what, f.took, f.longest,
                f.answered);
}

void graphersandmessages() {
    {
        graphers::richtform w;
        w.show();
        struct field {
            const char* what;
            const char* formula;
        };
        const field fields[] = {{"slope field, X*Y", "X*Y"},
                                {"slope field, a costly formula",
                                 "sin(X*Y)+cos(X-Y)*sqr(X^2+Y^2+1)+ln(X^2+1)*atn(Y)+e^(-X^2/50)"}};
        for (const field& f : fields) {
            w.formule->settext(f.formula);
            w.xmin->settext("-5");
            w.xmax->settext("5");
            w.ymin->settext("-5");
            w.ymax->settext("5");
            say(f.what, pingduring(w, [&] { w.drawslopefield(); }, [] { return true; }));
        }
        w.formule->settext("X");
        w.drawslopefield();
        say("isocline colouring to its end, X",
            pingduring(w, [&] { w.isoclinecolours(true); }, [&] { return !w.ictimer->enabled(); }));
        // Every cell split down to its pixels (the hue changes everywhere) by a costly formula.
        w.formule->settext("sin(X*Y)+cos(X-Y)*sqr(X^2+Y^2+1)+ln(X^2+1)*atn(Y)+e^(-X^2/50)");
        w.xmin->settext("-5");
        w.xmax->settext("5");
        w.ymin->settext("-5");
        w.ymax->settext("5");
        w.drawslopefield();
        // The longest single tick of the colouring's timer on the window's thread.
        double longesttick = 0;
        const auto tick = w.ictimer->tick;
        w.ictimer->tick = [&] {
            QElapsedTimer t;
            t.start();
            tick();
            longesttick = std::max(longesttick, double(t.nsecsElapsed()) / 1e6);
        };
        say("isocline colouring to its end, a costly formula, all isoclines",
            pingduring(w, [&] { w.isoclinecolours(true); }, [&] { return !w.ictimer->enabled(); }));
        w.ictimer->tick = tick;
        std::printf("  longest tick %.1f ms\n", longesttick);
        std::printf("  formula [%s] hue %d %d\n", graphers::slopefield.slopeformula.c_str(), w.slopehue(10, 10), w.slopehue(300, 200));
        std::printf("  (%lld cells, %lld evaluations)\n", graphers::slopefield.isoclinerecords,
                    graphers::slopefield.isoclineevaluations);
        w.hide();
    }
    {
        graphers::formuleform w;
        w.show();
        const char* costly[3] = {"sin(x)*cos(3*x)+sqr(x^2+1)*atn(x)", "ln(x^2+1)*e^(-x^2/50)+x^3/100",
                                 "sin(x^2)/(x^2+1)+cos(x)^2*sqr(abs(x))"};
        for (int i = 0; i < 3; ++i) w.formule[std::size_t(i)]->settext(costly[i]);
        w.xmin->settext("-10");
        w.xmax->settext("10");
        w.xstep->settext("1");
        w.ymin->settext("-10");
        w.ymax->settext("10");
        w.ystep->settext("1");
        say("function grapher, three costly graphs", pingduring(w, [&] { w.drawgraphs(); }, [] { return true; }));
        say("function grapher, their value table", pingduring(w, [&] { w.drawtable(0); }, [] { return true; }));
        w.hide();
    }
    {
        QWidget host;
        host.resize(200, 200);
        host.show();
        // The share message with the board's address as a QR code, shown a moment and closed.
        say("the share message with its QR code",
            pingduring(
                host,
                [] {
                    QTimer::singleShot(700, [] { controls::closemessages(); });
                    controls::showmessage("<big>The board is at boards.example.school::?AB12CD", 0,
                                          "http://boards.example.school/?AB12CD");
                },
                [] { return true; }));
        // A folder of 20,000 files: the chooser reads it, then its list shows a moment.
        QTemporaryDir folder;
        for (int i = 0; i < 20000; ++i)
            std::ofstream((folder.path() + "/board" + QString::number(i) + ".png").toStdString()) << "x";
        controls::fileselectform chooser;
        chooser.currentfolder = folder.path().toStdString();
        chooser.mode = 0;
        chooser.extensions = "png";
        say("file chooser, a folder of 20,000 files read",
            pingduring(host, [&] { chooser.listfolder(); }, [&] { return !chooser.readingfolder(); }));
        say("file chooser, its list of 20,000 files shown",
            pingduring(
                host,
                [] {
                    QTimer::singleShot(700, [] { controls::fatpopup().quit("-1"); });
                    controls::showpopup("filesel");
                },
                [] { return true; }));
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    // Parts by name (fractal, composer, tools); every part without one.
    auto wanted = [&](const char* part) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (std::string(argv[i]) == part) return true;
        return false;
    };
    if (wanted("fractal")) fractalpings(15, false);
    // The largest picture: a board of 192 dots per inch.
    if (wanted("fractal") || wanted("largefractal")) fractalpings(7.5, true);
    if (wanted("composer")) composersteps();
    if (wanted("tools")) graphersandmessages();
    return 0;
}
