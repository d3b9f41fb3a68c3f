#include "mainwindow/geoform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLocalServer>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "board/bitmaps.h"
#include "board/boardfont.h"
#include "board/floodfill.h"
#include "board/input.h"
#include "board/polygons.h"
#include "board/papers.h"
#include "board/pointers.h"
#include "board/pool.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "boardfiles/paperlist.h"
#include "boardfiles/qrencode.h"
#include "instruments/geo.h"
#include "instruments/geoedge.h"
#include "controls/buttons.h"
#include "expressions/evaluator.h"
#include "expressions/rootfinder.h"
#include "controls/captionbuttons.h"
#include "controls/iconstore.h"
#include "controls/message.h"
#include "mainwindow/boardtyping.h"
#include "mainwindow/clock.h"
#include "mainwindow/compasseswiring.h"
#include "mainwindow/colorwiring.h"
#include "mainwindow/coverwiring.h"
#include "mainwindow/fontwiring.h"
#include "mainwindow/instrumentwiring.h"
#include "mainwindow/capture.h"
#include "mainwindow/pointerwiring.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/copyrights.h"
#include "mainwindow/currentboard.h"
#include "mainwindow/getlang.h"
#include "mainwindow/instance.h"
#include "mainwindow/linkform.h"
#include "mainwindow/links.h"
#include "mainwindow/recentcolours.h"
#include "mainwindow/startup.h"
#include "mainwindow/toolframe.h"
#include "platform/blits.h"
#include "platform/keepawake.h"
#include "services/belltimes.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/hooks.h"
#include "services/langtext.h"
#include "services/kblink.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#include "services/windowhelpers.h"

namespace mainwindow {

using services::getflag;
using services::getnumber;
using services::getsetting;
using services::putsetting;

boardview::boardview(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void boardview::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect r = event->rect();
    p.drawImage(r.topLeft(), board::bitmaps.papier.image(), r);
    // The markers of a figure under construction: filled red circles.
    p.setPen(Qt::NoPen);
    p.setBrush(platform::qcolour(board::markercolour));
    for (const board::vertexmarker& m : board::punten) {
        const QRect box(m.left, m.top, m.width, m.height);
        if (m.visible && box.intersects(r)) p.drawEllipse(box);
    }
    // The rubber-band preview of a line or shape.
    const board::previewpicture& s = board::tools.shape;
    if (s.visible && s.surface.width() > 0) {
        const QRect box(s.left, s.top, s.surface.width(), s.surface.height());
        const QRect part = box.intersected(r);
        if (!part.isEmpty()) p.drawImage(part.topLeft(), s.surface.image(), part.translated(-box.topLeft()));
    }
}

namespace {

int shiftof(const QInputEvent* e) {
    int shift = 0;
    if (e->modifiers() & Qt::ShiftModifier) shift |= platform::shiftmask;
    if (e->modifiers() & Qt::ControlModifier) shift |= platform::ctrlmask;
    if (e->modifiers() & Qt::AltModifier) shift |= platform::altmask;
    return shift;
}

void sendmouse(const platform::mousehandler& h, QMouseEvent* e, int button, QPointF at) {
    if (h) h(button, shiftof(e), at.x(), at.y());
}

} // namespace

// Only the left button (pen and touch contacts arrive as it) reaches the board's handlers.
void boardview::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) sendmouse(mousedown, e, platform::leftbutton, e->position());
}

void boardview::mouseMoveEvent(QMouseEvent* e) {
    const int button = e->buttons() & Qt::LeftButton ? platform::leftbutton : 0;
    QPointF at = e->position();
    if (confined && button && at.x() != services::markermove) {
        // The pointer stays on the part of the board that shows.
        const QPointF g = mapToGlobal(at);
        const QPointF kept(std::clamp(g.x(), double(confinement.left()), double(confinement.right())),
                           std::clamp(g.y(), double(confinement.top()), double(confinement.bottom())));
        if (kept != g) {
            QCursor::setPos(kept.toPoint());
            at = mapFromGlobal(kept);
        }
    }
    sendmouse(mousemove, e, button, at);
}

