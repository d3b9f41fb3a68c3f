/*
 * Draws the window's own controls: caption glyphs, triangular arrows, the resize frame and the two
 * bars at the sides. The caption painters start with prepare, which resets face and pen, then draw
 * their glyph and refresh the control. The arrows and the frame also set a mask, so that the
 * widget has the drawn shape for the mouse too. layoutplacebuttons must have placed the bars
 * before drawplacebuttons paints them, because the painter tells left from right by position.
 */
#include "controls/captionbuttons.h"

#include <QPainterPath>
#include <QPolygon>

#include "platform/blits.h"
#include "services/helpers.h"

namespace controls {

using services::roundto;

namespace {
// A surface keeps its pen settings from one painting to the next, so they are set anew here. The
// fill style is not among them: painters that fill set it themselves.
void prepare(platform::PictureBox* pic, int back, int fore, int width) {
    platform::Surface& s = pic->surface;
    s.backcolor = back;
    s.forecolor = fore;
    s.cls();
    s.drawwidth = width;
    s.drawmode = platform::drawcopypen;
    s.drawstyle = platform::stylesolid;
}
} // namespace

void drawclosebutton(platform::PictureBox* pic, bool pressed, int backcolour) {
    // The pressed colour wins over a given back colour, and -1 stands for the caption colour. The
    // cross is white on the first and the last, black on a given colour.
    const int back = pressed ? pressedclosecolour : backcolour > -1 ? backcolour : captioncolour;
    const int glyph = pressed || backcolour == -1 ? 0xFFFFFF : 0;
    prepare(pic, back, glyph, 2);
    platform::Surface& s = pic->surface;
    // Glyphs are fitted into a square of 12 centred in the button: a width of 28 gives x from 8 to
    // 20.
    const double x0 = (s.width() - 12) / 2.0, y0 = (s.height() - 12) / 2.0;
    s.line(x0, y0, x0 + 12, y0 + 12, glyph);
    s.line(x0, y0 + 12, x0 + 12, y0, glyph);
    pic->refresh();
}

void drawmaxbutton(platform::PictureBox* pic, bool maximised, bool highlighted) {
    const int back = highlighted ? highlightcolour : captioncolour;
    prepare(pic, back, 0xFFFFFF, 2);
    platform::Surface& s = pic->surface;
    s.fillcolor = back;
    s.fillstyle = platform::fillsolid;
    const double x0 = (s.width() - 12) / 2.0, y0 = (s.height() - 12) / 2.0;
    if (!maximised) {
        s.box(x0, y0, x0 + 12, y0 + 12, 0xFFFFFF, false);
    } else {
        // The rear window is drawn first, so that the solid fill of the front one, 3 pixels lower
        // and to the left, hides the part behind it.
        s.box(x0 + 3, y0, x0 + 12, y0 + 9, 0xFFFFFF, false);
        s.box(x0, y0 + 3, x0 + 9, y0 + 12, 0xFFFFFF, false);
    }
    pic->refresh();
}

void drawminbutton(platform::PictureBox* pic, bool highlighted) {
    prepare(pic, highlighted ? highlightcolour : captioncolour, 0xFFFFFF, 2);
    platform::Surface& s = pic->surface;
    // This is the bottom edge of the centred square of 12: a height of 28 puts the line at 20.
    const double x0 = (s.width() - 12) / 2.0, y = (s.height() + 12) / 2.0;
    s.line(x0, y, x0 + 12, y, 0xFFFFFF);
    pic->refresh();
}

// A glyph number other than 0, 1 or 2 leaves an empty face.
void drawglyphbutton(platform::PictureBox* pic, bool highlighted, int glyph) {
    prepare(pic, highlighted ? highlightcolour : captioncolour, 0xFFFFFF, 1);
    platform::Surface& s = pic->surface;
    s.fillcolor = 0xFFFFFF;
    const int sw = s.width(), sh = s.height();
    const double cx = roundto(sw / 2.0, 0), cy = roundto(sh / 2.0, 0);
    const double r = 6;
    switch (glyph) {
    case 0: {
        const double x0 = roundto((sw - 12) / 2.0, 0), y0 = roundto((sh - 12) / 2.0, 0);
        const double x1 = x0 + 12, y1 = y0 + 12;
        s.drawwidth = 3;
        s.line(cx, y0, cx, y1, 0xFFFFFF);
        s.line(cx, y0 + 3, x1, y0 + 3, 0xFFFFFF);
        s.line(x1, y0 + 3, x1, y1 - 3, 0xFFFFFF);
        s.line(x1, y1 - 3, cx, y1 - 3, 0xFFFFFF);
        s.drawwidth = 1;
        // The thin line starts halfway between the button's edge and the square, in whole pixels:
        // with a width of 28, x0 is 8 and the line runs from 4 to the centre at 14.
        s.line(double(int(x0) / 2), cy, cx, cy, 0xFFFFFF);
        break;
    }
    case 1:
        // The outer circle must stay unfilled, or the white disc inside it, 2 pixels smaller in
        // radius, could not be told from the ring.
        s.fillstyle = platform::filltransparent;
        s.circle(cx, cy, r, 0xFFFFFF);
        s.fillstyle = platform::fillsolid;
        s.circle(cx, cy, r - 2, 0xFFFFFF);
        break;
    case 2:
        s.fillstyle = platform::fillsolid;
        s.circle(cx, cy, r, 0xFFFFFF);
        break;
    default: break;
    }
    // The fill style would outlast this call, so it is set back for whatever is drawn on the
    // surface next.
    s.fillstyle = platform::filltransparent;
    pic->refresh();
}

void arrowbutton(platform::PictureBox* pic, int direction, bool highlighted) {
    platform::Surface& s = pic->surface;
    const int w = s.width() - 1, h = s.height() - 1;
    const int cx = int(roundto(w / 2.0, 0)), cy = int(roundto(h / 2.0, 0));
    s.forecolor = arrowcolour;
    s.backcolor = highlighted ? arrowhighlight : arrowcolour;
    QPolygon corners;
    // The triangle points left for 0, down for 1, right for 2 and up for any other number.
    switch (direction) {
    case 0: corners << QPoint(0, cy) << QPoint(w, 0) << QPoint(w, h); break;
    case 1: corners << QPoint(cx, h) << QPoint(w, 0) << QPoint(0, 0); break;
    case 2: corners << QPoint(w, cy) << QPoint(0, 0) << QPoint(0, h); break;
    default: corners << QPoint(cx, 0) << QPoint(0, h) << QPoint(w, h); break;
    }
    // Outside the triangle the button does not exist: clicks there reach what lies behind.
    pic->setMask(QRegion(corners, Qt::WindingFill));
    s.fill(s.backcolor);
    s.fillcolor = s.backcolor;
    s.fillstyle = platform::fillsolid;
    s.fillrule = platform::fillwinding;
    s.drawwidth = 1;
    std::vector<platform::vertex> points;
    // The painted triangle uses the same corners as the mask, so the two must change together.
    for (const QPoint& p : corners) points.push_back({double(p.x()), double(p.y())});
    s.polygon(points);
    s.fillstyle = platform::filltransparent;
    pic->refresh();
}

// Outer and inner outline form one polygon, joined by a line between (0, 0) and (7, 7) that is
// walked both ways and encloses nothing. The even-odd rule turns the inside into a hole. At 400 by
// 300 a band of 7 remains, plus the corner from (359, 259), where the grip sits.
QRegion sizeframeregion(int sw, int sh) {
    QPolygon outline;
    outline << QPoint(0, 0) << QPoint(sw, 0) << QPoint(sw, sh) << QPoint(0, sh) << QPoint(0, 0) << QPoint(7, 7)
            << QPoint(sw - 7, 7) << QPoint(sw - 7, sh - 41) << QPoint(sw - 41, sh - 41) << QPoint(sw - 41, sh - 7)
            << QPoint(7, sh - 7) << QPoint(7, 7);
    return QRegion(outline, Qt::OddEvenFill);
}

void sizeframe(QWidget* form, platform::PictureBox* siz, platform::PictureBox* sizb) {
    const int sw = form->width(), sh = form->height();
    siz->place(0, 0, sw, sh);
    siz->setMask(sizeframeregion(sw, sh));
    // The grip's place is relative to the frame, so the parent is set first. Its size of 41 must
    // match the corner left in sizeframeregion, as the parent's mask clips it.
    sizb->setParent(siz);
    sizb->place(siz->width() - 41, siz->height() - 41, 41, 41);
    siz->surface.backcolor = highlightcolour;
    siz->surface.cls();
    siz->raise();
    platform::Surface& g = sizb->surface;
    g.backcolor = highlightcolour;
    g.forecolor = 0xFFFFFF;
    g.cls();
    g.drawwidth = 2;
    const double d = 18, x0 = (g.width() - d) / 2, y0 = (g.height() - d) / 2, x1 = x0 + d, y1 = y0 + d;
    g.line(x0, y0, x1, y1, 0xFFFFFF);
    g.line(x0, y0, x0 + 9, y0, 0xFFFFFF);
    g.line(x0, y0, x0, y0 + 9, 0xFFFFFF);
    g.line(x1 - 10, y1, x1, y1, 0xFFFFFF);
    g.line(x1, y1 - 10, x1, y1, 0xFFFFFF);
    // Qt hides a widget when its parent is set, so the grip has to be shown explicitly.
    sizb->show();
    siz->show();
    siz->refresh();
    sizb->refresh();
}

void layoutplacebuttons(QWidget* form, std::vector<platform::PictureBox*>& plaats, bool normal) {
    if (plaats.empty()) return;
    // A window in its normal state keeps 7 pixels free for the resize frame. With a form 300 high
    // the bars then start at 35 and are 258 high; otherwise they start at 28 and are 272 high.
    const int b = normal ? 7 : 0;
    if (plaats.size() < 2) {
        // The second bar is made once, as a child of the form, which therefore deletes it. It
        // takes the handlers the first bar has at that moment, and its index of 1 tells the two
        // apart.
        auto* second = new platform::PictureBox(form, plaats[0]->width(), plaats[0]->height());
        second->name = plaats[0]->name;
        second->index = 1;
        second->mousedown = plaats[0]->mousedown;
        second->mouseup = plaats[0]->mouseup;
        second->click = plaats[0]->click;
        plaats.push_back(second);
    }
    const int height = form->height() - 28 - 2 * b;
    plaats[0]->place(b, 28 + b, 34, height);
    plaats[1]->place(form->width() - 34 - b, 28 + b, 34, height);
    for (int i = 0; i < 2; ++i) {
        plaats[i]->raise();
        plaats[i]->show();
    }
    drawplacebuttons(plaats, false);
}

void drawplacebuttons(std::vector<platform::PictureBox*>& plaats, bool pressed) {
    static const platform::Surface blank(26, 88, captioncolour);
    const platform::Surface& icon = placebaricon ? placebaricon(pressed ? 1 : 0) : blank;
    for (platform::PictureBox* bar : plaats) {
        platform::Surface& s = bar->surface;
        const int width = bar->width(), height = bar->height();
        // The left bar lies at x 0 or 7 and gets its line on the right side, the other bar on the
        // left, so both lines face the middle of the form.
        const int edge = bar->x() <= 7 ? width - 1 : 0;
        // The bar takes its colour from a pixel near the icon's corner, so that the icon blends
        // into it. A negative result falls back to the caption colour.
        const int back = icon.point(1, 1);
        s.backcolor = back >= 0 ? back : captioncolour;
        s.cls();
        s.drawwidth = 1;
        s.line(0, 0, width - 1, 0, highlightcolour);
        s.line(edge, 0, edge, height - 1, highlightcolour);
        platform::bitblt(s, (width - icon.width()) / 2.0, (height - icon.height()) / 2.0, icon.width(), icon.height(),
                         icon, 0, 0);
        bar->refresh();
    }
}

} // namespace controls
