#include "controls/popupwindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "controls/dressing.h"
#include "services/globals.h"
#include "services/hooks.h"
#include "services/longwork.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace controls {

namespace {

constexpr int atpointer = -32768;
constexpr int clickpause = 300; // ms the chosen row stays highlighted

int screenx() {
    if (services::measures.screenpixelsx > 0) return services::measures.screenpixelsx;
    const QScreen* s = QApplication::primaryScreen();
    return s ? s->size().width() : 1024;
}
int screeny() {
    if (services::measures.screenpixelsy > 0) return services::measures.screenpixelsy;
    const QScreen* s = QApplication::primaryScreen();
    return s ? s->size().height() : 768;
}

bool startswith(const std::string& s, char c) { return !s.empty() && s.front() == c; }
bool isdigitrow(const std::string& text) { return !text.empty() && text.front() >= '0' && text.front() <= '9'; }

// Pen width of row i of a pen-width list: 1 to 7, then 18.
int penrowwidth(int i) { return i >= 7 ? 18 : i + 1; }

} // namespace

fatpopupform::fatpopupform() {
    name = "fatpopupform";
    // A popup takes every mouse and key input while it is open, also over a modal window;
    // a click outside it comes here too and goes no further.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_NoMouseReplay);
    setalpha(230);
    defaultcharset(this);
    inside = new QWidget(this);
    inside->move(1, 1);
    Pic = new platform::PictureBox(inside, 0, 0);
    Pic->name = "Pic";
    Pic->surface.fontname = "Arial";
    Pic->surface.fontsize = 16;
    Pic->surface.fillcolor = platform::white;
    Pic->surface.backcolor = popupbackcolour;
    Pic->hide();
    // Only the rows about the view are painted: a list of thousands of rows is never one picture.
    Pic->band = true;
    Pic->installEventFilter(this);
    formfont.fontname = "Arial";
    formfont.fontsize = 15.75;
    lineheight = Pic->surface.textheight("#");
    timer = new platform::Timer(this);
    timer->name = "Timer";
    timer->setinterval(100);
    timer->tick = [this] { timertick(); };

    keydown = [this](int& keycode, int shift) { formkeydown(keycode, shift); };
    keypress = [this](int& keyascii) { formkeypress(keyascii); };
    Pic->mousedown = [this](int b, int s, double x, double y) { picmousedown(b, s, x, y); };
    Pic->mousemove = [this](int b, int s, double x, double y) { picmousemove(b, s, x, y); };
    Pic->mouseup = [this](int, int, double x, double y) { releasedat = QPoint(int(std::floor(x)), int(std::floor(y))); };
    Pic->click = [this] { picclick(); };
    // The list picture scrolls with the wheel: its turns arrive as marker moves.
    services::hookwindow(Pic, services::hookinstall, services::kindscroll);
    ensureloaded();
    move(-2185, -2185);
    resize(1, 1);
}

fatpopupform::~fatpopupform() {
    if (loop) loop->quit();
    if (owner) owner->removeEventFilter(this);
}

fatpopupform& fatpopup() {
    static fatpopupform* form = new fatpopupform;
    return *form;
}

int fatpopupform::insidewidth() const { return inside->width(); }
int fatpopupform::insideheight() const { return inside->height(); }

std::string fatpopupform::showlist(const std::string& id) {
    tag = id;
    owner = QApplication::activeWindow();
    if (owner == this) owner = nullptr;
    // While the list is open, a move or resize of the owner closes it.
    if (owner) owner->installEventFilter(this);
    openlist(id, atpointer, 0);
    if (tag.empty()) {
        show();
        raise();
        activateWindow();
        QEventLoop modal;
        loop = &modal;
        if (isVisible()) modal.exec();
        loop = nullptr;
    }
    const std::string result = tag;
    if (owner) owner->removeEventFilter(this);
    // What the list's closing left to do is done here; a tap that came meanwhile (one held
    // while the chosen row stayed highlighted) waits until the caller has taken the choice, so
    // that it finds the window as the choice left it (a button the chosen file enabled).
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
    if (owner) services::safefocus(owner);
    owner = nullptr;
    return result;
}