void boardview::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) sendmouse(mouseup, e, platform::leftbutton, e->position());
}

void boardview::keyPressEvent(QKeyEvent* e) {
    int code = platform::keycodeof(e->key());
    if (code) {
        board::boardkeydown(code, shiftof(e));
        // A key the board swallowed (Alt+F4) goes no further.
        if (!code) {
            e->accept();
            return;
        }
    }
    typedcharacters(e);
    QWidget::keyPressEvent(e);
}

void boardview::keyReleaseEvent(QKeyEvent* e) {
    // Every key released on the board restarts the panel's collapse timer.
    if (mainform) mainform->armbctimer();
    QWidget::keyReleaseEvent(e);
}

geoform::geoform() {
    name = "geoform";
    mainform = this;
    setWindowFlag(Qt::FramelessWindowHint);
    papier = new boardview(this);
    panel = new toolframe(this);
    panel->hide();
    Klok = new platform::Timer(this);
    Klok->name = "Klok";
    Klok->setinterval(5000);
    Klok->tick = [this] { kloktick(); };
    bel = new platform::Timer(this);
    bel->name = "bel";
    bel->setinterval(1);
    bel->tick = [this] { belltick(bel); };
    wirepanel();
    input = std::make_unique<inputwiring>(*this);
    wiper = std::make_unique<wiperwiring>(*this);
    scrolling = std::make_unique<scrollwiring>(*this);
    selection = std::make_unique<selectionwiring>(*this);
    instrument = std::make_unique<instrumentwiring>(*this);
    compasses = std::make_unique<compasseswiring>(*this);
    cover = std::make_unique<coverwiring>(*this);
    pointers = std::make_unique<pointerwiring>(*this);
    wirecapture(this);
    installlinkform(this);
    installfontchooser(this);
    colours = std::make_unique<colorwiring>(*this);
    connection = std::make_unique<windowconnection>(*this);
    panel->justalabel[1]->mousedown = [this](int, int, double, double) {
        panel->justalabel[1]->setStyleSheet("color: #FFFFFF; background: transparent;");
    };
    panel->justalabel[1]->mouseup = [this](int, int, double, double) {
        panel->justalabel[1]->setStyleSheet("color: #393072; background: transparent;");
    };
}

geoform::~geoform() {
    // The ports go first, then the wirings in the reverse order of their making (as members),
    // then the widgets with the window.
    connection.reset();
    unwirecapture();
    delete instances;
    if (mainform == this) mainform = nullptr;
}

void geoform::stop(int text) {
    if (text) controls::showmessage(services::langtext(text), 0, "");
    services::restoresystem();
    std::_Exit(0);
}

bool geoform::settlelanguage() {
    services::config.langindex = 99;
    const int index = languageofsetting(getsetting("lang"));
    if (index != 99) {
        services::config.langindex = index;
        return true;
    }
    getlang chooser;
    services::showmodal(&chooser);
    return services::config.langindex != 99;
}

void geoform::choosefolders() {
    const std::string exe = QCoreApplication::applicationDirPath().toStdString();
    const char* home = std::getenv("HOME");
    const folderchoice c = mainwindow::choosefolders(exe, home ? home : "/tmp", processenvironment);
    services::folders.programfolder = c.programfolder;
    services::folders.datafolder = c.datafolder;
    fromstick = c.fromstick;
    services::makepath(services::folders.datafolder + "/");
}

