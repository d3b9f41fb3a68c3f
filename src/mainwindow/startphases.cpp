#include "mainwindow/startphases.h"

#include <QApplication>
#include <QGuiApplication>
#include <QFontDatabase>
#include <QLocalServer>
#include <QScreen>
#include <QTime>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <cstdlib>
#include <cerrno>

#include "boardfiles/conversion.h"
#include "boardfiles/imagefiles.h"
#include "board/bitmaps.h"
#include "board/boardfont.h"
#include "board/floodfill.h"
#include "board/input.h"
#include "board/papers.h"
#include "board/pointers.h"
#include "board/pool.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "boardfiles/paperlist.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/iconstore.h"
#include "controls/message.h"
#include "expressions/evaluator.h"
#include "expressions/rootfinder.h"
#include "instruments/geo.h"
#include "instruments/geoedge.h"
#include "mainwindow/copyrights.h"
#include "mainwindow/currentboard.h"
#include "mainwindow/geoform.h"
#include "mainwindow/getlang.h"
#include "mainwindow/instance.h"
#include "mainwindow/links.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/recentcolours.h"
#include "mainwindow/startup.h"
#include "mainwindow/toolframe.h"
#include "platform/blits.h"
#include "platform/keepawake.h"
#include "process/endsignals.h"
#include "services/belltimes.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/hooks.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/printdialog.h"
#include "services/settings.h"
#include "services/windowhelpers.h"

namespace mainwindow {

namespace {

// How long (ms) the start waits for the board's first painting before it settles anyway.
constexpr int settlelimit = 1000;
// The steps of settling: the first ones make the board whole (what an input needs before it is
// taken), the last one starts what lives beside the board.
constexpr int boardsteps = 3, allsteps = 4;
// How long (ms) a press, touch or key held at the start may hold up what lives beside the board.
constexpr int heldlimit = 3000;

// How often (ms) a message of a newer version that has to wait looks again whether it may show.
constexpr int versionretry = 250;
// The texts of a data folder that is read-only and of one that has gone.
constexpr int textdatafoldergone = 472;
constexpr int textreadonlydata = 473;

// The message of a newer version, shown once the teacher is back at the board: never over
// another window that waits for an answer (the start messages came before any of them), never
// in the middle of a gesture on the board, and not at all once the program is ending.
void shownewerversion(geoform* f, const std::string& newer) {
    if (f->ending()) return;
    if (QApplication::activeModalWidget() || board::input.boarddown) {
        QTimer::singleShot(versionretry, f, [f, newer] { shownewerversion(f, newer); });
        return;
    }
    controls::showmessage(services::langtext(191, newer, ""), 0, "");
}

// Watches the start's first moments: `painted` is arranged for the event loop once the board
// has been painted for the first time (the first frame is on the screen before it runs) (once);
// `input` runs before every press, touch, key or wheel of the program is handled, told whether
// a release is to follow, and `released` once a press, touch or key has been let go (no mouse
// button held any more).
class firstmoments : public QObject {
public:
    firstmoments(QObject* board, std::function<void()> painted, std::function<void(bool)> input,
                 std::function<void()> released)
        : board(board), painted(std::move(painted)), input(std::move(input)), released(std::move(released)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~firstmoments() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Paint:
            if (watched == board && painted) QTimer::singleShot(0, this, std::exchange(painted, nullptr));
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
        case QEvent::KeyPress:
            // Seen once at the window and once at the widget: the first of them counts.
            if (!down) {
                down = true;
                input(true);
            }
            break;
        case QEvent::Wheel: input(false); break;
        case QEvent::MouseButtonRelease:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletRelease:
        case QEvent::KeyRelease:
            if (down && QGuiApplication::mouseButtons() == Qt::NoButton) {
                down = false;
                released();
            }
            break;
        default: break;
        }
        return false;
    }

private:
    QObject* board;
    std::function<void()> painted;
    std::function<void(bool)> input;
    std::function<void()> released;
    bool down = false;
};

} // namespace

using services::getflag;
using services::getnumber;
using services::getsetting;
using services::putsetting;

startphases::startphases(geoform& owner) : form(owner) {}

startphases::~startphases() {
    services::messages = {};
    expressions::host = {};
    services::lifecycle.cleanuphooks = {};
    delete instances;
}

