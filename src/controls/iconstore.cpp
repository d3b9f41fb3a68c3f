#include "controls/iconstore.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QBitmap>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QElapsedTimer>
#include <QTimer>

#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "expressions/errors.h"
#include "platform/blits.h"
#include "platform/windowroles.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/numtext.h"

namespace controls {

namespace {

constexpr double designtwips = 15; // layout units per pixel the design sizes are given at
constexpr int placeholderframe = 7483449;

QString iconfile(int n) { return QStringLiteral(":/icons/icon-%1.svg").arg(n, 3, 10, QChar('0')); }
QString stempelfile(int i) {
    return i ? QStringLiteral(":/icons/stempel-1.svg") : QStringLiteral(":/icons/stempel.svg");
}

// Pixels of a box of `design` pixels at 15 layout units per pixel on this screen.
int screenpixels(int design, double twips) { return int(services::ceiling(design * designtwips / twips)); }

} // namespace

bool drawpicture(platform::Surface& target, const QString& file) {
    target.cls();
    if (target.isnull()) return false;
    QSvgRenderer renderer;
    const bool ok = QFile::exists(file) && renderer.load(file) && renderer.isValid();
    if (!ok) {
        target.box(0, 0, target.width() - 1, target.height() - 1, placeholderframe, false);
        return false;
    }
    QImage image(target.width(), target.height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(platform::qcolour(target.backcolor));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, target.width(), target.height()));
    }
    target.image() = image.convertToFormat(QImage::Format_RGB32);
    return true;
}

const std::vector<int>& icontainer::indexes() {
    static const std::vector<int> list = [] {
        std::vector<int> out;
        for (int n = 0; n < 700 + 3; ++n)
            if (!designsize(n).isEmpty()) out.push_back(n);
        return out;
    }();
    return list;
}

QSize icontainer::designsize(int n) {
    auto in = [](int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); };
    if (n >= 0 && n < 200) {
        const int m = n % 100;
        const bool big = (m >= 0 && m <= 8) || m == 10 || m == 11 || (m >= 13 && m <= 17) || (m >= 19 && m <= 23) ||
                         (m >= 37 && m <= 42) || (m >= 48 && m <= 51) || (m >= 53 && m <= 57);
        const bool small =
            m == 9 || m == 12 || m == 18 || (m >= 24 && m <= 36) || (m >= 43 && m <= 47) || m == 52 || m == 60;
        if (big) return {36, 36};
        if (small) return {24, 24};
        if (n == 161 || n == 162) return {36, 36};
        return {0, 0};
    }
    if (in(n, {202, 217, 302, 402, 502, 602, 702})) return {36, 36};
    if (n >= 244 && n <= 247) return {24, 24};
    return {0, 0};
}

icontainer::icontainer() {
    name = "icontainer";
    setEnabled(false);
    for (int n : indexes()) {
        const QSize size = designsize(n);
        auto* box = new platform::PictureBox(this, size.width(), size.height());
        box->name = "icons";
        box->index = n;
        box->surface.backcolor = standardbackcolour;
        pictures[n] = {box, iconfile(n)};
    }
    for (int i = 0; i < 2; ++i) {
        stamps[i].box = new platform::PictureBox(this, 26, 88);
        stamps[i].box->name = "stempel";
        stamps[i].box->index = i;
        stamps[i].box->surface.backcolor = standardbackcolour;
        stamps[i].file = stempelfile(i);
    }
    fontobject.fontname = "Arial";
    fontobject.fontsize = 9;
}

platform::PictureBox* icontainer::drawnbox(entry& e) const {
    if (!e.drawn) {
        e.drawn = true;
        drawpicture(e.box->surface, e.file);
    }
    return e.box;
}

platform::PictureBox* icontainer::icons(int n) const {
    auto it = pictures.find(n);
    return it == pictures.end() ? nullptr : drawnbox(it->second);
}

platform::PictureBox* icontainer::stempel(int i) const { return i == 0 || i == 1 ? drawnbox(stamps[i]) : nullptr; }

void icontainer::loadicons() {
    factor = 1;
    double largest = 0;
    auto load = [&](entry& e, QSize design) {
        // Sizes in layout units: the box's design size, and the size its picture (drawn at
        // its own pixel size) takes on this screen.
        const double w = design.width() * designtwips, h = design.height() * designtwips;
        const double w2 = design.width() * services::measures.twipsx, h2 = design.height() * services::measures.twipsy;
        const int pw = screenpixels(design.width(), services::measures.twipsx);
        const int ph = screenpixels(design.height(), services::measures.twipsy);
        e.box->resize(pw, ph);
        e.box->resizepicture(pw, ph);
        e.drawn = false; // drawn anew at this size when next asked for
        if (w2 == w && h2 == h) return;
        if (w > largest) {
            largest = w;
            factor = w2 / w;
        }
        if (h > largest) {
            largest = h;
            factor = h2 / h;
        }
    };
    for (auto& [n, e] : pictures) load(e, designsize(n));
    for (entry& e : stamps) load(e, QSize(26, 88));
}