void geoform::readsettings() {
    // Abnormal ends: the raised count reaches the file at once.
    const int n = int(getnumber("abend", 0.0, std::nullopt, 0));
    putsetting("abend", n + 1);
    services::savesettings();
    const boardmeasures m = chooseboardmeasures(n + 1, int(getnumber("bwidth", std::nullopt, std::nullopt, 0)),
                                                int(getnumber("bheight", std::nullopt, std::nullopt, 0)),
                                                services::measures.screenpixelsx, services::measures.screenpixelsy);
    services::measures.boardwidth = m.width;
    services::measures.boardheight = m.height;
    putsetting("bwidth", m.width);
    putsetting("bheight", m.height);
    instruments::setsquare.geomode = int(getnumber("geomode", 0.0, 3.0, 0));
    putsetting("geomode", instruments::setsquare.geomode);
    services::config.serverhost = getsetting("site");
    services::config.serverapp = getsetting("aspapp");
    services::config.nomathtools = getflag("nomath", false);
    services::config.schoolname = getsetting("school");
    if (services::config.serverhost.empty()) {
        services::config.serverhost = "boards.vimrano.example.org";
        putsetting("site", services::config.serverhost);
    }
    if (services::config.serverapp.empty()) {
        services::config.serverapp = "vimrano.asp";
        putsetting("aspapp", services::config.serverapp);
    }
    collapsemode = int(getnumber("nomini", 0.0, 2.0, 0));
    services::config.bellmuted = getflag("nobell", false);
    nosplash = getflag("nosplashscreen", false);
    board::pointers.pencilpointer = getflag("pencil", false);
    instruments::rim.edgeoffset = getflag("tha", false);
}

void geoform::buildboard() {
    board::bitmaps.windowwidth = width();
    board::bitmaps.windowheight = height();
    board::sizeboard();
    board::setpapierpos();
    papier->setGeometry(board::bitmaps.papierleft, board::bitmaps.papiertop, services::measures.boardwidth, services::measures.boardheight);
    board::dcpoolop(0, board::undo.oepsdc, services::measures.boardwidth, services::measures.boardheight, 0xFFFFFF);
    board::oeps(0);
    board::newboard();
}

void geoform::buildfontlist() {
    std::string list;
    for (const QString& family : QFontDatabase::families()) {
        const std::string name = family.toStdString();
        if (("\0" + list).find(std::string("\0", 1) + name + std::string("\0", 1)) == std::string::npos)
            list += name + std::string("\0", 1);
    }
    services::config.fontlist = list;
}

void geoform::installservicehooks() {
    controls::host.qrencodehook = [](const std::string& text, int level) { return boardfiles::qrencode(text, level); };
    services::messages.showmessagehook = [](int kind, const std::string& text, const std::string& qr) {
        return controls::showmessage(text, kind, qr);
    };
    services::messages.showbusyhook = [](bool on) { controls::showbusy(on); };
    services::lifecycle.cleanuphooks.freedcpool = [] {
        int none = 0;
        board::dcpoolop(3, none);
    };
    services::lifecycle.cleanuphooks.clearundo = [] { board::clearundo(); };
    services::lifecycle.cleanuphooks.releasekeepawake = [] { platform::releasekeepawake(); };
    services::lifecycle.cleanuphooks.showtaskbar = [](bool show) { services::showtaskbar(show); };
    services::lifecycle.cleanuphooks.setcursorshown = [](bool show) { services::setcursorshown(show); };
}