bool startphases::firstcopy() {
    switch (showprevinstance()) {
    case copyfound::forward: return false;
    case copyfound::stillending:
        // Asked to end while it waited: nothing of this start is left to undo.
        if (process::takeendsignal()) return false;
        // The copy that holds the lock is held up (said on the error channel): running beside it
        // would meet its lock of the data folder, and its board and settings written after this
        // start read them.
        services::endprogram(1);
    case copyfound::none: break;
    }
    // From here this copy holds the lock: later starts find it, also while it asks for the
    // language. A start that waited here leaves its launcher's busy pointer until its first
    // window shows.
    geoform* f = &form;
    instances = listenforinstances([f] { f->comeforward(); }, [f] { return f->ending(); });
    return true;
}

void startphases::screen() {
    const QScreen* s = QApplication::primaryScreen();
    const QSize size = s ? s->size() : QSize(1024, 768);
    services::measures.twipsx = 1440.0 / (s ? s->logicalDotsPerInchX() : 96);
    services::measures.twipsy = 1440.0 / (s ? s->logicalDotsPerInchY() : 96);
    services::measures.screenpixelsx = size.width();
    services::measures.screenpixelsy = size.height();
    services::measures.screenwidth = size.width() * services::measures.twipsx;
    services::measures.screenheight = size.height() * services::measures.twipsy;
    board::papers.boardunit = int(std::lround(800 * controls::iconstore().factor));
    // From here messages show in the message window, long searches keep the window
    // responsive, and the exit's clean-up frees the board's memory and undo store.
    services::messages.showmessagehook = [](int kind, const std::string& text, const std::string& qr) {
        return controls::showmessage(text, kind, qr);
    };
    services::messages.showbusyhook = [](bool on) { controls::showbusy(on); };
    expressions::host.keepresponsivehook = [] { services::keepresponsive(); };
    services::cleanupsteps& cleanup = services::lifecycle.cleanuphooks;
    cleanup = {};
    cleanup.freedcpool = [] {
        int none = 0;
        board::dcpoolop(board::poolclear, none);
    };
    cleanup.clearundo = [] { board::clearundo(); };
    cleanup.releasekeepawake = [] { platform::releasekeepawake(); };
    cleanup.showtaskbar = [](bool show) { services::showtaskbar(show); };
    cleanup.setcursorshown = [](bool show) { services::setcursorshown(show); };
    cleanup.keepbeforestop = [f = &form] { f->keepatstop(); };
    // The data folder gone (a stick pulled): the board stays in memory while the teacher is
    // asked to put it back; yes tries the write again.
    services::datafolderquestion = [] {
        return controls::showmessage(services::langtext(textdatafoldergone), 1, "");
    };
    controls::showbusy(true);
    form.Klok->setenabled(true);
}

bool startphases::foldersandlanguage() {
    // Messages are in English until the language is settled.
    services::config.langindex = 1;
    choosefolders();
    if (!settlelanguage()) return false;
    controls::showbusy(true);
    if (readonlydata) controls::showmessage(services::langtext(textreadonlydata), 0, "");
    // The lock of the data folder.
    services::singleinstance();
    // The folders of the data folder and the timetable.
    if (!services::folderexists(services::folders.datafolder + "/boards"))
        services::makefolder(services::folders.datafolder + "/boards", false);
    services::folders.boardsfolder = services::folders.datafolder + "/boards/";
    // What replaces cut short (a stick pulled, a power cut) left behind goes.
    services::removeleftovers(services::folders.datafolder);
    services::removeleftovers(services::folders.boardsfolder);
    services::folders.ebookfolder = services::folders.datafolder + "/ebook";
    services::config.bellplan = services::normtimes(getsetting("times"));
    controls::colorform(&form);
    // The screen's size and colour depth.
    const QScreen* s = QApplication::primaryScreen();
    if (const int text = screencheck(services::measures.screenpixelsx, services::measures.screenpixelsy,
                                     s ? s->depth() : 24, board::fill.colordepth))
        form.stop(text);
    return true;
}

