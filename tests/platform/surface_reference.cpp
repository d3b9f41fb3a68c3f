// The drawing of figures as the raster layer did it before its masks were made faster: each
// figure rasterised into a one-byte mask by the toolkit and applied through applymask. Tests
// compare the present drawing with this one pixel for pixel.
#include "surface_reference.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

namespace platformtest {

using namespace platform;

namespace {

// Angles are turned with this both ways: arc takes radians and hands the toolkit degrees, while
// print turns tenths of a degree into radians.
constexpr double pi = 3.14159265358979323846;
// Coordinates beyond this are treated as this far: keeps every conversion to integers sound.
constexpr double farthest = 1e8;

// Whole pixel of a computed coordinate: halves go to the even neighbour.
long long topix(double v) {
    // NaN is the one value that is unequal to itself. It has to go first, because the clamp would
    // let it through and its conversion to an integer has no defined result.
    if (!(v == v)) return 0; // NaN
    v = std::clamp(v, -farthest, farthest);
    // Rounds by the current rounding mode, by default to the nearest whole number: 0.5 gives 0,
    // 1.5 gives 2 and 2.5 gives 2 again.
    return std::llrint(v);
}

// On/off pattern lengths of the dashed and dotted line styles.
const std::vector<int>& stylepattern(int style) {
    // The lengths alternate on, off, on, off, in steps along the line. An empty pattern means
    // unbroken, so the callers must sort out the invisible style themselves. The vectors are
    // static so that the returned references stay valid.
    static const std::vector<int> none;
    static const std::vector<int> dash{18, 6}, dot{3, 3}, dashdot{9, 6, 3, 6}, dashdotdot{9, 3, 3, 3, 3, 3};
    switch (style) {
    case styledash: return dash;
    case styledot: return dot;
    case styledashdot: return dashdot;
    case styledashdotdot: return dashdotdot;
    default: return none;
    }
}

// Walks through the lengths until the phase falls into one; even places are on, odd ones off. With
// {18, 6} the period is 24: phase 20 leaves 2 after the first length, which lies in the second, so
// it is off; phase 24 starts over and is on. The phase must not be negative.
bool patternon(const std::vector<int>& pattern, int phase) {
    if (pattern.empty()) return true;
    int period = 0;
    for (int p : pattern) period += p;
    int t = phase % period;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (t < pattern[i]) return i % 2 == 0;
        t -= pattern[i];
    }
    return true;
}

// An on/off mask over the part of a surface a figure may touch.
struct mask {
    QImage bits; // Alpha8: 0 off, anything else on
    int ox = 0, oy = 0;
    // An area without width or height leaves the image null. That is how callers ask for no
    // outline: they pass QRect(), and empty() then holds. The fill is needed because a new QImage
    // starts with undefined pixels.
    mask(const QRect& area) : ox(area.x()), oy(area.y()) {
        if (area.width() > 0 && area.height() > 0) {
            bits = QImage(area.width(), area.height(), QImage::Format_Alpha8);
            if (!bits.isNull()) bits.fill(0);
        }
    }
    bool empty() const { return bits.isNull(); }
    // Takes surface coordinates and drops what lies outside the mask. The test is made in 64 bits
    // before anything is narrowed, so far points cannot wrap round into the image; a null image
    // has no width and drops every point.
    void set(long long x, long long y) {
        x -= ox;
        y -= oy;
        if (x < 0 || y < 0 || x >= bits.width() || y >= bits.height()) return;
        bits.scanLine(int(y))[x] = 255;
    }
    // A painter whose integer coordinates are pixel centres, drawing without antialiasing.
    void paint(const std::function<void(QPainter&)>& draw) {
        // A painter cannot be opened on a null image, so drawing on an empty mask is simply
        // nothing. Callers such as circle rely on this when the pen is invisible.
        if (empty()) return;
        QPainter p(&bits);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        // Moves surface coordinates to the mask's origin and half a pixel further: with the origin
        // at 0, the point (3, 4) lands on (3.5, 4.5), the middle of that pixel.
        p.translate(0.5 - ox, 0.5 - oy);
        draw(p);
    }
};

// Bounding box of a figure, widened by a margin and cut to the surface.
QRect figurearea(const QRectF& r, double margin, int w, int h) {
    // Works in doubles until the box is cut to the surface, so that the casts below only see
    // values from 0 to its size. With margin 1, a figure from 10 to 20 gives 8 up to but not
    // including 23, a width of 15. A figure wholly outside gives a null rectangle, and so an empty
    // mask.
    double l = std::floor(r.left() - margin - 1), t = std::floor(r.top() - margin - 1);
    double rr = std::ceil(r.right() + margin + 2), b = std::ceil(r.bottom() + margin + 2);
    l = std::max(l, 0.0);
    t = std::max(t, 0.0);
    rr = std::min(rr, double(w));
    b = std::min(b, double(h));
    if (rr <= l || b <= t) return QRect();
    return QRect(int(l), int(t), int(rr - l), int(b - t));
}

// Rasterises a one-pixel line into the mask: the pixel nearest the true line at each step of
// the longer axis, from the start point up to but not including the end point. `phase` counts
// steps through the line style's pattern and runs on into the next line of a figure.
void thinline(mask& m, long long x1, long long y1, long long x2, long long y2, int style, int& phase, bool last) {
    const auto& pattern = stylepattern(style);
    long long dx = x2 - x1, dy = y2 - y1;
    long long adx = std::llabs(dx), ady = std::llabs(dy);
    long long n = std::max(adx, ady);
    long long count = last ? n + 1 : n;
    // A line without length has no longer axis to step along, and the division below would be by
    // zero. It sets its one pixel only when the end point is wanted; otherwise count is 0 and the
    // phase stays.
    if (n == 0) {
        if (count > 0 && patternon(pattern, phase)) m.set(x1, y1);
        phase += int(count);
        return;
    }
    int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    bool xmajor = adx >= ady;
    long long amajor = xmajor ? adx : ady, aminor = xmajor ? ady : adx;
    long long major0 = xmajor ? x1 : y1, minor0 = xmajor ? y1 : x1;
    int smajor = xmajor ? sx : sy, sminor = xmajor ? sy : sx;
    // Steps whose major coordinate falls inside the mask; others are only counted.
    long long lo = xmajor ? m.ox : m.oy;
    long long hi = lo + (xmajor ? m.bits.width() : m.bits.height()) - 1;
    long long kfrom = 0, kto = count - 1;
    // Solves for the steps k that keep the major coordinate between lo and hi. Going right from
    // -50 into columns 0 to 99, k runs from 50 to at most 149, so a line from far away costs no
    // more than the mask is wide.
    if (smajor > 0) {
        kfrom = std::max(kfrom, lo - major0);
        kto = std::min(kto, hi - major0);
    } else {
        kfrom = std::max(kfrom, major0 - hi);
        kto = std::min(kto, major0 - lo);
    }
    if (pattern.empty()) {
        for (long long k = kfrom; k <= kto; ++k) {
            // Rounds k * aminor / amajor to the nearest whole number in integers, halves away from
            // the start. From (0,0) to (4,2) the steps 0 to 3 give rows 0, 1, 1, 2. Coordinates
            // held to 1e8 keep the product near 8e16, well inside 64 bits.
            long long minor = minor0 + sminor * ((2 * k * aminor + amajor) / (2 * amajor));
            long long major = major0 + smajor * k;
            if (xmajor)
                m.set(major, minor);
            else
                m.set(minor, major);
        }
    } else {
        for (long long k = kfrom; k <= kto; ++k) {
            // The phase counts from the true start of the line, not from the first visible step,
            // so cutting at the mask's edge does not shift the dashes.
            if (!patternon(pattern, int((phase + k) % 1000000))) continue;
            long long minor = minor0 + sminor * ((2 * k * aminor + amajor) / (2 * amajor));
            long long major = major0 + smajor * k;
            if (xmajor)
                m.set(major, minor);
            else
                m.set(minor, major);
        }
    }
    // Moves on by the whole count, steps outside the mask included, so the next side of a figure
    // takes up the pattern where this one really ended. The remainder keeps the phase within an
    // int.
    phase = int((phase + count) % 1000000);
}

// A dot as wide as the pen: a disc centred on the pixel for odd widths and on its lower
// right corner for even ones, as a wide line lies across its path.
void pendisc(mask& m, long long x, long long y, int width) {
    // Distances are measured from pixel middles to the disc's centre. Width 2 has its centre at
    // 1.0 and r2 = 1, which takes offsets 0 and 1 and gives a 2 x 2 block; width 3 has its centre
    // at 0.5 and r2 = 2.25, which gives a 3 x 3 block.
    const double c = width % 2 == 0 ? 1.0 : 0.5, r2 = double(width) * width / 4.0;
    const long long half = width / 2 + 1;
    // Only the rows and columns of the disc that fall inside the mask are visited.
    const long long j0 = std::max(-half, m.oy - y), j1 = std::min(half, m.oy + m.bits.height() - 1 - y);
    const long long i0 = std::max(-half, m.ox - x), i1 = std::min(half, m.ox + m.bits.width() - 1 - x);
    for (long long j = j0; j <= j1; ++j)
        for (long long i = i0; i <= i1; ++i) {
            const double dx = i + 0.5 - c, dy = j + 0.5 - c;
            if (dx * dx + dy * dy <= r2) m.set(x + i, y + j);
        }
}

// Only the alpha of the colour counts in an Alpha8 mask, so the pen is opaque black whatever the
// figure's colour. It is always solid: wide outlines do not show the dashed styles.
QPen widepen(int width) {
    QPen pen(QColor(0, 0, 0, 255));
    pen.setWidth(width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Applies an outline and an inside to a surface without touching a pixel twice: the inside
// gets the fill colour where the outline does not cover it.
void applyfigure(platform::Surface& s, mask& outline, mask* inside, int pencolour, int fillcolour, int mode) {
    // The outline is cut out of the inside mask itself, which is changed by this. Without the cut,
    // an inverting mode would turn pixels under the outline twice and so leave them as they were.
    // A null inside means no fill, and with an empty outline the fill reaches the figure's edge.
    if (inside && !inside->empty()) {
        if (!outline.empty()) {
            for (int y = 0; y < inside->bits.height(); ++y) {
                uchar* row = inside->bits.scanLine(y);
                // The two masks may have different origins, so rows and columns go through surface
                // coordinates to find their partner.
                int oy = y + inside->oy - outline.oy;
                if (oy < 0 || oy >= outline.bits.height()) continue;
                const uchar* orow = outline.bits.constScanLine(oy);
                for (int x = 0; x < inside->bits.width(); ++x) {
                    int ox = x + inside->ox - outline.ox;
                    if (ox >= 0 && ox < outline.bits.width() && orow[ox] >= 128) row[x] = 0;
                }
            }
        }
        s.applymask(inside->bits, inside->ox, inside->oy, fillcolour, mode);
    }
    if (!outline.empty()) s.applymask(outline.bits, outline.ox, outline.oy, pencolour, mode);
}

// A centre on a whole pixel, with radii that may keep a fraction.
struct ellipsegeometry {
    double cx, cy, rx, ry;
};

// The aspect is height over width, and r is always the longer radius: r = 40 gives 40 x 20 at
// aspect 0.5 and 20 x 40 at aspect 2. An aspect of zero or less counts as 1, which also keeps the
// division sound.
ellipsegeometry ellipseof(double cx, double cy, double r, double aspect) {
    ellipsegeometry e{double(topix(cx)), double(topix(cy)), std::abs(r), std::abs(r)};
    if (aspect <= 0) aspect = 1;
    if (aspect < 1)
        e.ry = e.rx * aspect;
    else
        e.rx = e.ry / aspect;
    return e;
}

} // namespace

// The current position moves to the unrounded point even if the dot falls outside the surface.
void referencesurface::pset(double x, double y, int colour) {
    currentx = x;
    currenty = y;
    if (drawwidth <= 1) {
        long long px = topix(x), py = topix(y);
        if (px < 0 || py < 0 || px >= width() || py >= height()) return;
        std::uint32_t& d = scanline(int(py))[px];
        // Mixes the pen with the pixel already there as the draw mode says, then sets the top byte
        // to full whatever the mode made of it.
        d = 0xFF000000u | rop2(drawmode, topixel(colour), d);
        return;
    }
    const long long cx = topix(x), cy = topix(y);
    const double r = drawwidth / 2.0;
    mask m(figurearea(QRectF(double(cx) - r, double(cy) - r, 2 * r, 2 * r), 1, width(), height()));
    if (m.empty()) return;
    pendisc(m, cx, cy, drawwidth);
    applymask(m.bits, m.ox, m.oy, colour, drawmode);
}

// The current position moves to the end point before any early return, so an invisible line still
// moves it.
void referencesurface::line(double x1, double y1, double x2, double y2, int colour) {
    currentx = x2;
    currenty = y2;
    if (isnull() || drawstyle == styleinvisible) return;
    long long ax = topix(x1), ay = topix(y1), bx = topix(x2), by = topix(y2);
    if (drawwidth <= 1) {
        QRectF r(QPointF(double(std::min(ax, bx)), double(std::min(ay, by))),
                 QPointF(double(std::max(ax, bx)), double(std::max(ay, by))));
        mask m(figurearea(r, 1, width(), height()));
        if (m.empty()) return;
        int phase = 0;
        // The end point is left out, so a thin line whose two ends round to the same pixel draws
        // nothing, while a wide one below still leaves a disc.
        thinline(m, ax, ay, bx, by, drawstyle, phase, false);
        applymask(m.bits, m.ox, m.oy, colour, drawmode);
        return;
    }
    double r = drawwidth / 2.0;
    QRectF bounds(QPointF(double(std::min(ax, bx)), double(std::min(ay, by))),
                  QPointF(double(std::max(ax, bx)), double(std::max(ay, by))));
    mask m(figurearea(bounds, r + 1, width(), height()));
    if (m.empty()) return;
    if (ax == bx && ay == by) {
        pendisc(m, ax, ay, drawwidth);
    } else {
        m.paint([&](QPainter& p) {
            p.setPen(widepen(drawwidth));
            p.drawLine(QPointF(double(ax), double(ay)), QPointF(double(bx), double(by)));
        });
    }
    applymask(m.bits, m.ox, m.oy, colour, drawmode);
}

void referencesurface::box(double x1, double y1, double x2, double y2, int colour, bool filled) {
    currentx = x2;
    currenty = y2;
    if (isnull()) return;
    // Corners are rounded first and then sorted, so they may be given in any order.
    long long l = std::min(topix(x1), topix(x2)), r = std::max(topix(x1), topix(x2));
    long long t = std::min(topix(y1), topix(y2)), b = std::max(topix(y1), topix(y2));
    // A filled box is written straight into the rows in the line colour; pen style, pen width and
    // fill style play no part.
    if (filled) {
        // Both corners belong to the box; the part outside the surface is cut off.
        long long cl = std::max(l, 0LL), cr = std::min(r, (long long)width() - 1);
        long long ct = std::max(t, 0LL), cb = std::min(b, (long long)height() - 1);
        if (cl > cr) return; // wholly left or right of the surface
        std::uint32_t p = topixel(colour);
        for (long long y = ct; y <= cb; ++y) {
            std::uint32_t* row = scanline(int(y));
            if (drawmode == drawcopypen)
                std::fill(row + cl, row + cr + 1, 0xFF000000u | p);
            else
                for (long long x = cl; x <= cr; ++x) row[x] = 0xFF000000u | rop2(drawmode, p, row[x]);
        }
        return;
    }
    bool pen = drawstyle != styleinvisible;
    double margin = drawwidth / 2.0 + 1;
    QRect area =
        figurearea(QRectF(QPointF(double(l), double(t)), QPointF(double(r), double(b))), margin, width(), height());
    mask outline(pen ? area : QRect());
    if (pen) {
        if (drawwidth <= 1) {
            int phase = 0;
            // A box one pixel wide or high is drawn as one line with its end point. As four sides
            // it would run there and back, filling the gaps of a dashed style, and a box of a
            // single pixel would vanish.
            if (l == r || t == b) {
                thinline(outline, l, t, r, b, drawstyle, phase, true);
            } else {
                // Each side leaves out its end, where the next begins, so every corner counts once
                // and the pattern runs on round the box. From (0,0) to (10,5) that is 10 + 5 + 10
                // + 5 = 30 steps for 30 edge pixels.
                thinline(outline, l, t, r, t, drawstyle, phase, false);
                thinline(outline, r, t, r, b, drawstyle, phase, false);
                thinline(outline, r, b, l, b, drawstyle, phase, false);
                thinline(outline, l, b, l, t, drawstyle, phase, false);
            }
        } else {
            outline.paint([&](QPainter& p) {
                p.setPen(widepen(drawwidth));
                p.drawRect(QRectF(QPointF(double(l), double(t)), QPointF(double(r), double(b))));
            });
        }
    }
    std::unique_ptr<mask> inside;
    if (fillstyle == fillsolid) {
        inside = std::make_unique<mask>(area);
        // QRect's right() and bottom() name the last pixel inside, so the loops include them. For
        // a null area they lie before left() and top(), and nothing is set.
        long long il = std::max(l, (long long)area.left()), ir = std::min(r, (long long)area.right());
        long long it = std::max(t, (long long)area.top()), ib = std::min(b, (long long)area.bottom());
        for (long long y = it; y <= ib; ++y)
            for (long long x = il; x <= ir; ++x) inside->set(x, y);
    }
    applyfigure(*this, outline, inside.get(), colour, fillcolor, drawmode);
}

void referencesurface::circle(double cx, double cy, double r, int colour, double aspect) {
    currentx = cx;
    currenty = cy;
    if (isnull()) return;
    ellipsegeometry e = ellipseof(cx, cy, r, aspect);
    QRectF rect(e.cx - e.rx, e.cy - e.ry, 2 * e.rx, 2 * e.ry);
    double margin = drawwidth / 2.0 + 1;
    QRect area = figurearea(rect, margin, width(), height());
    if (area.isEmpty()) return;
    bool pen = drawstyle != styleinvisible;
    mask outline(pen ? area : QRect());
    outline.paint([&](QPainter& p) {
        if (drawwidth <= 1) {
            QPen thin(QColor(0, 0, 0, 255));
            // Width 0 is the toolkit's cosmetic pen, one pixel wide under any transform.
            thin.setWidth(0);
            // All the broken styles come out as the same dotted line on a thin ellipse; the
            // lengths in stylepattern are not used here.
            if (drawstyle >= styledash && drawstyle <= styledashdotdot) thin.setStyle(Qt::DotLine);
            p.setPen(thin);
        } else {
            p.setPen(widepen(drawwidth));
        }
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(rect);
    });
    std::unique_ptr<mask> inside;
    if (fillstyle == fillsolid) {
        inside = std::make_unique<mask>(area);
        inside->paint([&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 255));
            p.drawEllipse(rect);
        });
    }
    applyfigure(*this, outline, inside.get(), colour, fillcolor, drawmode);
}

