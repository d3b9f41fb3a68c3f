// Vimrano: the mathematics board. The main window runs the whole start-up; from then on
// everything happens in its event handlers and timers.
#include <cstdlib>

#include <QApplication>
#include <QScreen>

#include "display/displaylost.h"
#include "mainwindow/geoform.h"
#include "mainwindow/startup.h"
#include "platform/boardcanvas.h"
#include "process/commandline.h"
#include "process/displayreach.h"
#include "process/endsignals.h"
#include "process/sessionbus.h"

namespace {

// The memory of the first paper of a board with the measures a screen of width x height pixels
// gives it, made on a worker beside the start's own work (taken once, by the first paper drawn).
void paperahead(int width, int height) {
    const mainwindow::boardmeasures board = mainwindow::chooseboardmeasures(1, 0, 0, width, height);
    platform::prepareboardcanvas(board.width, board.height);
}

} // namespace

int main(int argc, char** argv) {
    // --help and --version answer without a display and end.
    if (const auto answered = process::answercommandline(argc, argv, "vimrano", process::vimranohelp())) return *answered;
    // The system's shut-down, a log-out or the terminal gone end the program as a quit does;
    // one that comes before the board shows ends the start instead (geoform::startup).
    process::catchendsignals();
    // Pointer confinement, global positions and the keyboard program need X11 (XWayland in a
    // Wayland session).
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Without a display it can reach: one line that says so, status 1, nothing written.
    process::endwithoutdisplay("Vimrano");
    // Over the network the screen's size is known now, and the toolkit's start that follows
    // waits on the link for most of its time: the memory of the board's first paper is made
    // meanwhile.
    if (const auto screen = process::heldscreensize()) paperahead(screen->first, screen->second);
    // A display over the network gets the window's images over its connection.
    process::sharedimagesonlylocally(std::getenv("DISPLAY"));
    // The program scales itself; Qt's own scaling would blur the board.
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    // A session bus or an accessibility service or bus that never answers would hold the board
    // back for good.
    process::leaveoutsilentbuses("vimrano");
    QApplication app(argc, argv);
    // On a display of this machine the screen's size is known from here: the paper's memory is
    // made beside the start's own work up to the board.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        paperahead(screen->size().width(), screen->size().height());
    // Every point the pen or a finger passes is drawn: while the window's thread is busy, the
    // toolkit would merge the moves waiting for it into the last one, and a stroke's corners would
    // become one straight line. Set after the application object is made: set before, its start
    // puts the default back.
    QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QApplication::setQuitOnLastWindowClosed(false);
    mainwindow::geoform form;
    process::onendsignal(&form, [&form](int) { form.sessionend(); });
    // The end after a signal handles no more of the display's events: over a slow link they
    // would hold the loop away from it for seconds.
    process::dropwindoweventsonend(&form);
    // The display going away (the X server ended) ends it as far as that end can go without one.
    display::ondisplaylost(&form, [&form]() -> int { form.displaylost(); });
    if (!form.startup()) return 0;
    return app.exec();
}