void startphases::choosefolders() {
    const std::string exe = QCoreApplication::applicationDirPath().toStdString();
    const char* home = std::getenv("HOME");
    const folderchoice c = mainwindow::choosefolders(exe, home ? home : "/tmp", processenvironment);
    services::folders.programfolder = c.programfolder;
    services::folders.datafolder = c.datafolder;
    fromstick = c.fromstick;
    owndata = c.owndata;
    // The folder is tried before anything asks the teacher or reads a setting: a home that is
    // read-only or full stops the start here, with the disk message, and the error channel
    // names the folder and the cause for whoever reads the log.
    int error = 0;
    if (const std::string cause = datafolderproblem(c.datafolder, &error); !cause.empty()) {
        // A folder on a disk that may only be read (a stick locked, a share mounted read-only)
        // opens read-only: its boards show, and nothing is written into it.
        readonlydata = error == EROFS && services::folderexists(c.datafolder);
        std::fprintf(stderr, "Vimrano: the data folder %s cannot be %s: %s\n", c.datafolder.c_str(),
                     readonlydata ? "written; it opens read-only" : "used", cause.c_str());
        std::fflush(stderr);
        if (!readonlydata) services::diskfailure();
    }
    // From here on the folder is the one found now: no write makes it again, elsewhere.
    if (!services::holddatafolder(c.datafolder, readonlydata)) {
        std::fprintf(stderr, "Vimrano: the data folder %s cannot be opened.\n", c.datafolder.c_str());
        std::fflush(stderr);
        services::diskfailure();
    }
}

bool startphases::settlelanguage() {
    services::config.langindex = 99;
    const int index = languageofsetting(getsetting("lang"));
    if (index != 99) {
        services::config.langindex = index;
        return true;
    }
    getlang chooser;
    services::showmodal(&chooser);
    // The time the teacher took to choose is not the start's.
    controls::holdbusy(startbusydelay);
    return services::config.langindex != 99;
}

void startphases::settings() {
    // From here the last board's picture is read and decoded on a thread of its own, beside the
    // settings, the panel's pictures and the paper, up to the last board's phase that takes it.
    lastpicture = readlastboard();
    readsettings();
    services::filltrigtables();
    services::config.pointerhidden = false;
    board::bitmaps.paperkind = 0;
    boardfiles::listpapers();
    services::setpencolor(0);
    services::pen.pickedcolor = 0;
    form.startingup = true;
    board::undo.undotaken = false;
    form.controller->toolindex = -1;
}

void startphases::readsettings() {
    // Abnormal ends: the raised count reaches the file at once.
    const int n = int(getnumber("abend", 0.0, std::nullopt, 0));
    putsetting("abend", n + 1);
    services::savesettings();
    abendfound = n;
    const boardmeasures m = chooseboardmeasures(n + 1, int(getnumber("bwidth", std::nullopt, std::nullopt, 0)),
                                                int(getnumber("bheight", std::nullopt, std::nullopt, 0)),
                                                services::measures.screenpixelsx, services::measures.screenpixelsy);
    services::measures.boardwidth = m.width;
    services::measures.boardheight = m.height;
    putsetting("bwidth", m.width);
    putsetting("bheight", m.height);
    instruments::setsquare.geomode = int(getnumber("geomode", 0.0, 3.0, 0));
    putsetting("geomode", instruments::setsquare.geomode);
    schoolserverdefaults();
    services::config.nomathtools = getflag("nomath", false);
    services::config.schoolname = getsetting("school");
    form.controller->collapsemode = int(getnumber("nomini", 0.0, 2.0, 0));
    services::config.bellmuted = getflag("nobell", false);
    form.nosplash = getflag("nosplashscreen", false);
    board::pointers.pencilpointer = getflag("pencil", false);
    instruments::rim.edgeoffset = getflag("tha", false);
}

void startphases::schoolserverdefaults() {
    // The school's boards server, named once for every user of the machine.
    schoolserver = {};
    if (const std::string file = schoolfile("boards", services::folders.programfolder, owndata); !file.empty()) {
        int error = 0;
        const std::string text = services::readfile(file, true, &error);
        schoolserver.file = file;
        if (!error) schoolserver.defaults = readboardsfile(text);
        // A file that cannot be read, or names no server (empty, or no "site =" line), is named
        // here and in the setup window: sharing then goes to the built-in server.
        if (error || !schoolserver.defaults.named) {
            schoolserver.problem = file;
            std::fprintf(stderr, "Vimrano: the boards server file %s %s; sharing uses %s\n", file.c_str(),
                         error ? "cannot be read" : "names no server", schoolserver.defaults.site.c_str());
        }
    }
    // A user who chose no server of their own follows the default: a stored copy of a default
    // (earlier versions stored the one in use at every first start) is cleared, so that it
    // never holds on to a server the school has since left.
    const boardsserverchoice& d = schoolserver.defaults;
    const std::string site = getsetting("site"), app = getsetting("aspapp");
    services::config.serverhost = serverinuse(site, d.site, formerserverhost, true);
    services::config.serverapp = serverinuse(app, d.app, builtinserverapp, false);
    if (!site.empty() && !ownserverchoice(site, d.site, formerserverhost, true)) putsetting("site", "");
    if (!app.empty() && !ownserverchoice(app, d.app, builtinserverapp, false)) putsetting("aspapp", "");
}