void referencesurface::arc(double cx, double cy, double r, int colour, double start, double end, double aspect) {
    currentx = cx;
    currenty = cy;
    if (isnull()) return;
    ellipsegeometry e = ellipseof(cx, cy, r, aspect);
    QRectF rect(e.cx - e.rx, e.cy - e.ry, 2 * e.rx, 2 * e.ry);
    // The sign of an angle is only a flag that this end is joined to the centre; its size is the
    // angle in radians. A zero angle therefore cannot ask for a join.
    bool piestart = start < 0, pieend = end < 0;
    double a1 = std::fmod(std::abs(start), 2 * pi), a2 = std::fmod(std::abs(end), 2 * pi);
    double sweep = a2 - a1;
    // The arc always runs forward from start to end: from 5 to 1 the difference of -4 becomes
    // about 2.28. Equal angles give a full turn.
    if (sweep <= 0) sweep += 2 * pi;
    double d1 = a1 * 180 / pi, dsweep = sweep * 180 / pi;
    QPainterPath path;
    path.arcMoveTo(rect, d1);
    path.arcTo(rect, d1, dsweep);
    QPainterPath figure = path;
    if (piestart || pieend) {
        // The closed wedge serves the fill alone. The outline is drawn from the open path, with
        // the straight sides added one by one, since just one of them may be wanted.
        figure = QPainterPath();
        figure.moveTo(e.cx, e.cy);
        figure.arcTo(rect, d1, dsweep);
        figure.closeSubpath();
    }
    double margin = drawwidth / 2.0 + 1;
    QRect area = figurearea(rect.united(QRectF(e.cx, e.cy, 0, 0)), margin, width(), height());
    if (area.isEmpty()) return;
    bool pen = drawstyle != styleinvisible;
    mask outline(pen ? area : QRect());
    outline.paint([&](QPainter& p) {
        if (drawwidth <= 1) {
            QPen thin(QColor(0, 0, 0, 255));
            thin.setWidth(0);
            p.setPen(thin);
        } else {
            p.setPen(widepen(drawwidth));
        }
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        QPointF s = path.pointAtPercent(0), t = path.pointAtPercent(1);
        if (piestart) p.drawLine(QPointF(e.cx, e.cy), s);
        if (pieend) p.drawLine(QPointF(e.cx, e.cy), t);
    });
    std::unique_ptr<mask> inside;
    // Only an arc joined to the centre at both ends encloses an area to fill.
    if (fillstyle == fillsolid && piestart && pieend) {
        inside = std::make_unique<mask>(area);
        inside->paint([&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 255));
            p.drawPath(figure);
        });
    }
    applyfigure(*this, outline, inside.get(), colour, fillcolor, drawmode);
}