bool geoform::startup() {
    caption = services::titletext();
    setWindowTitle(QString::fromStdString(caption));
    // 2. A second copy asks the running one to come forward and ends.
    if (showprevinstance()) return false;
    // From now on a later copy finds this one, also while it still asks for the language.
    instances = listenforinstances([this] { statusarea(false); });
    // 3. Screen.
    const QScreen* screen = QApplication::primaryScreen();
    const QSize size = screen ? screen->size() : QSize(1024, 768);
    services::measures.twipsx = 1440.0 / (screen ? screen->logicalDotsPerInchX() : 96);
    services::measures.twipsy = 1440.0 / (screen ? screen->logicalDotsPerInchY() : 96);
    services::measures.screenpixelsx = size.width();
    services::measures.screenpixelsy = size.height();
    services::measures.screenwidth = size.width() * services::measures.twipsx;
    services::measures.screenheight = size.height() * services::measures.twipsy;
    // 4. The display stays awake while the program runs.
    platform::keepawake();
    // 5, 6. Icon store, busy indicator, housekeeping.
    board::papers.boardunit = int(std::lround(800 * controls::iconstore().factor));
    installservicehooks();
    controls::placebaricon = [](int pressed) -> const platform::Surface& {
        return controls::iconstore().stempel(pressed)->surface;
    };
    controls::showbusy(true);
    Klok->setenabled(true);
    // 7 to 9. Folders and language (messages in English until the language is settled).
    services::config.langindex = 1;
    choosefolders();
    if (!settlelanguage()) stop(0);
    controls::showbusy(true);
    // 10. The lock of the data folder.
    services::singleinstance();
    // 11 to 14. Folders of the data folder and the timetable.
    if (!services::folderexists(services::folders.datafolder + "/boards")) services::makefolder(services::folders.datafolder + "/boards", false);
    services::folders.boardsfolder = services::folders.datafolder + "/boards/";
    services::folders.ebookfolder = services::folders.datafolder + "/ebook";
    services::config.bellplan = services::normtimes(getsetting("times"));
    controls::colorform(this);
    // 17, 18. Screen size and colour depth.
    if (const int text = screencheck(services::measures.screenpixelsx, services::measures.screenpixelsy, screen ? screen->depth() : 24,
                                     board::fill.colordepth))
        stop(text);

    // The rest of the start: settings, tables, the board and the panel.
    readsettings();
    services::filltrigtables();
    services::config.pointerhidden = false;
    board::bitmaps.paperkind = 0;
    boardfiles::listpapers();
    services::setpencolor(0);
    services::pen.pickedcolor = 0;
    startingup = true;
    board::undo.undotaken = false;
    toolindex = -1;
    // 20 to 22, 27, 31, 32. Captions and pictures of the panel; the pen's first shape and width.
    paintpanelcaptions();
    panel->paintbuttons(instruments::setsquare.geomode);
    controls::drawglyphbutton(panel->toolbox[2], false, collapsemode);
    choosedraw(0);
    setlinewidth(2);

    // 33. The dot-raster tile: single dots 3 pixels apart, every second row shifted by one.
    const platform::Surface tile = makerastertile();
    board::dcpoolop(0, board::stamping.rastertile, 180, 180, 0xFFFFFF);
    platform::bitblt(board::pooled(board::stamping.rastertile), 0, 0, 180, 180, tile, 0, 0);

    // 35, 36. Window procedures; the window covers the screen.
    services::hookwindow(papier, services::hookinstall, services::kindboard);
    services::hookform(this);
    setGeometry(0, 0, services::measures.screenpixelsx, services::measures.screenpixelsy);
    // 39. The board.
    board::installpapers();
    board::host.refreshpapierhook = [this](int x, int y, int w, int h) { papier->update(x, y, w, h); };
    board::host.movepapierhook = [this](int left, int top) { papier->move(left, top); };
    board::stamping.boardwidget = papier;
    // 37. The pointer button shows the pointer shown.
    toolstate(13, 0);
    buildboard();
    showcompasses(false);
    selectionmode(false);
    // 40. The panel at its stored place, inside the screen.
    placepanel();
    loadlinks(booksshown); // the links menu from the settings
    // 41, 42. Font list; random numbers from the clock.
    buildfontlist();
    expressions::randomize(std::uint32_t(QTime::currentTime().msecsSinceStartOfDay() / 1000));
    expressions::host.keepresponsivehook = [] { services::keepresponsive(); };
    // 44. The pen is the current tool.
    toolbutclick(0);
    // 45, 46. The last board comes back with its paper.
    loadcurrentboard();
    startingup = false;
    controls::showbusy(false);

    // 47, 48. The about window, then the start messages.
    if (!nosplash) {
        copyrightsform about;
        services::showmodal(&about);
        putsetting("nosplashscreen", 0);
    }
    if (getnumber("abend", 0.0, std::nullopt, 0) > 2) {
        controls::showmessage(services::langtext(127), 0, "");
    } else {
        // Now and then the boards server is asked whether a newer version is out.
        std::mt19937 generator{std::random_device{}()};
        const float r = std::uniform_real_distribution<float>(0.0f, 1.0f)(generator);
        const std::string newer = newerversion(r, latestversionhook, services::versiontext());
        if (!newer.empty()) controls::showmessage(services::langtext(191, newer, ""), 0, "");
    }
    if (fromstick) controls::showmessage(services::langtext(434), 0, "");
    // 51. Recent colours.
    loadrecentcolours();
    // 52. The board's font.
    board::readboardfont();
    // 53. The panel laid out; its collapse timer shows it a moment later.
    finishpanel();
    return true;
}