void startphases::panelpictures() {
    form.controller->paintpanelcaptions();
    form.controller->panel->paintbuttons(instruments::setsquare.geomode);
    controls::drawglyphbutton(form.controller->panel->toolbox[2], false, form.controller->collapsemode);
    form.controller->choosedraw(0);
    form.controller->setlinewidth(2);
}

void startphases::coverscreen() {
    services::hookwindow(form.papier, services::hookinstall, services::kindboard);
    services::hookform(&form);
    form.setGeometry(0, 0, services::measures.screenpixelsx, services::measures.screenpixelsy);
    board::stamping.boardwidget = form.papier;
}

void startphases::makeboard() {
    // The dot-raster tile: single dots 3 pixels apart, every second row shifted by one.
    const platform::Surface tile = makerastertile();
    board::dcpoolop(board::poolnew, board::stamping.rastertile, 180, 180, 0xFFFFFF);
    platform::bitblt(board::pooled(board::stamping.rastertile), 0, 0, 180, 180, tile, 0, 0);
    board::installpapers();
    // The pointer button shows the pointer shown.
    form.controller->toolstate(13, 0);
    buildboard();
    form.controller->showcompasses(false);
    form.controller->selectionmode(false);
}

void startphases::buildboard() {
    board::bitmaps.windowwidth = form.width();
    board::bitmaps.windowheight = form.height();
    board::setpapierpos();
    form.papier->setGeometry(board::bitmaps.papierleft, board::bitmaps.papiertop, services::measures.boardwidth,
                             services::measures.boardheight);
    // Only the paper shows at first: the visible board shares its pixels until boardlayers().
    // From a warm home it is the last board's paper, built once, while its picture is read.
    if (const std::optional<int> kind = lastboardkind()) {
        board::bitmaps.paperkind = *kind;
        if (!lastpicture) lastpicture = readlastboard();
    }
    board::buildpaper();
    blankkind = board::bitmaps.paperkind;
    board::bitmaps.papier.image() = board::pooled(board::bitmaps.paperdc).image();
    board::refreshpapier(0, 0, board::bitmaps.papier.width(), board::bitmaps.papier.height());
    board::setpapierpos();
}

void startphases::boardlayers() {
    inklayer();
    undobase();
}

void startphases::inklayer() {
    // The last board's ink, laid only where the first frame was painted, gets its visible board.
    board::wholepapier();
    if (inkmade) return;
    inkmade = true;
    // The visible board keeps its measures and the paper it shows; the ink layer is white (a
    // layer made here is white as it is made).
    const bool madehere = board::bitmaps.zonderruitjes.isnull();
    board::sizeboard();
    if (!madehere) board::bitmaps.zonderruitjes.fill(platform::white);
    board::bitmaps.papier.image().detach();
}

void startphases::undobase() {
    if (undomade) return;
    undomade = true;
    board::dcpoolop(board::poolnew, board::undo.oepsdc, services::measures.boardwidth, services::measures.boardheight,
                    0xFFFFFF);
    board::oeps(board::oepsreset);
}

void startphases::readypanel() {
    form.controller->placepanel();
    loadlinks(form.controller->booksshown); // the links menu from the settings
    buildfontlist();
    expressions::randomize(std::uint32_t(QTime::currentTime().msecsSinceStartOfDay() / 1000));
    form.controller->toolbutclick(0);
}

void startphases::buildfontlist() {
    std::string list;
    for (const QString& family : QFontDatabase::families()) {
        const std::string name = family.toStdString();
        if (("\0" + list).find(std::string("\0", 1) + name + std::string("\0", 1)) == std::string::npos)
            list += name + std::string("\0", 1);
    }
    services::config.fontlist = list;
}

void startphases::lastboard() {
    // Boards of older versions become PNG files; then the last board comes back with its paper.
    // An end signal during the conversion ends the start after the file under way.
    if (!boardfiles::converttopng()) return;
    // The last board's picture becomes its ink layer as it is read, on the paper shown already;
    // the undo base (nothing to undo yet) follows once the board shows, and so does a white
    // layer where no picture came.
    setasidenotice = loadcurrentboard(blankkind, lastpicture.get());
    lastpicture.reset();
    inkmade = inkmade || (board::bitmaps.zonderruitjes.width() == services::measures.boardwidth &&
                          board::bitmaps.zonderruitjes.height() == services::measures.boardheight);
    form.startingup = false;
    controls::showbusy(false);
}

