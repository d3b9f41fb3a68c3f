/*
 * Gives the board and its two instruments one pointer shape, or replaces it with a drawn pencil
 * that follows the mouse. The pencil is drawn once per pen colour into potm and kept; each move
 * then composes the sprite afresh in pot from the board picture, the overlapping part of an
 * instrument and the pencil on top. Shape requests and sprite moves call each other: a request
 * made while the sprite shows becomes a sprite move, and a refused sprite move becomes a request
 * for the cross. The shared state lives in `pointers`, and makepot must have run before a sprite
 * can show.
 */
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
// Red goes in the low byte: rgb(240, 192, 10) is 0x0AC0F0. Channels must stay within 0 to 255,
// since a larger one would carry into the next.
int rgb(double r, double g, double b) { return even(r) + 256 * even(g) + 65536 * even(b); }

// Null widgets are passed over, so callers can loop over all three surfaces whether or not each is
// registered.
void setshape(QWidget* w, int shape) {
    if (!w) return;
    services::setpointer(w, shape);
    // The surfaces' own pointer picture is a single transparent pixel.
    if (shape == 99) w->setCursor(Qt::BlankCursor);
}

// The pencil is laid out in a square of 8 of these units a side; with a board unit of 800 one is
// about 26.7 pixels and the square 213.
double unit() { return papers.boardunit / 30; }

} // namespace

void makepot(QWidget* papier) {
    pointers.pointerpapier = papier;
    if (!pointers.pot) {
        pointers.pot = new platform::PictureBox(papier, 0, 0);
        pointers.pot->name = "pot";
        // The box lies over the board right beside the pointer, so mouse events must pass through
        // it to the board.
        pointers.pot->setAttribute(Qt::WA_TransparentForMouseEvents);
        pointers.pot->setEnabled(false);
        pointers.pot->hide();
    }
    // Dropping the drawing makes the next pencilsprite draw it again, at the size unit then in
    // force.
    pointers.potm = platform::Surface();
    pointers.pencilbuilt = false;
    pointers.pencilbuiltcolor = 0;
    for (QWidget* w : {pointers.pointerpapier, pointers.pointergeo, pointers.pointerpass}) setshape(w, 99);
}

// The box is not deleted here, being a child of the board; clearing the pointer keeps later calls
// off it and lets makepot create a new one.
void droppot() {
    pointers.pot = nullptr;
    pointers.potm = platform::Surface();
    pointers.pencilbuilt = false;
    pointers.pointerpapier = pointers.pointergeo = pointers.pointerpass = nullptr;
    pointerposhook = nullptr;
}

// isHidden reads the box's own flag, so the sprite still counts as shown while a parent window is
// out of sight.
bool potshown() { return pointers.pot && !pointers.pot->isHidden(); }

void hidepot() {
    if (pointers.pot) pointers.pot->hide();
}

// The shape asked for is dropped while the sprite shows. If pencilsprite then refuses, it hides
// the box before calling back here, so the second pass sets the cross and the recursion ends.
void sharedpointer(int shape) {
    if (potshown()) {
        pencilsprite(1);
        return;
    }
    for (QWidget* w : {pointers.pointerpapier, pointers.pointergeo, pointers.pointerpass}) setshape(w, shape);
}

