#include "board/figures.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "board/bitmaps.h"
#include "board/drawhelpers.h"
#include "board/ellipses.h"
#include "board/lineoptions.h"
#include "board/pool.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "platform/blits.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/textutil.h"
#include "services/windowhelpers.h"

namespace board {

namespace {

double whole(double v) { return services::roundto(v, 0); }

void takepen(platform::Surface& s) {
    s.forecolor = services::pen.pencolor;
    s.fillcolor = services::pen.pencolor;
    s.drawwidth = services::pen.penwidth;
}

// Paints the figure on one surface, in that surface's coordinates.
void paint(platform::Surface& s, int code, double x2, double y2, double x1, double y1, double r) {
    const int colour = services::pen.pencolor;
    switch (code) {
    case figurepoint: pendot(s, x2, y2, colour); break;
    case figureline:
        if (lineopts.dashed) {
            dashedline(s, x1, y1, x2, y2, lineopts.dashpattern);
        } else {
            s.line(x1, y1, x2, y2, colour);
            if (lineopts.arrowmode == 0) divideline(s, x1, y1, x2, y2, lineopts.divisions);
        }
        break;
    case figurerectangle:
        if (lineopts.dashed) {
            dashedline(s, x1, y1, x1, y2, lineopts.dashpattern); // left
            dashedline(s, x1, y1, x2, y1, lineopts.dashpattern); // top
            dashedline(s, x1, y2, x2, y2, lineopts.dashpattern); // bottom
            dashedline(s, x2, y1, x2, y2, lineopts.dashpattern); // right
            break;
        }
        [[fallthrough]];
    case figurefilledrectangle: s.box(x1, y1, x2, y2, colour, false); break;
    case figureellipse:
        if (lineopts.dashed) {
            drawellipse(s, x1, y1, x2, y2, lineopts.dashpattern);
            break;
        }
        [[fallthrough]];
    case figurefilledellipse: fillellipse(s, x1, y1, x2, y2); break;
    case figuresegment: s.line(x1, y1, x2, y2, colour); break;
    case figurearc: drawarc(s, x2, y2, r, x1, y1); break;
    case figurecharacter: s.printat(x2, y2, charactertext(x1)); break;
    default: break;
    }
}

struct patch {
    int x = 0, y = 0, w = 0, h = 0;
};

// The board rectangle a figure can touch (the scratch picture's place and size), cut to the
// board so that a figure reaching far off it never asks for a large picture.
patch patchof(int code, double x2, double y2, double x1, double y1, double r, const platform::Surface& font) {
    const double pw = services::pen.penwidth;
    double ox, oy, w, h;
    if (code == figurearc) {
        const double k = whole(r);
        w = h = 2 * (pw + k);
        ox = x2 - k - pw;
        oy = y2 - k - pw;
    } else if (code == figurecharacter) {
        const std::string t = charactertext(x1);
        const double third = whole(1.7 * font.textwidth(t));
        w = 3 * third;
        h = font.textheight(t);
        ox = x2 - third;
        oy = y2;
    } else {
        // Division ticks reach 3 + w beside the line, and their round ends half a pen more.
        const bool ticked = code == figureline && !lineopts.dashed && lineopts.arrowmode == 0 && lineopts.divisions > 1;
        const double m = ticked ? 2 * pw + 4 : pw;
        w = std::abs(x2 - x1) + 2 * m;
        h = std::abs(y2 - y1) + 2 * m;
        ox = std::min(x1, x2) - m;
        oy = std::min(y1, y2) - m;
    }
    const double l = std::max(ox, 0.0), t = std::max(oy, 0.0);
    const double rr = std::min(ox + w, double(bitmaps.zonderruitjes.width()));
    const double b = std::min(oy + h, double(bitmaps.zonderruitjes.height()));
    if (!(rr > l && b > t)) return {};
    return {int(l), int(t), int(rr - l), int(b - t)};
}

} // namespace

std::string charactertext(double code) {
    if (!(code > 0 && code <= 0x10FFFF)) return {};
    const auto c = static_cast<char32_t>(code);
    if (c <= 255) return services::latin1252toutf8(std::string(1, char(c)));
    if (c >= 0xD800 && c <= 0xDFFF) return {}; // half of a UTF-16 pair is no character
    std::string t;
    if (c < 0x800) {
        t += char(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        t += char(0xE0 | (c >> 12));
        t += char(0x80 | ((c >> 6) & 0x3F));
    } else {
        t += char(0xF0 | (c >> 18));
        t += char(0x80 | ((c >> 12) & 0x3F));
        t += char(0x80 | ((c >> 6) & 0x3F));
    }
    t += char(0x80 | (c & 0x3F));
    return t;
}

void drawfigure(int code, double x2, double y2, double x1, double y1, double r) {
    x2 = whole(x2);
    y2 = whole(y2);
    if (code == figurepoint) {
        x1 = x2;
        y1 = y2;
    } else if (code != figurearc && code != figurecharacter) {
        x1 = whole(x1);
        y1 = whole(y1);
    }
    takepen(bitmaps.papier);
    takepen(bitmaps.zonderruitjes);

    if (bitmaps.drws == 0) {
        paint(bitmaps.papier, code, x2, y2, x1, y1, r);
        if (code == figurecharacter) services::copyfont(bitmaps.papier, bitmaps.zonderruitjes);
        paint(bitmaps.zonderruitjes, code, x2, y2, x1, y1, r);
        const patch p = patchof(code, x2, y2, x1, y1, r, bitmaps.papier);
        if (p.w > 0) refreshpapier(p.x, p.y, p.w, p.h);
        bitmaps.papier.currentx = x2;
        bitmaps.papier.currenty = y2;
        return;
    }

    // Through the scratch picture, only as large as the figure: the patch with a margin all
    // round, so that no figure is ever cut at the scratch picture's edge (a cut changes how
    // the edge pixels of a wide figure come out).
    platform::Surface& s = bitmaps.ldpic;
    if (code == figurecharacter) services::copyfont(bitmaps.papier, s);
    const patch p = patchof(code, x2, y2, x1, y1, r, s);
    if (p.w > 0) {
        const int e = services::pen.penwidth + 2;
        const int sx = p.x - e, sy = p.y - e; // the scratch picture's board position
        s.backcolor = platform::white;
        s.resize(0, 0);
        if (s.resize(p.w + 2 * e, p.h + 2 * e)) {
            s.currentx = s.currenty = 0;
            s.drawmode = bitmaps.zonderruitjes.drawmode;
            s.drawstyle = bitmaps.zonderruitjes.drawstyle;
            s.fillstyle = bitmaps.zonderruitjes.fillstyle;
            takepen(s);
            // A character starts with the ink already under it.
            if (code == figurecharacter) platform::bitblt(s, e, e, p.w, p.h, bitmaps.zonderruitjes, p.x, p.y);
            const bool angles = code == figurearc || code == figurecharacter;
            paint(s, code, x2 - sx, y2 - sy, angles ? x1 : x1 - sx, angles ? y1 : y1 - sy, r);
            if (bitmaps.drws & 1) tilepattern(s, sx, sy);
            if (bitmaps.drws == 1) {
                platform::transparentblit(bitmaps.zonderruitjes, p.x, p.y, p.w, p.h, s, e, e, platform::white);
            } else {
                // Behind: the old ink over the new figure, the whole patch into the ink layer,
                // and the paper back under the visible board's rectangle.
                platform::transparentblit(s, e, e, p.w, p.h, bitmaps.zonderruitjes, p.x, p.y, platform::white);
                platform::bitblt(bitmaps.zonderruitjes, p.x, p.y, p.w, p.h, s, e, e);
                platform::bitblt(bitmaps.papier, p.x, p.y, p.w, p.h, pooled(bitmaps.paperdc), p.x, p.y);
            }
            platform::transparentblit(bitmaps.papier, p.x, p.y, p.w, p.h, s, e, e, platform::white);
        }
        s.resize(0, 0);
        refreshpapier(p.x, p.y, p.w, p.h);
    }
    bitmaps.papier.currentx = x2;
    bitmaps.papier.currenty = y2;
}

void drawfigure(int code, double x2, double y2) {
    drawfigure(code, x2, y2, bitmaps.papier.currentx, bitmaps.papier.currenty, 0);
}

void lineends(double ax, double ay, double bx, double by, int kind) {
    if (ax == bx && ay == by) return;
    const double length = std::hypot(bx - ax, by - ay);
    double ux = (bx - ax) / length, uy = (by - ay) / length;
    if (kind == arrowreversed) {
        kind = arrowfilled;
        ux = -ux;
        uy = -uy;
    }
    const bool keepdashed = lineopts.dashed;
    const int keepwidth = services::pen.penwidth, keepdivisions = lineopts.divisions;
    const double w = keepwidth == 1 ? 2 : keepwidth;
    if (kind == arrowfilled && keepwidth == 1) services::pen.penwidth = 2;
    lineopts.dashed = false;
    lineopts.divisions = 1; // a head's strokes are never ticked

    // The strokes' far ends, all on the perpendicular 6 w behind the point.
    const int step = kind == arrowopen ? 60 : 6;
    struct end {
        double x, y;
    };
    std::vector<end> ends;
    for (int k = -30; k <= 30; k += step) {
        const size_t d = size_t((k + 360) % 360);
        const double c = services::trig.costable[d], sn = services::trig.sintable[d];
        const double rx = ux * c - uy * sn, ry = uy * c + ux * sn;
        ends.push_back({bx - whole(6 * w * rx / c), by - whole(6 * w * ry / c)});
    }
    // Recorded before any pixel changes, so that the head belongs to the undo step even when
    // it begins one.
    oepspoint(bx, by);
    oepspoint(ends.front().x, ends.front().y);
    oepspoint(ends.back().x, ends.back().y);
    for (const end& e : ends) drawfigure(figureline, e.x, e.y, bx, by);
    if (kind == arrowfilled) drawfigure(figureline, ends.front().x, ends.front().y, ends.back().x, ends.back().y);

    lineopts.dashed = keepdashed;
    lineopts.divisions = keepdivisions;
    services::pen.penwidth = keepwidth;
}

} // namespace board
