#include "controls/dressing.h"

#include <cmath>

#include <QApplication>
#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "controls/captionbuttons.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/hooks.h"
#include "services/langtext.h"

namespace controls {

using services::roundto;

toolwindow::toolwindow(QWidget* parent) : platform::Form(parent) {
    cap = new platform::PictureBox(this, 100, captionheight);
    cap->name = "cap";
    cap->hide();
    cap->surface.fontname = "Arial";
    cap->surface.fontsize = 9;
    cap->surface.fontbold = true;
    closebut = new platform::PictureBox(cap, 34, captionheight);
    closebut->name = "closebut";
    transtimer = new platform::Timer(this);
    transtimer->name = "transtimer";
    transtimer->setinterval(20);
    transtimer->tick = [this] { fadetick(); };

    // The window follows the pointer by screen positions: the point pressed stays under it. A move
    // the window's thread takes late (a busy machine) was measured inside the window as it stood
    // before the moves taken ahead of it, and would carry the window beyond the pointer.
    cap->mousedown = [this](int button, int, double, double) {
        if (button != platform::leftbutton) return;
        dragging = true;
        dragx = cap->eventscreen.x() - this->x();
        dragy = cap->eventscreen.y() - this->y();
    };
    cap->mousemove = [this](int, int, double x, double) {
        if (!dragging || x == services::markermove) return;
        move(int(std::lround(cap->eventscreen.x() - dragx)), int(std::lround(cap->eventscreen.y() - dragy)));
    };
    cap->mouseup = [this](int, int, double, double) { dragging = false; };

    closebut->mousedown = [this](int, int, double, double) { drawclosebutton(closebut, true, -1); };
    closebut->mouseup = [this](int, int, double, double) { drawclosebutton(closebut, false, -1); };
    closebut->click = [this] {
        if (closewindow)
            closewindow();
        else
            hide();
    };
}

void toolwindow::makemaxbutton() {
    if (maxbut) return;
    maxbut = new platform::PictureBox(cap, 34, captionheight);
    maxbut->name = "maxbut";
    maxbut->surface.fillstyle = platform::fillsolid;
}

void toolwindow::makesizeframe() {
    if (siz) return;
    siz = new platform::PictureBox(this, 10, 10);
    siz->name = "siz";
    siz->hide();
    sizb = new platform::PictureBox(siz, 41, 41);
    sizb->name = "sizb";
}

void toolwindow::makeplacebars() {
    if (!plaats.empty()) return;
    auto* bar = new platform::PictureBox(this, 34, 88);
    bar->name = "plaats";
    bar->index = 0;
    bar->hide();
    plaats.push_back(bar);
}

void toolwindow::startfade() {
    services::pen.fadealpha = 0;
    transtimer->setenabled(true);
}

void toolwindow::fadetick() {
    int& alpha = services::pen.fadealpha;
    if (alpha < fadetarget) {
        const double step = 1 + (fadetarget - alpha) / 16.0;
        alpha += int(roundedfade ? roundto(step, 0) : std::floor(step));
        if (alpha > fadetarget) alpha = fadetarget;
        setalpha(alpha);
    }
    if (alpha >= fadetarget) transtimer->setenabled(false);
}

void toolwindow::hideEvent(QHideEvent* event) {
    activationhandled = false;
    transtimer->setenabled(false);
    platform::Form::hideEvent(event);
}

void toolwindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (roundedframe && framediameter > 0) {
        // The one-pixel frame line along the rounded outline.
        p.setPen(platform::qcolour(framecolour));
        p.setBrush(Qt::NoBrush);
        const double r = framediameter / 2.0;
        p.drawRoundedRect(QRectF(0, 0, width() - 1, height() - 1), r, r);
    }
}

int cornerdiameter(int width, int height) {
    return int(roundto(2 * std::min(std::min(7.0, width / 6.0), height / 5.3), 0));
}

void roundregion(QWidget* object, int width, int height) {
    if (!object) return;
    if (width <= 0) {
        object->clearMask();
        if (auto* tw = dynamic_cast<toolwindow*>(object)) tw->roundedframe = false;
        object->update();
        return;
    }
    const int d = cornerdiameter(width, height);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width + 1, height + 1), d / 2.0, d / 2.0);
    // The outline is traced one pixel beyond the right and bottom edges, so that the rounded
    // shape reaches them; the shape itself stays within the control. A shape that reached past
    // the control would be taken as covered by it: what lies behind would not be painted there,
    // though the control cannot paint there either, and the old picture would stay.
    object->setMask(QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill) & QRect(0, 0, width, height));
    if (auto* tw = dynamic_cast<toolwindow*>(object)) {
        tw->roundedframe = true;
        tw->framediameter = d;
    }
    object->update();
}

