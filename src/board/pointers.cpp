#include "board/pointers.h"

#include <cmath>
#include <vector>

#include <QCursor>
#include <QWidget>

#include "board/bitmaps.h"
#include "board/papers.h"
#include "platform/blits.h"
#include "platform/widgets.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/numtext.h"
#include "services/textutil.h"
#include "services/windowhelpers.h"

namespace board {

namespace {

// Colour channels and picture coordinates round halves to the even whole number.
int even(double v) { return int(std::nearbyint(v)); }
int rgb(double r, double g, double b) { return even(r) + 256 * even(g) + 65536 * even(b); }

void setshape(QWidget* w, int shape) {
    if (!w) return;
    services::setpointer(w, shape);
    // The surfaces' own pointer picture is a single transparent pixel.
    if (shape == 99) w->setCursor(Qt::BlankCursor);
}

double unit() { return boardunit / 30; }

} // namespace

void makepot(QWidget* papier) {
    pointerpapier = papier;
    if (!pot) {
        pot = new platform::PictureBox(papier, 0, 0);
        pot->name = "pot";
        pot->setAttribute(Qt::WA_TransparentForMouseEvents);
        pot->setEnabled(false);
        pot->hide();
    }
    potm = platform::Surface();
    pencilbuilt = false;
    pencilbuiltcolor = 0;
    for (QWidget* w : {pointerpapier, pointergeo, pointerpass}) setshape(w, 99);
}

void droppot() {
    pot = nullptr;
    potm = platform::Surface();
    pencilbuilt = false;
    pointerpapier = pointergeo = pointerpass = nullptr;
    pointerposhook = nullptr;
    potinstrumenthook = nullptr;
}

bool potshown() { return pot && !pot->isHidden(); }

void hidepot() {
    if (pot) pot->hide();
}

void sharedpointer(int shape) {
    if (potshown()) {
        pencilsprite(1);
        return;
    }
    for (QWidget* w : {pointerpapier, pointergeo, pointerpass}) setshape(w, shape);
}

void drawpencil(int pencolour) {
    pencilbuilt = true;
    pencilbuiltcolor = pencolour;
    const double r = unit();
    const int side = even(8 * r);
    potm = platform::Surface(side, side, platform::white);
    if (pot) pot->place(pot->x(), pot->y(), side, side);
    potm.fillstyle = platform::fillsolid;
    potm.drawwidth = 1;
    potm.drawstyle = platform::stylesolid;
    const int R = pencolour & 0xFF, G = (pencolour >> 8) & 0xFF, B = (pencolour >> 16) & 0xFF;
    const double tipx = 0, tipy = even(8 * r);

    // The wooden cone, fanning from the tip and darkening across.
    for (double v = 0; v <= 20.3; v += 0.3) {
        const double k = 1 - v / 30;
        potm.line(tipx, tipy, even(r * (1 + v / 20)), even(r * (6 + v / 20)), rgb(255 * k, 180 * k, 90 * k));
    }
    // The lead in the pen colour, its edge slightly curved.
    for (double v = 0; v <= 20.3; v += 0.3) {
        const double k = 1 - v / 30;
        const double s = 0.4 + 0.35 * v / 20, d = 0.75 - 0.35 * v / 20;
        const double f = 0.75 + std::fabs((s - 0.575) * (d - 0.575)) / 0.49;
        potm.line(tipx, tipy, even(r * f * s), even(r * (8 - f * d)), rgb(R * k, G * k, B * k));
    }

    // The faces, the end cap and the lead at the end.
    std::string t = penciltemplate;
    const int channel[3] = {R, G, B};
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        t = services::replacetext(t, "%" + n, services::numtotext(services::minof(1.5 * (70 + channel[i]), 240.0)));
    }
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 7);
        t = services::replacetext(t, "%" + n, services::numtotext(services::minof(1.2 * (50 + channel[i]), 240.0)));
    }
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 4);
        t = services::replacetext(t, "%" + n, services::numtotext(0.9 * channel[i]));
    }
    std::size_t start = 0;
    for (std::size_t bar = t.find('|'); bar != std::string::npos; start = bar + 1, bar = t.find('|', start)) {
        std::vector<double> values;
        const std::string entry = t.substr(start, bar - start);
        std::size_t p = 0;
        while (p < entry.size()) {
            std::size_t q = entry.find(' ', p);
            if (q == std::string::npos) q = entry.size();
            if (q > p) values.push_back(services::texttonum(entry.substr(p, q - p)));
            p = q + 1;
        }
        if (values.size() < 3) continue;
        std::vector<platform::vertex> points;
        for (std::size_t i = 3; i + 1 < values.size(); i += 2)
            points.push_back({double(even(values[i] * r)), double(even((8 - values[i + 1]) * r))});
        potm.fillcolor = rgb(values[0], values[1], values[2]);
        potm.forecolor = rgb(0.9 * values[0], 0.9 * values[1], 0.9 * values[2]);
        potm.polygon(points);
    }

    // The program's title along the body: a dark shadow, then gold.
    const std::string keptname = potm.fontname; // the picture's own font comes back afterwards
    const double keptsize = potm.fontsize;
    const bool keptbold = potm.fontbold, keptitalic = potm.fontitalic;
    const int keptescapement = potm.fontescapement;
    rotfont.height = int(services::roundto(-200 / services::measures.twipsy, 0));
    rotfont.escapement = 450;
    rotfont.orientation = 450;
    rotfont.weight = 100;
    selectfont(potm, rotfont);
    potm.forecolor = rgb(0.3 * R, 0.3 * G, 0.3 * B);
    potm.printat(even(1.65 * r), even(5.86 * r), services::titletext());
    potm.forecolor = rgb(240, 192, 10);
    potm.printat(even(1.66 * r), even(5.88 * r), services::titletext());
    potm.fontname = keptname;
    potm.fontsize = keptsize;
    potm.fontbold = keptbold;
    potm.fontitalic = keptitalic;
    potm.fontescapement = keptescapement;
}

