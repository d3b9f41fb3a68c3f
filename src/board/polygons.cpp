#include "board/polygons.h"

#include <algorithm>
#include <cmath>

#include "board/bitmaps.h"
#include "board/figures.h"
#include "board/lineoptions.h"
#include "board/pool.h"
#include "board/stamp.h"
#include "board/tools.h"
#include "board/undo.h"
#include "platform/blits.h"
#include "services/globals.h"
#include "services/helpers.h"

namespace board {

namespace {

int polywhole(double v) { return int(services::roundto(v, 0)); }

void refreshmarker(const vertexmarker& m) {
    if (m.visible && m.top > -10000) refreshpapier(m.left, m.top, m.width, m.height);
}

} // namespace

platform::vertex vertexmarker::centre() const {
    return {double(left + polywhole(width / 2.0)), double(top + polywhole(height / 2.0))};
}

std::vector<platform::vertex> curvepoints(const std::vector<platform::vertex>& v, bool closed) {
    std::vector<platform::vertex> out;
    const int m = int(v.size());
    if (m == 0) return out;
    const int n = m - 1;
    const double tend = closed ? n + 1 : n;
    // The parameter is accumulated in steps of 0.05, vertex j lying at t = j.
    for (double t = 0; t <= tend + 0.01; t += 0.05) {
        int first, last;
        if (closed) {
            // Ten nodes around t, wrapping round the figure.
            first = int(std::floor(t - 3));
            last = int(std::floor(t + 6));
        } else {
            first = std::max(int(std::floor(t - 3)), 0);
            last = int(std::floor(std::min(t + 3, double(n))));
        }
        platform::vertex p;
        for (int j = first; j <= last; ++j) {
            double l = 1;
            for (int i = first; i <= last; ++i)
                if (i != j) l *= (t - i) / double(j - i);
            const platform::vertex& node = v[std::size_t(((j % m) + m) % m)];
            p.x += node.x * l;
            p.y += node.y * l;
        }
        out.push_back(p);
    }
    return out;
}

void fillpolygon(const std::vector<platform::vertex>& v) {
    const int pw = services::pen.penwidth;
    double leastx = services::measures.boardwidth, leasty = services::measures.boardheight, mostx = 0, mosty = 0;
    for (const platform::vertex& p : v) {
        oepspoint(p.x, p.y);
        leastx = std::min(leastx, p.x);
        leasty = std::min(leasty, p.y);
        mostx = std::max(mostx, p.x);
        mosty = std::max(mosty, p.y);
    }
    // The polygon is built on the scratch picture, its patch the figure's box plus the pen.
    platform::Surface& s = bitmaps.ldpic;
    const int ox = polywhole(leastx) - pw, oy = polywhole(leasty) - pw;
    const int w = 2 * pw + polywhole(mostx) - polywhole(leastx), h = 2 * pw + polywhole(mosty) - polywhole(leasty);
    if (w <= 0 || h <= 0) return;
    s.backcolor = platform::white;
    s.resize(0, 0);
    s.resize(w, h);
    s.fill(platform::white);
    s.drawmode = bitmaps.zonderruitjes.drawmode;
    s.drawstyle = bitmaps.zonderruitjes.drawstyle;
    s.drawwidth = pw;
    s.forecolor = s.fillcolor = services::pen.pencolor;
    s.fillstyle = platform::fillsolid;
    std::vector<platform::vertex> moved;
    moved.reserve(v.size());
    for (const platform::vertex& p : v) moved.push_back({polywhole(p.x) - double(ox), polywhole(p.y) - double(oy)});
    s.polygon(moved);
    // Laid into the board as every figure of the scratch modes: rastered, over or under the ink.
    if (bitmaps.drws & 1) tilepattern(s, ox, oy);
    if (bitmaps.drws <= 1) {
        platform::transparentblit(bitmaps.zonderruitjes, ox, oy, w, h, s, 0, 0, platform::white);
    } else {
        platform::transparentblit(s, 0, 0, w, h, bitmaps.zonderruitjes, ox, oy, platform::white);
        platform::bitblt(bitmaps.zonderruitjes, ox, oy, w, h, s, 0, 0);
        platform::bitblt(bitmaps.papier, ox, oy, w, h, pooled(bitmaps.paperdc), ox, oy);
    }
    platform::transparentblit(bitmaps.papier, ox, oy, w, h, s, 0, 0, platform::white);
    s.resize(0, 0);
    refreshpapier(ox, oy, w, h);
}

void closepolygon() {
    int n = int(punten.size()) - 1;
    const bool closed = n > 0 && std::abs(punten[0].left - punten[std::size_t(n)].left) < 10 &&
                        std::abs(punten[0].top - punten[std::size_t(n)].top) < 10;
    if (closed) n -= 1;
    if (n <= 0) return;
    std::vector<platform::vertex> v;
    for (int i = 0; i <= n; ++i) v.push_back(punten[std::size_t(i)].centre());
    // The drawing made after the previous click gives way to the figure drawn anew.
    if (polygons.polygondrawn) oeps(oepsundo);
    switch (tools.drawtool) {
    case shapecurve: {
        const std::vector<platform::vertex> points = curvepoints(v, closed);
        for (std::size_t i = 0; i < points.size(); ++i) {
            oepspoint(points[i].x, points[i].y);
            if (i == 0)
                drawfigure(figurepoint, points[i].x, points[i].y);
            else
                drawfigure(figuresegment, points[i].x, points[i].y);
        }
        break;
    }
    case shapepolygon: {
        // The edges carry the straight lines' ticks, which reach across them.
        const bool ticked = lineopts.arrowmode == 0 && !lineopts.dashed && lineopts.divisions > 1;
        const double reach = services::pen.penwidth + 3;
        for (int i = 0; i <= n; ++i) {
            const platform::vertex& p = v[std::size_t(i)];
            oepspoint(p.x, p.y);
            if (ticked) {
                oepspoint(p.x - reach, p.y - reach);
                oepspoint(p.x + reach, p.y + reach);
            }
            if (i >= 1) {
                drawfigure(figureline, p.x, p.y, v[std::size_t(i - 1)].x, v[std::size_t(i - 1)].y);
                refreshticks(p.x, p.y, v[std::size_t(i - 1)].x, v[std::size_t(i - 1)].y);
            }
        }
        if (closed) {
            drawfigure(figureline, v[0].x, v[0].y, v[std::size_t(n)].x, v[std::size_t(n)].y);
            refreshticks(v[0].x, v[0].y, v[std::size_t(n)].x, v[std::size_t(n)].y);
        }
        break;
    }
    case shapefilledpolygon: fillpolygon(v); break;
    default: return;
    }
    polygons.polygondrawn = true;
    if (closed) clearpoints();
}

void clearpoints() {
    for (const vertexmarker& m : punten) refreshmarker(m);
    punten.resize(1);
    punten[0].visible = false;
    polygons.polygondrawn = false;
}

} // namespace board