void referencesurface::polygon(const std::vector<vertex>& points) {
    if (isnull() || points.empty()) return;
    QPolygonF poly;
    std::vector<std::pair<long long, long long>> pix;
    for (const auto& pt : points) {
        // Outline and fill both use the rounded corners, so their edges agree.
        pix.emplace_back(topix(pt.x), topix(pt.y));
        poly << QPointF(double(pix.back().first), double(pix.back().second));
    }
    double margin = drawwidth / 2.0 + 1;
    QRect area = figurearea(poly.boundingRect(), margin, width(), height());
    if (area.isEmpty()) return;
    bool pen = drawstyle != styleinvisible;
    mask outline(pen ? area : QRect());
    if (pen) {
        if (drawwidth <= 1) {
            int phase = 0;
            for (size_t i = 0; i < pix.size(); ++i) {
                // The remainder leads the last corner back to the first and closes the figure. A
                // single corner becomes a line onto itself, which shows only because its end point
                // is asked for.
                auto a = pix[i], b = pix[(i + 1) % pix.size()];
                thinline(outline, a.first, a.second, b.first, b.second, drawstyle, phase, pix.size() == 1);
            }
        } else {
            outline.paint([&](QPainter& p) {
                p.setPen(widepen(drawwidth));
                p.setBrush(Qt::NoBrush);
                p.drawPolygon(poly);
            });
        }
    }
    std::unique_ptr<mask> inside;
    if (fillstyle == fillsolid) {
        inside = std::make_unique<mask>(area);
        inside->paint([&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 255));
            // The rule matters where sides cross: the middle of a five-pointed star drawn in one
            // stroke is filled by winding and left open by odd-even.
            p.drawPolygon(poly, fillrule == fillwinding ? Qt::WindingFill : Qt::OddEvenFill);
        });
    }
    applyfigure(*this, outline, inside.get(), forecolor, fillcolor, drawmode);
}