void roundcorners(QWidget* object, bool flag) {
    if (!object) return;
    if (flag)
        roundregion(object, object->width(), object->height());
    else
        roundregion(object, 0, 0);
}

void defaultcharset(QWidget*) {
    // Fonts carry every script here; there is no character set to choose.
}

bool sizeform(QWidget* form, std::optional<double>& width, std::optional<double>& height) {
    if (!width) width = form->width() * services::measures.twipsx;
    if (!height) height = form->height() * services::measures.twipsy;
    const int w = int(roundto(*width / services::measures.twipsx, 0)),
              h = int(roundto(*height / services::measures.twipsy, 0));
    form->setGeometry(form->x(), form->y(), w, h);
    return form->width() * services::measures.twipsx == *width && form->height() * services::measures.twipsy == *height;
}

void centerform(QWidget* form) {
    int sw = services::measures.screenpixelsx, sh = services::measures.screenpixelsy;
    if (sw <= 0 || sh <= 0) {
        const QScreen* screen = QApplication::primaryScreen();
        sw = screen ? screen->size().width() : 1024;
        sh = screen ? screen->size().height() : 768;
    }
    form->move((sw - form->width()) / 2, (sh - form->height()) / 2);
}

void settooltip(QWidget* control, const std::string& text) {
    if (control) control->setToolTip(QString::fromStdString(text));
}

void dresswindow(toolwindow* form, bool normal, bool rounded) {
    const int b = normal ? 7 : 0;
    platform::PictureBox* cap = form->cap;
    if (cap->tag.empty()) {
        // First dressing: make room for the caption bar and the border.
        for (QObject* child : form->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isWindow()) continue;
            w->move(w->x() + b, w->y() + captionheight + b);
        }
        form->resize(form->width() + 2 * b, form->height());
        cap->place(b, b, form->width() - 2 * b, captionheight);
        cap->surface.backcolor = captioncolour;
        cap->surface.forecolor = captiontextcolour;
        cap->surface.cls();
        form->closebut->place(cap->width() - 34, 0, 34, cap->height());
        drawclosebutton(form->closebut, false, -1);
        form->resize(form->width(), form->height() + 2 * b + captionheight);
        if (form->maxbut) {
            form->maxbut->place(cap->width() - 68, 0, 34, cap->height());
            drawmaxbutton(form->maxbut, false, false);
        }
        cap->show();
        cap->tag = "*";
        if (!form->plaats.empty()) layoutplacebuttons(form, form->plaats, normal);
    }

    std::string title = form->caption;
    form->caption.clear();
    if (title.empty())
        title = cap->tag.size() > 1 ? cap->tag.substr(1) : "";
    else
        cap->tag = "*" + title;
    if (!title.empty()) {
        const int limit = (form->maxbut ? form->maxbut->x() : form->closebut->x()) - 16;
        cap->setToolTip(QString());
        platform::Surface& s = cap->surface;
        if (s.textwidth(title) > limit) {
            cap->setToolTip(QString::fromStdString(title));
            // Characters go from the end, whole UTF-8 characters at a time.
            while (!title.empty() && s.textwidth(title) > limit) {
                // Continuation bytes up to and including the byte that starts the character.
                unsigned char last;
                do {
                    last = static_cast<unsigned char>(title.back());
                    title.pop_back();
                } while (!title.empty() && (last & 0xC0) == 0x80);
            }
        }
        s.backcolor = captioncolour;
        s.forecolor = captiontextcolour;
        s.cls();
        s.printat(8, (cap->height() - s.textheight(title)) / 2.0, title);
        cap->refresh();
    }
    settooltip(form->closebut, services::langtext(199));
    if (form->maxbut) {
        settooltip(form->maxbut, services::langtext(normal ? 200 : 201));
        drawmaxbutton(form->maxbut, !normal, false);
    }
    if (rounded)
        roundregion(form, form->width(), form->height());
    else
        roundregion(form, 0, 0);
    if (normal && form->siz) sizeframe(form, form->siz, form->sizb);
    services::hookform(form);
}

void loadtoolwindow(toolwindow* form, double width, double height, const std::function<void()>& colour) {
    defaultcharset(form);
    std::optional<double> w = width, h = height;
    sizeform(form, w, h);
    if (colour) colour();
    dresswindow(form, false, true);
    centerform(form);
    form->setalpha(0);
}

} // namespace controls