void startphases::greetings() {
    if (!form.nosplash) {
        copyrightsform about;
        services::showmodal(&about);
        putsetting("nosplashscreen", 0);
    }
    if (getnumber("abend", 0.0, std::nullopt, 0) > 2) {
        controls::showmessage(services::langtext(127), 0, "");
    } else if (const float r = versiondraw(); r > 0.95f) {
        // Now and then the boards server is asked whether a newer version is out: once the
        // board shows, never holding it up; the message comes when (if) the answer does.
        geoform* f = &form;
        QTimer::singleShot(0, f, [r, f] {
            asknewerversion(r, latestversionhook, services::versiontext(), [f](const std::string& newer) {
                // Shown from the event loop, not from inside the network's signal.
                QTimer::singleShot(0, f, [f, newer] { shownewerversion(f, newer); });
            });
        });
    }
    if (fromstick) controls::showmessage(services::langtext(434), 0, "");
}

void startphases::keyboard() {
    // The board does not wait for the keyboard program: it is configured when its socket opens.
    services::kbshowsoon(std::nullopt, std::nullopt, std::nullopt, false);
}

void startphases::finish() {
    loadrecentcolours();
    board::readboardfont();
    form.controller->finishpanel();
}

void startphases::settlesoon() {
    // After the first painting the steps go one per turn of the event loop; the first input
    // takes what the board needs at once.
    watch = std::make_unique<firstmoments>(
        form.papier, [this] { settlesteps(); },
        [this](bool releasefollows) {
            held = releasefollows && waitforrelease;
            settle();
            // A release that never comes (a grab taken away mid-press) holds the rest up no longer.
            if (held && !heldbound) {
                heldbound = true;
                QTimer::singleShot(heldlimit, &form, [this] {
                    waitforrelease = held = false;
                    settlerest();
                });
            }
        },
        [this] {
            held = false;
            settlerest();
        });
    // A board that is not painted soon (a window system that holds it back) settles all the same.
    QTimer::singleShot(settlelimit, &form, [this] { settlesteps(); });
}

void startphases::settle() {
    // The input meets the board whole: its layers and the baseline of what the disk holds come
    // first. What is left is no part of the board and follows from the event loop once the input
    // has been let go, so that no start work stands between a press and its release.
    while (settled < boardsteps && settlenext()) {
    }
    settlerest();
}

void startphases::settlerest() {
    if (settled == 0 || settled >= allsteps || steppending) return;
    steppending = true;
    QTimer::singleShot(0, &form, [this] { settlestep(); });
}

void startphases::settlesteps() {
    // Once: the first painting or the time limit, whichever comes first.
    if (settled > 0 || steppending) return;
    settlestep();
}

void startphases::settlestep() {
    steppending = false;
    // What lives beside the board waits while a press, touch or key is held: its release
    // arranges the step again.
    if (settled >= boardsteps && held) return;
    // One step, then the event loop: the display's events and a ping that came meanwhile are
    // answered between the steps, each of which alone holds the window's thread for a moment.
    if (settlenext() && !steppending) {
        steppending = true;
        QTimer::singleShot(0, &form, [this] { settlestep(); });
    }
}

bool startphases::settlenext() {
    if (settled >= allsteps) return false;
    // Counted first: a step that lets the event loop run (and an input there) never runs twice.
    switch (settled++) {
    case 0: inklayer(); break;
    case 1: undobase(); break;
    case 2: form.keeper.baseline(); break;
    case 3:
        // An end signal that came as the board showed may not have been read yet: the end it
        // asks for starts no keyboard program.
        if (!process::endsignalcame()) keyboard();
        // The display stays awake while the program runs: asked once the board shows, as its
        // questions to the X server (the screen saver's settings) wait for their answers.
        platform::keepawake();
        // The printing libraries load on a worker while the board sits idle after its start.
        services::warmprintsupport();
        // A last board set aside is told once the board shows.
        if (!setasidenotice.empty())
            QTimer::singleShot(0, &form, [text = std::exchange(setasidenotice, std::string())] {
                controls::showmessage(text, 0, "");
            });
        // Dropped last and later: this may run from inside its own filter.
        if (watch) watch.release()->deleteLater();
        break;
    default: break;
    }
    return settled < allsteps;
}

void startphases::abandon() {
    if (!abendfound) return;
    putsetting("abend", *abendfound);
    services::savesettings();
}

} // namespace mainwindow