void referencesurface::print(const std::string& text) {
    if (text.empty()) return;
    QFont f = font();
    QFontMetrics fm(f);
    QString s = QString::fromStdString(text);
    double w = fm.horizontalAdvance(s), h = fm.height();
    // The escapement is in tenths of a degree, so 900 is a quarter turn.
    double angle = fontescapement / 10.0;
    double x = double(topix(currentx)), y = double(topix(currenty));
    QTransform turn;
    turn.translate(x, y);
    // The toolkit turns clockwise for positive angles as y grows downwards, hence the minus for
    // text that climbs.
    turn.rotate(-angle);
    QRectF cell(0, 0, w, h);
    // Ink can reach beyond the text's cell, as slanted or overhanging glyphs do. The box is
    // measured from the baseline, so it is moved down by the ascent to share the cell's top before
    // the two are joined.
    QRectF ink = fm.boundingRect(s);
    ink.translate(0, fm.ascent());
    QRectF bounds = turn.mapRect(cell.united(ink));
    QRect area = figurearea(bounds, 2, width(), height());
    if (!area.isEmpty()) {
        // The background goes on before the glyphs, which would otherwise be covered. Both use the
        // copy mode, whatever drawmode says.
        if (!fonttransparent) {
            mask back(area);
            back.paint([&](QPainter& p) {
                // Takes back the half pixel added by paint, because the cell and the text are
                // placed by pixel corners, not middles.
                p.translate(-0.5, -0.5);
                p.setTransform(turn, true);
                p.fillRect(cell, QColor(0, 0, 0, 255));
            });
            applymask(back.bits, back.ox, back.oy, backcolor, drawcopypen);
        }
        mask glyphs(area);
        glyphs.paint([&](QPainter& p) {
            p.translate(-0.5, -0.5);
            p.setTransform(turn, true);
            p.setFont(f);
            p.setPen(QColor(0, 0, 0, 255));
            p.drawText(QPointF(0, fm.ascent()), s);
        });
        applymask(glyphs.bits, glyphs.ox, glyphs.oy, forecolor, drawcopypen);
    }
    double rad = angle * pi / 180;
    // The position moves by the text's advance along its direction, even if nothing was visible,
    // so the next print joins on. Level text adds w to x; at a quarter turn y shrinks by w, which
    // is upwards.
    currentx += w * std::cos(rad);
    currenty -= w * std::sin(rad);
}

} // namespace platformtest