void fatpopupform::quit(const std::string& result) {
    if (result != "-1") setindex(listid, services::value(result));
    tag = result;
    timer->setenabled(false);
    hide();
    Pic->hide();
    Pic->place(0, 0, 0, 0);
    Pic->surface.resize(0, 0);
    rowtops.clear();
    // Parked far off the screen until the next list.
    setGeometry(int(-32768 / services::measures.twipsx), int(-32768 / services::measures.twipsy), 1, 1);
}

void fatpopupform::openlist(const std::string& id, int x, int y) {
    listid = id;
    if (x == atpointer) {
        const QPoint p = QCursor::pos();
        x = p.x();
        y = p.y();
    }
    tag.clear();
    closedbysystem = false;
    rowtops.clear();
    dragging = false;
    if (startswith(id, '*')) {
        // A pen-width list: eight generated rows, whatever it held.
        droplist(id);
        liststore += std::string(1, popuplistmark) + id + popupitemend;
        for (int i = 0; i < 8; ++i) liststore += std::string(20, ' ') + popupitemend;
    }
    std::string body;
    hovered = -2;
    if (id.empty() || !section(id, body)) {
        quit("-1");
        return;
    }
    // The rows and the widest of them, measured in the list's print. A long list (a folder of
    // thousands of files) is read and measured on a worker while the window goes on answering;
    // the worker has the list's text and the print's description as its own copies.
    struct layout {
        std::vector<popupentry> rows;
        int textw = 0;
    };
    const bool colourlist = startswith(id, '@');
    constexpr std::size_t longlist = 1000; // rows
    const bool islong = std::size_t(std::count(body.begin(), body.end(), popupitemend)) > longlist;
    auto measurerows = [colourlist, text = std::move(body), fontname = Pic->surface.fontname,
                        fontsize = Pic->surface.fontsize] {
        layout out;
        for (std::size_t p = 0; p < text.size();) {
            std::size_t e = text.find(popupitemend, p);
            if (e == std::string::npos) e = text.size();
            out.rows.push_back(popupparse(std::string_view(text).substr(p, e - p)));
            p = e + 1;
        }
        platform::Surface print(1, 1);
        print.fontname = fontname;
        print.fontsize = fontsize;
        const QFontMetrics measure(print.font());
        for (const auto& r : out.rows) {
            const std::string m = colourlist && isdigitrow(r.text) ? std::string(15, '#') : r.text;
            out.textw = std::max(out.textw, measure.horizontalAdvance(QString::fromStdString(m)));
        }
        return out;
    };
    timer->setenabled(false);
    layout measured = islong ? services::waitforwork(measurerows) : measurerows();
    // Closed meanwhile (the window it belongs to moved): nothing more is shown.
    if (!tag.empty()) return;
    rows = std::move(measured.rows);
    const int textw = measured.textw;
    const int sx = screenx(), sy = screeny();
    const int w = int(std::min<double>(textw + 8, 0.9 * sx));
    const int b = int(rows.size()) * lineheight + 8;
    const int h = int(std::min<double>(b, 0.9 * sy));
    if (x + w > 0.95 * sx) x = int(0.95 * sx - w);
    if (y + h > 0.95 * sy) y = int(0.95 * sy - h);

    setGeometry(x, y, w + 1, h + 1);
    inside->setGeometry(1, 1, w - 1, h - 1);
    Pic->place(0, 0, w - 1, b - 1);
    const int ih = insideheight();
    // The band painted: the view and as much again above and below it, so that a scroll step
    // mostly only moves the picture.
    const int most = bandmost > 0 ? bandmost : 3 * std::max(ih, lineheight);
    Pic->bandtop = 0;
    Pic->surface.resize(w - 1, std::min(b - 1, most));
    int top = ih / 2 - paintlist();
    if (top + b - 1 < ih)
        top = ih - b + 1;
    else if (top > 0)
        top = 0;
    Pic->move(0, top);
    followview();
    Pic->show();
    timer->setenabled(true);
}

