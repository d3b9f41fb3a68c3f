/*
 * Turns pointer moves and releases into marks on the board. Moves reach drawtoolmove, which paints
 * pen strokes at once, has drawpreview show lines and shapes, or opens a polygon; the release then
 * goes to finishshape, addvertex or the fill. The preview in tools.shape lives from the first
 * dragged move until finishshape hides it and paints the real figure from input.pressx and pressy.
 * wipermove works apart from these and erases directly in the ink layer. Code that changes pixels
 * first widens the undo rectangle, since the old pixels must be known before they go.
 */
#include "board/tools.h"

#include <algorithm>
#include <cmath>

#include "board/bitmaps.h"
#include "board/drawhelpers.h"
#include "board/ellipses.h"
#include "board/figures.h"
#include "board/floodfill.h"
#include "board/input.h"
#include "board/lineoptions.h"
#include "board/papers.h"
#include "board/polygons.h"
#include "board/pool.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "platform/blits.h"
#include "services/globals.h"
#include "services/helpers.h"

namespace board {

namespace {

int toolwhole(double v) { return int(services::roundto(v, 0)); }

// Whether a straight line now gets division ticks (they stand out across it).
bool tickedlines() { return lineopts.arrowmode == 0 && !lineopts.dashed && lineopts.divisions > 1; }

// Records the square that the ticks of a line end can reach, around (x, y).
void recordtickreach(double x, double y) {
    // The same penwidth + 3 is the margin drawpreview leaves for ticks; refreshticks goes one
    // pixel further.
    const double reach = services::pen.penwidth + 3;
    oepspoint(x - reach, y - reach);
    oepspoint(x + reach, y + reach);
}

} // namespace

void refreshticks(double x1, double y1, double x2, double y2) {
    if (!(lineopts.arrowmode == 0 && !lineopts.dashed && lineopts.divisions > 1)) return;
    const int reach = services::pen.penwidth + 4;
    const int l = toolwhole(std::min(x1, x2)) - reach, t = toolwhole(std::min(y1, y2)) - reach;
    // The extra 1 counts the end pixel. A line from x = 10 to 50 with pen width 2 has reach 6, so
    // l is 4 and the width 53, covering 4 to 56.
    refreshpapier(l, t, toolwhole(std::abs(x2 - x1)) + 2 * reach + 1, toolwhole(std::abs(y2 - y1)) + 2 * reach + 1);
}

namespace {

// Lays the figure drawn on the preview picture over the board under it, as the release will
// paint it: rastered and behind the old ink as the grid mode says, with the dotted frame.
void composepreview(int inset) {
    platform::Surface& s = tools.shape.surface;
    const int w = s.width(), h = s.height();
    if (bitmaps.drws & 1) tilepattern(s, tools.shape.left, tools.shape.top);
    // The existing ink goes over the new figure here, with white as the see-through colour, so the
    // figure seems to lie behind it.
    if (bitmaps.drws > 1)
        platform::transparentblit(s, 0, 0, w, h, bitmaps.zonderruitjes, tools.shape.left, tools.shape.top,
                                  platform::white);
    // The picture is both source and target, so the figure waits in a pooled surface while the
    // board is copied in, then returns on top without its white ground. The pooled surface must be
    // given back with poolfree.
    int figure = 0;
    dcpoolop(poolnew, figure, w, h, platform::white);
    platform::bitblt(pooled(figure), 0, 0, w, h, s, 0, 0);
    platform::bitblt(s, 0, 0, w, h, bitmaps.papier, tools.shape.left, tools.shape.top);
    platform::transparentblit(s, 0, 0, w, h, pooled(figure), 0, 0, platform::white);
    dcpoolop(poolfree, figure);
    invertframe(s, inset);
    tools.shape.visible = true;
}

void hidepreview() {
    // The rectangle must be refreshed before the surface shrinks to nothing, as its size is read
    // from there. The empty surface also tells the next drawpreview that there is no old place to
    // refresh. The tag stays, because finishshape reads it afterwards.
    if (tools.shape.visible || tools.shape.surface.width() > 0)
        refreshpapier(tools.shape.left, tools.shape.top, tools.shape.surface.width(), tools.shape.surface.height());
    tools.shape.visible = false;
    tools.shape.surface.resize(0, 0);
}

} // namespace

void crosscp() {
    if (host.crosscphook) host.crosscphook();
}
void customp() {
    if (host.customphook) host.customphook();
}
void pencilcursor(int button) {
    if (host.pencilcursorhook)
        host.pencilcursorhook(button);
    else
        crosscp();
}

void snappoint(double& x, double& y) {
    // Without this test on gridunitx a paper without a grid would cause a division by zero below.
    if (lineopts.snapmode < 1 || lineopts.snapmode > 3 || !(bitmaps.gridunitx > 0)) return;
    const double f = lineopts.snapmode == 1 ? 2.5 : lineopts.snapmode == 2 ? 5 : 10;
    const double stepx = f * papers.boardunit / bitmaps.gridunitx;
    // The number of steps is rounded first and the resulting place second, so the result is a
    // whole distance from the origin and rounding does not add up over many steps. With origin 0
    // and a step of 12.4, x = 40 is 3.2 steps, becomes 3 steps, and lands on 37.
    x = bitmaps.gridoriginx + services::roundto(stepx * services::roundto((x - bitmaps.gridoriginx) / stepx, 0), 0);
    // A paper with a horizontal unit only snaps x and leaves y as it came.
    if (bitmaps.gridunity > 0) {
        const double stepy = f * papers.boardunit / bitmaps.gridunity;
        y = bitmaps.gridoriginy + services::roundto(stepy * services::roundto((y - bitmaps.gridoriginy) / stepy, 0), 0);
    }
}

void drawpreview(double x, double y) {
    const int w = services::pen.penwidth;
    const double x0 = input.pressx, y0 = input.pressy;
    // Extra room on all sides for division ticks, which stand out beyond the line's own box; 0 for
    // other figures.
    const int m = tools.drawtool == shapeline && tickedlines() ? w + 3 : 0;
    // The old rectangle is kept because the fields are overwritten below, and the place the
    // preview leaves must be refreshed too.
    const int oldleft = tools.shape.left, oldtop = tools.shape.top;
    const int oldwidth = tools.shape.surface.width(), oldheight = tools.shape.surface.height();
    tools.shape.tag = tools.drawtool == shapeline ? "line" : "shape";
    const int width = toolwhole(std::abs(x - x0)) + w + 2 + 2 * m;
    const int height = toolwhole(std::abs(y - y0)) + w + 2 + 2 * m;
    // Half the pen and one spare pixel lie outside the points. Dragging from x = 10 to 50 with pen
    // width 4 and no ticks gives left 7 and width 46, and the figure runs from 3 to 43 inside the
    // picture.
    tools.shape.left = toolwhole(std::min(x0, x)) - w / 2 - 1 - m;
    tools.shape.top = toolwhole(std::min(y0, y)) - w / 2 - 1 - m;

    platform::Surface& s = tools.shape.surface;
    s.backcolor = platform::white;
    s.resize(width, height);
    // White is the ground that composepreview treats as see-through, so the picture must be
    // cleared to it before drawing.
    s.fill(platform::white);
    s.forecolor = s.fillcolor = services::pen.pencolor;
    s.drawwidth = w;
    s.drawmode = platform::drawcopypen;
    s.drawstyle = platform::stylesolid;
    // The figure in the preview's own pixels.
    const double ax = toolwhole(x0) - tools.shape.left, ay = toolwhole(y0) - tools.shape.top;
    const double bx = toolwhole(x) - tools.shape.left, by = toolwhole(y) - tools.shape.top;
    switch (tools.drawtool) {
    case shapeline:
        if (lineopts.dashed) {
            dashedline(s, ax, ay, bx, by, lineopts.dashpattern);
        } else {
            s.line(ax, ay, bx, by, services::pen.pencolor);
            // Arrow heads are not previewed; finishshape adds them at the release.
            if (lineopts.arrowmode == 0) divideline(s, bx, by, ax, ay, lineopts.divisions);
        }
        break;
    case shaperectangle:
        if (lineopts.dashed) {
            // Two sides start at the pressed corner and two at the pointer's corner, so the dash
            // pattern begins afresh at both.
            dashedline(s, ax, ay, bx, ay, lineopts.dashpattern);
            dashedline(s, ax, ay, ax, by, lineopts.dashpattern);
            dashedline(s, bx, by, ax, by, lineopts.dashpattern);
            dashedline(s, bx, by, bx, ay, lineopts.dashpattern);
        } else {
            s.fillstyle = platform::filltransparent;
            s.box(ax, ay, bx, by, services::pen.pencolor, false);
        }
        break;
    case shapefilledrectangle:
        s.fillstyle = platform::fillsolid;
        s.box(ax, ay, bx, by, services::pen.pencolor, false);
        break;
    case shapeellipse:
        if (lineopts.dashed) {
            drawellipse(s, ax, ay, bx, by, lineopts.dashpattern);
        } else {
            s.fillstyle = platform::filltransparent;
            fillellipse(s, ax, ay, bx, by);
        }
        break;
    case shapefilledellipse:
        s.fillstyle = platform::fillsolid;
        fillellipse(s, ax, ay, bx, by);
        break;
    default: break;
    }
    composepreview(m);
    if (oldwidth > 0) refreshpapier(oldleft, oldtop, oldwidth, oldheight);
    refreshpapier(tools.shape.left, tools.shape.top, width, height);
}

void drawtoolmove(int button, int shift, double& x, double& y) {
    (void)shift;
    if (tools.drawtool == shapepen)
        pencilcursor(button);
    else
        crosscp();
    // Covers the tools from shapeline to shapefilledpolygon; the pen and the fills keep the exact
    // point. The snapped point goes back to the caller through the references, also when no button
    // is held.
    if (tools.drawtool > shapepen && tools.drawtool < shapefill) snappoint(x, y);
    if (button <= 0) return;
    switch (tools.drawtool) {
    case shapepen:
        oepspoint(x, y);
        // A stroke opens with a single point, as there is nothing yet to join it to; later moves
        // add segments.
        if (input.stroking == 1) {
            drawfigure(figuresegment, x, y);
        } else {
            drawfigure(figurepoint, x, y);
            input.stroking = 1;
        }
        break;
    case shapeline:
    case shaperectangle:
    case shapefilledrectangle:
    case shapeellipse:
    case shapefilledellipse: drawpreview(x, y); break;
    case shapecurve:
    case shapepolygon:
    case shapefilledpolygon:
        if (!punten[0].visible) {
            // The figure is begun; its first vertex comes with the release.
            punten[0].visible = true;
            // This value marks the first marker as begun but not yet placed; addvertex looks for
            // it to reuse that marker instead of appending one.
            punten[0].top = -10000;
        }
        break;
    default: break;
    }
}

void finishshape(double& x, double& y) {
    snappoint(x, y);
    hidepreview();
    double x0 = input.pressx, y0 = input.pressy;
    oepspoint(x0, y0);
    oepspoint(x, y);
    const bool isline = tools.shape.tag == "line";
    // Compared in whole pixels after snapping, so a short drag that snaps back to the pressed
    // point also counts as a click.
    if (toolwhole(x) == toolwhole(x0) && toolwhole(y) == toolwhole(y0) && (isline || tools.shape.tag == "shape")) {
        // A click without a drag marks the place with a cross of 7 pixels each way.
        x0 -= 7;
        y0 -= 7;
        const double x1 = x + 7, y1 = y + 7;
        oepspoint(x0, y0);
        oepspoint(x1, y1);
        // The cross is made of lines even when the tool is a shape, so its ends can carry ticks as
        // well. A click at (100, 100) has corners at 93 and 107, and the undo area grows around
        // both.
        if (tickedlines()) {
            recordtickreach(x0, y0);
            recordtickreach(x1, y1);
        }
        drawfigure(figureline, x0, y0, x1, y1);
        drawfigure(figureline, x1, y1, x0, y0);
        drawfigure(figureline, x1, y0, x0, y1);
        drawfigure(figureline, x0, y1, x1, y0);
        return;
    }
    if (isline) {
        // The ticks stand out across the line at its inner points, on either side of it.
        if (lineopts.arrowmode == 0 && lineopts.divisions > 0 && !lineopts.dashed) {
            recordtickreach(x0, y0);
            recordtickreach(x, y);
        }
        drawfigure(figureline, x0, y0, x, y);
        refreshticks(x0, y0, x, y);
        if (lineopts.arrowmode > 0) {
            // Modes come in pairs: 1 and 2 give kind 0, 3 and 4 give kind 1. The even mode of a
            // pair makes the second call with the ends swapped.
            const int kind = (lineopts.arrowmode - 1) / 2;
            lineends(x0, y0, x, y, kind);
            if (lineopts.arrowmode % 2 == 0) lineends(x, y, x0, y0, kind);
        }
        return;
    }
    const bool filled = tools.drawtool == shapefilledrectangle || tools.drawtool == shapefilledellipse;
    // Both layers get the same fill style, since the figure is painted into the ink and onto the
    // visible board.
    bitmaps.papier.fillstyle = bitmaps.zonderruitjes.fillstyle =
        filled ? platform::fillsolid : platform::filltransparent;
    const int code = tools.drawtool == shaperectangle         ? figurerectangle
                     : tools.drawtool == shapefilledrectangle ? figurefilledrectangle
                     : tools.drawtool == shapeellipse         ? figureellipse
                                                              : figurefilledellipse;
    drawfigure(code, x, y, x0, y0);
}

void addvertex(double& x, double& y) {
    snappoint(x, y);
    std::size_t index = 0;
    // The first vertex fills the marker that drawtoolmove opened; later ones append. The index is
    // settled before the reference below is taken, because growing the list may move its elements.
    if (punten[0].top != -10000) {
        punten.emplace_back();
        index = punten.size() - 1;
    }
    vertexmarker& m = punten[index];
    m.width = m.height = markersize;
    m.left = toolwhole(x - services::roundto(m.width / 2.0, 0));
    m.top = toolwhole(y - services::roundto(m.height / 2.0, 0));
    m.visible = true;
    refreshpapier(m.left, m.top, m.width, m.height);
    // Called last, so that the new vertex is already in the list when closing is considered.
    closepolygon();
}

void filltoolrelease(double x, double y) { floodfill(x, y, tools.drawtool); }

void otherrelease() {
    if (host.hidepothook) host.hidepothook();
    crosscp();
}

void wipermove(int button, double x, double y) {
    customp();
    if (!host.drawwiperhook) return;
    // Until the wiper is armed and a button is held, the sprite only follows the pointer and no
    // ink changes.
    if (!(tools.wiperarmed && button > 0)) {
        host.drawwiperhook(x, y, false);
        return;
    }
    const wipersprite g = host.drawwiperhook(x, y, true);
    if (g.width <= 0 || g.height <= 0) return;
    oepsq(g.left, g.top, false);
    // The corners are inclusive: left 20 and width 10 record up to 29.
    oepsq(g.left + g.width - 1, g.top + g.height - 1, false);
    platform::Surface& ink = bitmaps.zonderruitjes;
    // The ink surface is shared with the other tools, so its drawing settings are saved here and
    // put back after the erasing.
    const int width = ink.drawwidth, fill = ink.fillstyle, fillcolour = ink.fillcolor, fore = ink.forecolor;
    ink.drawwidth = 1;
    ink.fillstyle = platform::fillsolid;
    ink.fillcolor = ink.forecolor = platform::white;
    if (g.round)
        ink.circle(g.left + g.width / 2.0 - 0.5, g.top + g.height / 2.0 - 0.5, g.width / 2.0 - 1, platform::white);
    else
        ink.box(g.left, g.top, g.left + g.width - 1, g.top + g.height - 1, platform::white, true);
    ink.drawwidth = width;
    ink.fillstyle = fill;
    ink.fillcolor = fillcolour;
    ink.forecolor = fore;
    // Only the ink layer was erased so far; the visible board must be composed again from it
    // before the screen is refreshed.
    compose(g.left, g.top, g.width, g.height);
    refreshpapier(g.left, g.top, g.width, g.height);
}

} // namespace board