void drawpencil(int pencolour) {
    pointers.pencilbuilt = true;
    pointers.pencilbuiltcolor = pencolour;
    const double r = unit();
    const int side = even(8 * r);
    pointers.potm = platform::Surface(side, side, platform::white);
    if (pointers.pot) pointers.pot->place(pointers.pot->x(), pointers.pot->y(), side, side);
    pointers.potm.fillstyle = platform::fillsolid;
    pointers.potm.drawwidth = 1;
    pointers.potm.drawstyle = platform::stylesolid;
    const int R = pencolour & 0xFF, G = (pencolour >> 8) & 0xFF, B = (pencolour >> 16) & 0xFF;
    const double tipx = 0, tipy = even(8 * r);

    // The wooden cone, fanning from the tip and darkening across.
    for (double v = 0; v <= 20.3; v += 0.3) {
        // The far end runs from (1, 6) to about (2, 7) units while k falls from 1 to 0.33.
        const double k = 1 - v / 30;
        pointers.potm.line(tipx, tipy, even(r * (1 + v / 20)), even(r * (6 + v / 20)), rgb(255 * k, 180 * k, 90 * k));
    }
    // The lead in the pen colour, its edge slightly curved.
    for (double v = 0; v <= 20.3; v += 0.3) {
        const double k = 1 - v / 30;
        const double s = 0.4 + 0.35 * v / 20, d = 0.75 - 0.35 * v / 20;
        // f is 0.75 in the middle of the fan and about 0.81 at both ends, which bends the lead's
        // edge.
        const double f = 0.75 + std::fabs((s - 0.575) * (d - 0.575)) / 0.49;
        pointers.potm.line(tipx, tipy, even(r * f * s), even(r * (8 - f * d)), rgb(R * k, G * k, B * k));
    }

    // The faces, the end cap and the lead at the end.
    std::string t = penciltemplate;
    const int channel[3] = {R, G, B};
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        // The cap of 240 keeps bright faces from becoming pure white, which the final blit leaves
        // out: a channel of 255 would otherwise give 487, one of 0 gives 105.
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
    // Each entry ends at its bar; text after the last bar would be ignored.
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
        // Template heights count upwards from the tip, picture rows downwards, hence 8 - y: the
        // point 1 2 lands at (27, 160) when the unit is 26.7.
        for (std::size_t i = 3; i + 1 < values.size(); i += 2)
            points.push_back({double(even(values[i] * r)), double(even((8 - values[i + 1]) * r))});
        pointers.potm.fillcolor = rgb(values[0], values[1], values[2]);
        pointers.potm.forecolor = rgb(0.9 * values[0], 0.9 * values[1], 0.9 * values[2]);
        pointers.potm.polygon(points);
    }

    // The program's title along the body: a dark shadow, then gold.
    const std::string keptname = pointers.potm.fontname; // the picture's own font comes back afterwards
    const double keptsize = pointers.potm.fontsize;
    const bool keptbold = pointers.potm.fontbold, keptitalic = pointers.potm.fontitalic;
    const int keptescapement = pointers.potm.fontescapement;
    // The description is shared with other users, so all four fields are set before selectfont;
    // 450 tenths of a degree runs the title up the pencil's 45-degree body.
    papers.rotfont.height = int(services::roundto(-200 / services::measures.twipsy, 0));
    papers.rotfont.escapement = 450;
    papers.rotfont.orientation = 450;
    papers.rotfont.weight = 100;
    selectfont(pointers.potm, papers.rotfont);
    pointers.potm.forecolor = rgb(0.3 * R, 0.3 * G, 0.3 * B);
    pointers.potm.printat(even(1.65 * r), even(5.86 * r), services::titletext());
    pointers.potm.forecolor = rgb(240, 192, 10);
    // At a unit of 26.7 the offset rounds to one pixel down and none across: (44, 157) over the
    // shadow's (44, 156).
    pointers.potm.printat(even(1.66 * r), even(5.88 * r), services::titletext());
    pointers.potm.fontname = keptname;
    pointers.potm.fontsize = keptsize;
    pointers.potm.fontbold = keptbold;
    pointers.potm.fontitalic = keptitalic;
    pointers.potm.fontescapement = keptescapement;
}

void pencilsprite(int pressed) {
    if (!pointers.pencilpointer || pressed == 0 || services::config.pointerhidden) {
        // The sprite goes before the cross is asked for, or the request would move it again.
        hidepot();
        crosspointer();
        return;
    }
    for (QWidget* w : {pointers.pointerpapier, pointers.pointergeo, pointers.pointerpass}) setshape(w, 99);
    // The drawing is reused until the pen colour changes or makepot clears it.
    if (!pointers.pencilbuilt || services::pen.pencolor != pointers.pencilbuiltcolor || pointers.potm.isnull())
        drawpencil(services::pen.pencolor);
    if (!pointers.pot || !pointers.pointerpapier) return;

    pointers.pencilcursorpos = pointerposhook ? pointerposhook() : QCursor::pos();
    const QPoint c = pointers.pointerpapier->mapFromGlobal(pointers.pencilcursorpos);
    const int w = pointers.potm.width(), h = pointers.potm.height();
    pointers.pot->hide();
    pointers.pot->resizepicture(w, h);
    // Beyond the board the sprite shows white paper.
    pointers.pot->surface.fill(platform::white);
    // The tip is the square's bottom left corner, so its top lies h above the pointer. The
    // background comes from the board's stored picture, not the screen, so the sprite never copies
    // itself.
    platform::bitblt(pointers.pot->surface, 0, 0, w, h, bitmaps.papier, c.x(), c.y() - h);
    if (host.potinstrumenthook) {
        const instrumentpicture g = host.potinstrumenthook();
        if (g.picture && g.box) {
            const QPoint gp = g.box->mapFromGlobal(pointers.pencilcursorpos);
            // Only where the square overlaps the instrument's picture.
            const QRect over = QRect(gp.x(), gp.y() - h, w, h) & QRect(0, 0, g.picture->width(), g.picture->height());
            // With the pointer at (10, 50) on a 100 by 100 instrument picture and a square of 213,
            // the overlap is 90 by 50 from (10, 0), and it lands at (0, 163) in the sprite.
            if (!over.isEmpty())
                platform::bitblt(pointers.pot->surface, over.x() - gp.x(), over.y() - (gp.y() - h), over.width(),
                                 over.height(), *g.picture, over.x(), over.y());
        }
    }
    platform::transparentblit(pointers.pot->surface, 0, 0, w, h, pointers.potm, 0, 0, platform::white);
    pointers.pot->setGeometry(c.x(), c.y() - h, w, h);
    pointers.pot->show();
    pointers.pot->raise();
    pointers.pointerpapier->update();
}

} // namespace board