int fatpopupform::paintlist() {
    platform::Surface& s = Pic->surface;
    underhover.clear();
    s.backcolor = popupbackcolour;
    s.cls();
    const int pw = Pic->width(), ph = Pic->height(), iw = insidewidth();
    // The picture holds the band of rows from bt; what lies wholly outside it is not drawn.
    const int bt = Pic->bandtop, bb = bt + s.height();
    if (ph > insideheight() && pw > 0) {
        // Scroll hint: upright double-headed arrows down the whole list.
        const double r = pw / 4.5;
        static const char outline[] = "26544834666234405422";
        s.forecolor = popuparrowcolour;
        s.drawwidth = 1;
        s.fillstyle = platform::fillsolid;
        s.fillcolor = platform::white;
        for (double y0 = -8 * r; y0 <= ph + 8 * r; y0 += 12 * r) {
            // An arrow reaches from 8 r above y0 down to y0.
            if (y0 < bt - 2 || y0 - 8 * r > bb + 2) continue;
            std::vector<platform::vertex> corners;
            double x = pw / 2.0, y = y0;
            for (int i = 0; i < 20; i += 2) {
                corners.push_back({x, y - bt});
                x += (outline[i] - 52) * r;
                y -= (outline[i + 1] - 52) * r;
            }
            s.polygon(corners);
        }
        s.fillstyle = platform::filltransparent;
        s.forecolor = platform::black;
    }

    rowtops.clear();
    int k = 0;
    const std::string v = listindex(listid);
    lastindex = -1;
    double cy = 4;
    s.drawwidth = 1;
    int p = 1;
    int result = 0;
    const bool penlist = startswith(listid, '*'), colourlist = startswith(listid, '@');
    for (const auto& row : rows) {
        rowtops.push_back(int(cy));
        ++lastindex;
        const std::string key = row.hastag ? row.tag : services::numtotext(k);
        const double rowtop = cy;
        const bool shown = rowtop + lineheight >= bt - lineheight && rowtop <= bb + lineheight;
        if (row.separator) {
            cy += lineheight;
            if (shown) {
                const double m = (rowtop + cy) / 2 - bt;
                const std::string heading = row.text.substr(1);
                const int hw = formfont.textwidth(heading);
                const double cx = (iw - hw) / 2.0;
                s.drawwidth = 1;
                s.line(0, m, cx, m, popuprulecolour);
                s.line(cx + hw, m, iw, m, popuprulecolour);
                s.forecolor = popupheadingcolour;
                s.printat(cx, rowtop - bt, heading);
            }
        } else if (penlist) {
            cy += lineheight;
            const double m = (rowtop + cy) / 2;
            int colour = popupdimcolour;
            if (key == v) {
                colour = platform::black;
                result = int(m);
            }
            if (shown) {
                s.drawwidth = p;
                s.line(p / 2.0 + 8, m - bt, iw - 8 - p / 2.0, m - bt, colour);
                s.drawwidth = 1;
            }
            ++k;
            p = p == 7 ? 18 : p + 1;
        } else {
            ++k;
            if (colourlist && isdigitrow(row.text)) {
                cy += lineheight;
                if (shown) paintswatch(int((rowtop + cy) / 2) - bt, int(services::texttonum(row.text)), key == v);
            } else {
                if (shown) {
                    s.forecolor = key == v ? platform::black : popupdimcolour;
                    s.printat(4, rowtop - bt, row.text);
                }
                cy += lineheight;
            }
            if (key == v) result = int(cy);
        }
    }
    rowtops.push_back(int(cy));
    s.forecolor = platform::black;
    Pic->refresh();
    return result;
}

void fatpopupform::paintswatch(int m, int colour, bool selected) {
    platform::Surface& s = Pic->surface;
    const int iw = insidewidth();
    const int half = lineheight / 2;
    s.drawwidth = 1;
    if (selected) s.box(4, m - half, iw - 4, m + half, popupchosenbar, true);
    const int q = half / 2;
    s.box(8, m - q, iw - 8, m + q, colour, true);
    s.box(8, m - q, iw - 8, m + q, platform::black, false);
    s.box(9, m - q + 1, iw - 9, m + q - 1, platform::white, false);
}