icontainer& iconstore() {
    static icontainer* store = [] {
        auto* s = new icontainer;
        s->loadicons();
        if (!placebaricon)
            placebaricon = [](int pressed) -> const platform::Surface& {
                return iconstore().stempel(pressed ? 1 : 0)->surface;
            };
        return s;
    }();
    return *store;
}

bool setbuttonicon(platform::PictureBox* button, bool on, int set) {
    if (!button) return false;
    // A Tag such as "-7" or a number beyond every icon names no picture and is no fault.
    const double tagnumber = services::texttonum(button->tag);
    if (!std::isfinite(tagnumber)) return false;
    const double n = double(services::roundhalfeven(std::clamp(tagnumber, -1e9, 1e9))) + (on ? 100 : 0) + 200.0 * set;
    const platform::PictureBox* icon = n >= 0 && n <= 100000 ? iconstore().icons(int(n)) : nullptr;
    if (!icon) return false;
    button->surface.cls();
    platform::bitblt(button->surface, 0, 0, icon->surface.width(), icon->surface.height(), icon->surface, 0, 0);
    button->refresh();
    return true;
}

void buttonicon(platform::PictureBox* button, bool on, int set) {
    if (button && !setbuttonicon(button, on, set)) expressions::raise(expressions::errsubscript);
}

hourglassform::hourglassform() : platform::Form(nullptr) {
    name = "hourglassform";
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    const int w = int(services::roundto(4500 / services::measures.twipsx, 0));
    const int h = int(services::roundto(8250 / services::measures.twipsy, 0));
    resize(w, h);
    setwidgetbackcolour(this, platform::white);
    picture =
        new platform::PictureBox(this, int(services::roundto(298 * designtwips / services::measures.twipsx, 0)), h);
    picture->surface.backcolor = platform::white;
    drawpicture(picture->surface, QStringLiteral(":/icons/hourglass.svg"));
    setCursor(Qt::WaitCursor);
    setEnabled(false);
    // Only the hourglass shows (white is left out), translucent grey over what lies under it.
    // (The mask marks the white pixels with bit 0; a region made from it holds the others.)
    QImage shape = picture->surface.image().createMaskFromColor(qRgb(255, 255, 255), Qt::MaskInColor);
    QBitmap bits = QBitmap::fromImage(shape);
    if (bits.isNull())
        clearMask();
    else
        setMask(QRegion(bits));
    setalpha(96);
    timer = new platform::Timer(this);
    timer->setinterval(1);
    // Timers run only when the program has nothing else to do: the first idle moment.
    timer->tick = [this] {
        timer->setenabled(false);
        hide();
    };
}

void hourglassform::activate() {
    double sw = services::measures.screenwidth, sh = services::measures.screenheight;
    if (sw <= 0 || sh <= 0) {
        const QScreen* screen = QApplication::primaryScreen();
        sw = (screen ? screen->size().width() : 1024) * services::measures.twipsx;
        sh = (screen ? screen->size().height() : 768) * services::measures.twipsy;
    }
    move(int(services::roundto((sw / services::measures.twipsx - width()) / 2, 0)),
         int(services::roundto((sh / services::measures.twipsy - height()) / 2, 0)));
    // A utility window of the window the teacher works in, kept above it by the window manager
    // (also above the full-screen board), and no entry of the taskbar.
    if (!isVisible()) {
        platform::belongto(this, platform::ownerwindow(this));
        platform::keepofftaskbar(this);
    }
    show();
    raise();
    repaint();
    timer->setenabled(true);
}

namespace {

struct heldbusy {
    bool holding = false;
    bool wanted = false;
    QElapsedTimer since;
    int delay = 0;
    bool armed = false;   // a look at the wish is on its way
    unsigned round = 0;   // counts the holds and releases: an older look finds nothing to do
};
heldbusy held;

void showbusynow() {
    if (!busyindicator) busyindicator = new hourglassform;
    busyindicator->activate();
}

// The held wish, once its time has come: not over a window that waits for the teacher (the
// indicator would have gone at its first idle moment).
void showheldbusy() {
    if (!held.holding || !held.wanted) return;
    held.wanted = false;
    if (QApplication::activeModalWidget()) return;
    showbusynow();
}

} // namespace

void showbusy(bool flag) {
    if (!flag) return;
    if (!held.holding) {
        showbusynow();
        return;
    }
    held.wanted = true;
    const qint64 left = held.delay - held.since.elapsed();
    if (left <= 0) {
        showheldbusy();
        return;
    }
    if (held.armed) return;
    held.armed = true;
    QTimer::singleShot(int(left), QCoreApplication::instance(), [round = held.round] {
        if (round != held.round) return;
        held.armed = false;
        showheldbusy();
    });
}

void holdbusy(int delay) {
    const unsigned round = held.round + 1;
    held = {};
    held.round = round;
    held.holding = true;
    held.delay = delay;
    held.since.start();
}

void releasebusy() {
    const unsigned round = held.round + 1;
    held = {};
    held.round = round;
}

} // namespace controls