void geoform::armklok(const std::string& command) {
    // A quit request, once made, is never replaced: the next tick ends the program.
    if (Klok->tag == "quit" && command != "quit") return;
    Klok->setenabled(false);
    Klok->setinterval(1);
    Klok->tag = command;
    Klok->setenabled(true);
}

void geoform::askquit() {
    setEnabled(false);
    controls::showbusy(true);
    armklok("quit");
}

void geoform::kloktick() {
    board::trimundo(false);
    showclock(panel);
    const QScreen* screen = QApplication::primaryScreen();
    const bool screenchanged = screen && (screen->size().width() != services::measures.screenpixelsx ||
                                          screen->size().height() != services::measures.screenpixelsy);
    if (Klok->tag == "quit" || screenchanged) {
        exitpath(Klok->tag == "quit");
        return;
    }
    if (Klok->tag == "focus") {
        Klok->tag.clear();
        Klok->setinterval(5000);
        services::safefocus(papier);
    }
}

void geoform::exitpath(bool quit) {
    if (exiting) return;
    exiting = true;
    Klok->setenabled(false);
    if (board::host.dropselectionhook) board::host.dropselectionhook();
    putsetting("toolframe.x", panelx);
    putsetting("nomini", collapsemode);
    putsetting("toolframe.y", panely);
    putsetting("geomode", instruments::setsquare.geomode);
    putsetting("abend", "0");
    saverecentcolours();
    board::writeboardfont();
    putsetting("keyboardsize", services::kbsize());
    putsetting("tha", instruments::rim.edgeoffset);
    services::savesettings();
    if (!quit) controls::showmessage(services::langtext(361), 0, "");
    // The board is written while the data folder is still ours: the lock goes with the clean-up.
    savecurrentboard();
    services::restoresystem();
    std::_Exit(0);
}

void geoform::statusarea(bool how) {
    if (how && !minimised) {
        minimised = true;
        showMinimized();
    } else if (!how && minimised) {
        minimised = false;
        showFullScreen();
        forceforegroundwindow(this);
        // Left by minimising from the digital book: the book comes back with the panel whole.
        if (reopenebook) {
            reopenebook = false;
            togglepanel(false, false);
            toolbutclick(16);
        }
    }
}

void geoform::forceforegroundwindow(QWidget* w) {
    if (!w) return;
    w->show();
    w->raise();
    w->activateWindow();
    services::safefocus(w);
}

void geoform::closeEvent(QCloseEvent* event) {
    // Whatever asks to close the window: the unload is cancelled and the quit path runs.
    event->ignore();
    askquit();
}

void geoform::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        for (int twice = 0; twice < 2; ++twice) {
            if (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized)) {
                statusarea(false);
                services::showtaskbar(false);
                armklok("focus");
            } else {
                services::showtaskbar(true);
            }
        }
    }
    platform::Form::changeEvent(event);
}

void geoform::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton) statusarea(false);
    platform::Form::mouseMoveEvent(event);
}

} // namespace mainwindow