int fatpopupform::hoverindex() const { return rowat(Pic->mapFromGlobal(QCursor::pos())); }

int fatpopupform::rowat(QPoint p) const {
    // The edge pixels of the picture belong to the rows.
    if (p.x() < 0 || p.x() >= Pic->width() || p.y() < 0 || p.y() >= Pic->height()) return -1;
    for (int i = 0; i <= lastindex && i + 1 < int(rowtops.size()); ++i)
        if (rowtops[std::size_t(i) + 1] >= p.y()) return i;
    return lastindex;
}

void fatpopupform::keepunderhover(int y0, int y1) {
    platform::Surface& s = Pic->surface;
    // A row's text may reach a little beyond its own band: a line more on each side is kept.
    y0 = std::max(0, y0 - lineheight);
    y1 = std::min(s.height(), y1 + lineheight + 1);
    underhover.clear();
    underhovertop = y0;
    underhoverwidth = s.width();
    if (y1 <= y0 || underhoverwidth <= 0) return;
    underhover.resize(std::size_t(y1 - y0) * std::size_t(underhoverwidth));
    for (int y = y0; y < y1; ++y)
        std::copy_n(s.scanline(y), underhoverwidth, underhover.data() + std::size_t(y - y0) * std::size_t(underhoverwidth));
}

void fatpopupform::restoreunderhover() {
    platform::Surface& s = Pic->surface;
    if (underhover.empty() || underhoverwidth != s.width()) {
        underhover.clear();
        return;
    }
    const int rows = int(underhover.size() / std::size_t(underhoverwidth));
    const int y1 = std::min(s.height(), underhovertop + rows);
    for (int y = underhovertop; y < y1; ++y)
        std::copy_n(underhover.data() + std::size_t(y - underhovertop) * std::size_t(underhoverwidth), underhoverwidth,
                    s.scanline(y));
    Pic->refresh(0, underhovertop + Pic->bandtop, underhoverwidth, y1 - underhovertop);
    underhover.clear();
}

void fatpopupform::showhover() {
    const int i = dragging ? -1 : hoverindex();
    if (i == hovered) return;
    hovered = i;
    restoreunderhover();
    drawhover(i);
}

void fatpopupform::drawhover(int i) {
    if (i < 0 || i > lastindex || i + 1 >= int(rowtops.size()) || rows[std::size_t(i)].separator) return;
    platform::Surface& s = Pic->surface;
    const int bt = Pic->bandtop;
    const int y0 = rowtops[std::size_t(i)] - bt, y1 = rowtops[std::size_t(i) + 1] - bt;
    if (y1 < 0 || y0 >= s.height()) return; // outside the band: drawn when the band comes to it
    const int m = (y0 + y1) / 2;
    keepunderhover(y0, y1);
    s.drawwidth = 1;
    s.box(4, y0, Pic->width() - 4, y1, popuphovercolour, true);
    const popupentry& row = rows[std::size_t(i)];
    if (startswith(listid, '*')) {
        const int pw = penrowwidth(i);
        s.drawwidth = pw;
        s.line(pw / 2.0 + 8, m, insidewidth() - 8 - pw / 2.0, m, platform::white);
        s.drawwidth = 1;
    } else if (startswith(listid, '@') && isdigitrow(row.text)) {
        paintswatch(m, int(services::texttonum(row.text)), false);
    } else {
        s.forecolor = platform::white;
        s.printat(4, y0, row.text);
        s.forecolor = platform::black;
    }
    if (!underhover.empty())
        Pic->refresh(0, underhovertop + bt, underhoverwidth, int(underhover.size() / std::size_t(underhoverwidth)));
}

void fatpopupform::followview() {
    if (rowtops.empty() || Pic->surface.height() <= 0) return;
    const int ph = Pic->height(), bh = Pic->surface.height();
    const int viewtop = std::max(0, -Pic->y()), viewend = std::min(ph, -Pic->y() + insideheight());
    if (viewtop >= Pic->bandtop && viewend <= Pic->bandtop + bh) return;
    // The band is painted again about the view, the highlight with it.
    Pic->bandtop = std::clamp(viewtop - (bh - (viewend - viewtop)) / 2, 0, std::max(0, ph - bh));
    paintlist();
    drawhover(hovered);
}