void pencilsprite(int pressed) {
    if (!pencilpointer || pressed == 0 || services::config.pointerhidden) {
        // The sprite goes before the cross is asked for, or the request would move it again.
        hidepot();
        crosspointer();
        return;
    }
    for (QWidget* w : {pointerpapier, pointergeo, pointerpass}) setshape(w, 99);
    if (!pencilbuilt || services::pen.pencolor != pencilbuiltcolor || potm.isnull()) drawpencil(services::pen.pencolor);
    if (!pot || !pointerpapier) return;

    pencilcursorpos = pointerposhook ? pointerposhook() : QCursor::pos();
    const QPoint c = pointerpapier->mapFromGlobal(pencilcursorpos);
    const int w = potm.width(), h = potm.height();
    pot->hide();
    pot->resizepicture(w, h);
    // Beyond the board the sprite shows white paper.
    pot->surface.fill(platform::white);
    platform::bitblt(pot->surface, 0, 0, w, h, papier, c.x(), c.y() - h);
    if (potinstrumenthook) {
        const instrumentpicture g = potinstrumenthook();
        if (g.picture && g.box) {
            const QPoint gp = g.box->mapFromGlobal(pencilcursorpos);
            // Only where the square overlaps the instrument's picture.
            const QRect over = QRect(gp.x(), gp.y() - h, w, h) & QRect(0, 0, g.picture->width(), g.picture->height());
            if (!over.isEmpty())
                platform::bitblt(pot->surface, over.x() - gp.x(), over.y() - (gp.y() - h), over.width(), over.height(),
                                 *g.picture, over.x(), over.y());
        }
    }
    platform::transparentblit(pot->surface, 0, 0, w, h, potm, 0, 0, platform::white);
    pot->setGeometry(c.x(), c.y() - h, w, h);
    pot->show();
    pot->raise();
    pointerpapier->update();
}

} // namespace board