void fatpopupform::clamptop(int& t) const {
    const int ih = insideheight();
    if (t + Pic->height() < ih)
        t = ih - Pic->height();
    else if (t > 0)
        t = 0;
}

void fatpopupform::picmousedown(int, int, double, double y) {
    downy = y;
    // A new press starts afresh: a tap right after a drag chooses its row.
    dragging = false;
}

void fatpopupform::picmousemove(int button, int, double x, double y) {
    if (x == services::markermove) {
        int t = Pic->y() + 25 * int(y);
        clamptop(t);
        Pic->move(0, t);
        return;
    }
    timer->setenabled(true);
    if (x == lastx && y == lasty) return;
    lastx = x;
    lasty = y;
    if ((button & platform::leftbutton) && (dragging || std::abs(y - downy) > 8)) {
        dragging = true;
        showhover();
        int t = Pic->y() + int(std::lround(y - downy));
        clamptop(t);
        Pic->move(0, t);
        update();
    } else {
        dragging = false;
    }
}

void fatpopupform::picclick() {
    if (dragging) return;
    // The row tapped is the one where the tap was let go, wherever the pointer has gone since
    // (a tap taken late, behind other work, and the next tap already elsewhere) and whatever it
    // does while the row stays highlighted.
    const int chosen = rowat(releasedat);
    if (chosen != hovered) {
        hovered = chosen;
        restoreunderhover();
        drawhover(chosen);
    }
    Pic->repaint();
    std::optional<std::string> choice;
    if (chosen >= 0 && chosen <= lastindex && !rows[std::size_t(chosen)].separator) {
        const popupentry& row = rows[std::size_t(chosen)];
        int c = 0;
        for (int i = 0; i < chosen; ++i)
            if (!rows[std::size_t(i)].separator) ++c;
        choice = row.hastag ? row.tag : services::numtotext(c);
    }
    // The highlight stays a moment, while the window goes on answering; the hover follower
    // rests meanwhile so that the highlight stays on the row tapped.
    timer->setenabled(false);
    services::pausewindow(clickpause);
    // No row under the pointer, or a heading: nothing is chosen and the list stays open.
    if (!choice) {
        if (isVisible()) timer->setenabled(true);
        return;
    }
    quit(*choice);
}

void fatpopupform::formkeydown(int& keycode, int shift) {
    if (keycode == 115 && (shift & platform::altmask)) {
        keycode = 0;
        quit("-1");
    }
}

void fatpopupform::formkeypress(int& keyascii) {
    if (keyascii == 27) {
        keyascii = 0;
        quit("-1");
    }
}

void fatpopupform::timertick() { showhover(); }

void fatpopupform::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), platform::qcolour(popupbackcolour));
    p.setPen(platform::qcolour(popupbordercolour));
    p.drawRect(0, 0, width() - 1, height() - 1);
}

void fatpopupform::hideEvent(QHideEvent* event) {
    platform::Form::hideEvent(event);
    // Hidden by anything else than a choice (the system closing popups): no choice.
    if (tag.empty()) {
        closedbysystem = true;
        quit("-1");
    }
    if (loop) loop->quit();
}

void fatpopupform::mousePressEvent(QMouseEvent* event) {
    if (tag.empty() && !rect().contains(event->position().toPoint())) {
        // A click outside the list closes it.
        quit("-1");
        return;
    }
    platform::Form::mousePressEvent(event);
}

bool fatpopupform::eventFilter(QObject* watched, QEvent* event) {
    // However the list is moved, the band follows the view.
    if (watched == Pic && event->type() == QEvent::Move) followview();
    if (watched == owner && tag.empty() && isVisible()) {
        const QEvent::Type t = event->type();
        if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::WindowStateChange) quit("-1");
    }
    return false;
}

} // namespace controls
