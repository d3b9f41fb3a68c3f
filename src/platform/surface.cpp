#include "platform/surface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include "platform/vectorstate.h"

namespace platform {

namespace {

constexpr double pi = 3.14159265358979323846;
// Coordinates beyond this are treated as this far: keeps every conversion to integers sound.
constexpr double farthest = 1e8;

// Whole pixel of a computed coordinate: halves go to the even neighbour.
long long topix(double v) {
    if (!(v == v)) return 0; // NaN
    v = std::clamp(v, -farthest, farthest);
    return std::llrint(v);
}

// On/off pattern lengths of the dashed and dotted line styles.
const std::vector<int>& stylepattern(int style) {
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

// Images kept for the thread, grown as needed, that masks borrow: pictures draw many small
// figures, and a new image costs each of them an allocation and a new paint engine. Slot 0
// holds outlines and lines, slot 1 insides; masks above the limit get an image of their own.
constexpr int sharedslots = 2;
constexpr long long sharedlimit = 1 << 19; // pixels (2 MB per image)

QImage* sharedimage(int slot, int w, int h) {
    thread_local std::array<QImage, sharedslots> kept;
    QImage& k = kept[std::size_t(slot)];
    if (k.width() < w || k.height() < h) {
        // Grown to hold the old and the new size, unless that is far more than either.
        int nw = std::max(w, k.width()), nh = std::max(h, k.height());
        if ((long long)nw * nh > 2 * sharedlimit) {
            nw = w;
            nh = h;
        }
        k = QImage(nw, nh, QImage::Format_ARGB32_Premultiplied);
        if (k.isNull()) return nullptr;
    }
    return &k;
}

// An on/off mask over the part of a surface a figure may touch. Its pixels are 32 bits wide
// because the toolkit fills opaque spans of such images straight into memory, where narrower
// formats go through a slower, thread-split path; the spans themselves are the same.
struct mask {
    QImage own;            // premultiplied ARGB; see marked() for which pixels are on
    QImage* img = nullptr; // `own`, or a shared image whose top left part is this mask
    std::uint32_t* first = nullptr;
    qsizetype stride = 0;
    int ox = 0, oy = 0, w = 0, h = 0;
    // `slot` names the shared image to borrow, -1 for an image of its own. A mask that a
    // painter draws into borrows only when the figure's area was not cut to the surface, so
    // the toolkit rasterises exactly what it would into an image of the area's own size.
    mask(const QRect& area, int slot = -1) : ox(area.x()), oy(area.y()) {
        if (area.width() <= 0 || area.height() <= 0) return;
        w = area.width();
        h = area.height();
        if (slot >= 0 && (long long)w * h <= sharedlimit) img = sharedimage(slot, w, h);
        if (!img) {
            own = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
            if (own.isNull()) {
                w = h = 0;
                return;
            }
            img = &own;
        }
        first = reinterpret_cast<std::uint32_t*>(img->bits());
        stride = img->bytesPerLine() / 4;
        for (int y = 0; y < h; ++y) std::fill_n(row(y), w, 0u);
    }
    mask(const mask&) = delete;
    mask& operator=(const mask&) = delete;
    bool empty() const { return w == 0; }
    int width() const { return w; }
    int height() const { return h; }
    std::uint32_t* row(int y) { return first + y * stride; }
    const std::uint32_t* row(int y) const { return first + y * stride; }
    void set(long long x, long long y) {
        x -= ox;
        y -= oy;
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        row(int(y))[x] = 0xFFFFFFFFu;
    }
    // A painter whose integer coordinates are pixel centres, drawing without antialiasing.
    void paint(const std::function<void(QPainter&)>& draw) {
        if (empty()) return;
        {
            QPainter p(img);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setRenderHint(QPainter::TextAntialiasing, false);
            p.translate(0.5 - ox, 0.5 - oy);
            draw(p);
        }
        // The painter may leave the wide vector registers in a state that slows the plain
        // arithmetic done between figures.
        settlevectorunits();
    }
};

// Whether a mask pixel is on: its alpha is at least half (the figures are painted opaque; a
// partly covered pixel of an image glyph counts as on when it is more than half covered).
inline bool marked(std::uint32_t v) { return v >= 0x80000000u; }

// Sets every pixel of `s` that a mask marks to rop2(mode, colour, pixel); where `over` is
// given, the pixels it marks are left alone (they belong to another part of the figure).
void applyon(Surface& s, const mask& m, int colour, int mode, const mask* over = nullptr) {
    if (m.empty() || s.isnull()) return;
    const std::uint32_t p = topixel(colour), copy = 0xFF000000u | p;
    const int x0 = std::max(0, m.ox), y0 = std::max(0, m.oy);
    const int x1 = std::min(s.width(), m.ox + m.width()), y1 = std::min(s.height(), m.oy + m.height());
    if (x0 >= x1) return;
    if (over && over->empty()) over = nullptr;
    std::uint32_t* const first = s.bits();
    const qsizetype stride = s.stride();
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t* mrow = m.row(y - m.oy) - m.ox;
        std::uint32_t* row = first + y * stride;
        // The columns of this row that `over` covers, cut to the columns drawn.
        const std::uint32_t* orow = nullptr;
        int ol = x0, orr = x0;
        if (over && y >= over->oy && y < over->oy + over->height()) {
            ol = std::clamp(over->ox, x0, x1);
            orr = std::clamp(over->ox + over->width(), ol, x1);
            orow = over->row(y - over->oy) - over->ox;
        }
        if (mode == drawcopypen) {
            // Selects without branches, which the compiler widens to many pixels at a time.
            std::uint32_t* __restrict out = row;
            const std::uint32_t* __restrict on = mrow;
            const auto pick = [copy](std::uint32_t old, std::uint32_t set) { return (copy & set) | (old & ~set); };
            for (int x = x0; x < ol; ++x) out[x] = pick(out[x], 0u - std::uint32_t(marked(on[x])));
            for (int x = ol; x < orr; ++x) out[x] = pick(out[x], 0u - std::uint32_t(marked(on[x]) && !marked(orow[x])));
            for (int x = orr; x < x1; ++x) out[x] = pick(out[x], 0u - std::uint32_t(marked(on[x])));
        } else {
            for (int x = x0; x < x1; ++x) {
                if (!marked(mrow[x])) continue;
                if (orow && x >= ol && x < orr && marked(orow[x])) continue;
                row[x] = 0xFF000000u | rop2(mode, p, row[x]);
            }
        }
    }
}

// Bounding box of a figure, widened by a margin and cut to the surface; `cut` tells whether
// the cutting took anything away.
QRect figurearea(const QRectF& r, double margin, int w, int h, bool* cut = nullptr) {
    double l = std::floor(r.left() - margin - 1), t = std::floor(r.top() - margin - 1);
    double rr = std::ceil(r.right() + margin + 2), b = std::ceil(r.bottom() + margin + 2);
    if (cut) *cut = !(l >= 0 && t >= 0 && rr <= w && b <= h);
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
    long long hi = lo + (xmajor ? m.width() : m.height()) - 1;
    long long kfrom = 0, kto = count - 1;
    if (smajor > 0) {
        kfrom = std::max(kfrom, lo - major0);
        kto = std::min(kto, hi - major0);
    } else {
        kfrom = std::max(kfrom, major0 - hi);
        kto = std::min(kto, major0 - lo);
    }
    if (pattern.empty()) {
        for (long long k = kfrom; k <= kto; ++k) {
            long long minor = minor0 + sminor * ((2 * k * aminor + amajor) / (2 * amajor));
            long long major = major0 + smajor * k;
            if (xmajor)
                m.set(major, minor);
            else
                m.set(minor, major);
        }
    } else {
        for (long long k = kfrom; k <= kto; ++k) {
            if (!patternon(pattern, int((phase + k) % 1000000))) continue;
            long long minor = minor0 + sminor * ((2 * k * aminor + amajor) / (2 * amajor));
            long long major = major0 + smajor * k;
            if (xmajor)
                m.set(major, minor);
            else
                m.set(minor, major);
        }
    }
    phase = int((phase + count) % 1000000);
}

// A dot as wide as the pen: a disc centred on the pixel for odd widths and on its lower
// right corner for even ones, as a wide line lies across its path.
void pendisc(mask& m, long long x, long long y, int width) {
    const double c = width % 2 == 0 ? 1.0 : 0.5, r2 = double(width) * width / 4.0;
    const long long half = width / 2 + 1;
    // Only the rows and columns of the disc that fall inside the mask are visited.
    const long long j0 = std::max(-half, m.oy - y), j1 = std::min(half, m.oy + m.height() - 1 - y);
    const long long i0 = std::max(-half, m.ox - x), i1 = std::min(half, m.ox + m.width() - 1 - x);
    for (long long j = j0; j <= j1; ++j)
        for (long long i = i0; i <= i1; ++i) {
            const double dx = i + 0.5 - c, dy = j + 0.5 - c;
            if (dx * dx + dy * dy <= r2) m.set(x + i, y + j);
        }
}

// The pen of wide lines (round ends and corners); the last one made is kept for the thread.
const QPen& widepen(int width) {
    thread_local QPen pen = [] {
        QPen p(QColor(0, 0, 0, 255));
        p.setCapStyle(Qt::RoundCap);
        p.setJoinStyle(Qt::RoundJoin);
        return p;
    }();
    if (pen.width() != width) pen.setWidth(width);
    return pen;
}

} // namespace

int wholepixel(double v) { return int(topix(v)); }

std::uint32_t rop2(int mode, std::uint32_t p, std::uint32_t d) {
    switch (mode) {
    case drawcopypen: return p & 0xFFFFFF;
    case drawinvert: return ~d & 0xFFFFFF;
    case drawxorpen: return (p ^ d) & 0xFFFFFF;
    case drawmaskpen: return p & d & 0xFFFFFF;
    case drawmergepen: return (p | d) & 0xFFFFFF;
    default: break;
    }
    // The sixteen modes are the sixteen boolean functions of (pen, destination) bits:
    // bit 3 of (mode - 1) gives the result where both are set, bit 2 pen only, bit 1
    // destination only, bit 0 neither.
    int r = (mode - 1) & 15;
    std::uint32_t out = 0;
    if (r & 8) out |= p & d;
    if (r & 4) out |= p & ~d;
    if (r & 2) out |= ~p & d;
    if (r & 1) out |= ~p & ~d;
    return out & 0xFFFFFF;
}

Surface::Surface(int width, int height, int colour) {
    if (width > 0 && height > 0) {
        img = QImage(width, height, QImage::Format_RGB32);
        if (!img.isNull()) img.fill(0xFF000000u | topixel(colour));
    }
    backcolor = colour;
}

Surface::Surface(int width, int height, unfilledtag) {
    if (width > 0 && height > 0) img = QImage(width, height, QImage::Format_RGB32);
}

bool Surface::resize(int width, int height) {
    if (width == this->width() && height == this->height()) return true;
    if (width <= 0 || height <= 0) {
        img = QImage();
        return true;
    }
    QImage grown(width, height, QImage::Format_RGB32);
    if (grown.isNull()) {
        img = QImage();
        return false;
    }
    grown.fill(0xFF000000u | topixel(backcolor));
    int cw = std::min(width, this->width()), ch = std::min(height, this->height());
    for (int y = 0; y < ch; ++y) std::copy_n(img.constScanLine(y), size_t(cw) * 4, grown.scanLine(y));
    img = std::move(grown);
    return true;
}

void Surface::cls() {
    fill(backcolor);
    currentx = currenty = 0;
}

void Surface::fill(int colour) {
    if (img.isNull()) return;
    img.fill(0xFF000000u | topixel(colour));
    // The toolkit's wide fill may leave the vector registers in a state that slows what follows.
    settlevectorunits();
}

int Surface::point(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return -1;
    return tocolour(scanline(y)[x]);
}

void Surface::setpixel(int x, int y, int colour) {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return;
    scanline(y)[x] = 0xFF000000u | topixel(colour);
}

void Surface::pset(double x, double y, int colour) {
    currentx = x;
    currenty = y;
    if (drawwidth <= 1) {
        long long px = topix(x), py = topix(y);
        if (px < 0 || py < 0 || px >= width() || py >= height()) return;
        std::uint32_t& d = scanline(int(py))[px];
        d = 0xFF000000u | rop2(drawmode, topixel(colour), d);
        return;
    }
    const long long cx = topix(x), cy = topix(y);
    const double r = drawwidth / 2.0;
    mask m(figurearea(QRectF(double(cx) - r, double(cy) - r, 2 * r, 2 * r), 1, width(), height()), 0);
    if (m.empty()) return;
    pendisc(m, cx, cy, drawwidth);
    applyon(*this, m, colour, drawmode);
}

void Surface::applymask(const QImage& bits, int ox, int oy, int colour, int mode) {
    std::uint32_t p = topixel(colour);
    int x0 = std::max(0, ox), y0 = std::max(0, oy);
    int x1 = std::min(width(), ox + bits.width()), y1 = std::min(height(), oy + bits.height());
    for (int y = y0; y < y1; ++y) {
        const uchar* mrow = bits.constScanLine(y - oy) - ox;
        std::uint32_t* row = scanline(y);
        for (int x = x0; x < x1; ++x)
            if (mrow[x] >= 128) row[x] = 0xFF000000u | rop2(mode, p, row[x]);
    }
}

void Surface::line(double x1, double y1, double x2, double y2, int colour) {
    currentx = x2;
    currenty = y2;
    if (img.isNull() || drawstyle == styleinvisible) return;
    long long ax = topix(x1), ay = topix(y1), bx = topix(x2), by = topix(y2);
    if (drawwidth <= 1) {
        QRectF r(QPointF(double(std::min(ax, bx)), double(std::min(ay, by))),
                 QPointF(double(std::max(ax, bx)), double(std::max(ay, by))));
        mask m(figurearea(r, 1, width(), height()), 0);
        if (m.empty()) return;
        int phase = 0;
        thinline(m, ax, ay, bx, by, drawstyle, phase, false);
        applyon(*this, m, colour, drawmode);
        return;
    }
    double r = drawwidth / 2.0;
    QRectF bounds(QPointF(double(std::min(ax, bx)), double(std::min(ay, by))),
                  QPointF(double(std::max(ax, bx)), double(std::max(ay, by))));
    bool cut = false;
    const QRect area = figurearea(bounds, r + 1, width(), height(), &cut);
    // A dot is set by our own code; a line is drawn by the toolkit's painter.
    const bool dot = ax == bx && ay == by;
    mask m(area, dot || !cut ? 0 : -1);
    if (m.empty()) return;
    if (dot) {
        pendisc(m, ax, ay, drawwidth);
    } else {
        m.paint([&](QPainter& p) {
            p.setPen(widepen(drawwidth));
            p.drawLine(QPointF(double(ax), double(ay)), QPointF(double(bx), double(by)));
        });
    }
    applyon(*this, m, colour, drawmode);
}

void Surface::polyline(const std::vector<vertex>& points, int colour) {
    for (size_t i = 1; i < points.size(); ++i) line(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, colour);
}

namespace {

// Applies an outline and an inside to a surface without touching a pixel twice: the inside
// gets the fill colour where the outline does not cover it.
void applyfigure(Surface& s, mask& outline, mask* inside, int pencolour, int fillcolour, int mode) {
    const bool alike = inside && !inside->empty() && !outline.empty() && inside->ox == outline.ox &&
                       inside->oy == outline.oy && inside->w == outline.w && inside->h == outline.h;
    if (alike && mode == drawcopypen && !s.isnull()) {
        // Both over the same area: one pass, the outline's pixels taking the pen colour.
        const std::uint32_t pen = 0xFF000000u | topixel(pencolour), fill = 0xFF000000u | topixel(fillcolour);
        const int x0 = std::max(0, outline.ox), y0 = std::max(0, outline.oy);
        const int x1 = std::min(s.width(), outline.ox + outline.w);
        const int y1 = std::min(s.height(), outline.oy + outline.h);
        for (int y = y0; y < y1; ++y) {
            const std::uint32_t* __restrict orow = outline.row(y - outline.oy) - outline.ox;
            const std::uint32_t* __restrict irow = inside->row(y - inside->oy) - inside->ox;
            std::uint32_t* __restrict row = s.scanline(y);
            for (int x = x0; x < x1; ++x) {
                // All ones where the mask is on, so the pixel is chosen without a branch.
                const std::uint32_t o = 0u - std::uint32_t(marked(orow[x])), i = 0u - std::uint32_t(marked(irow[x]));
                row[x] = (pen & o) | (~o & ((fill & i) | (row[x] & ~i)));
            }
        }
        return;
    }
    if (inside) applyon(s, *inside, fillcolour, mode, &outline);
    applyon(s, outline, pencolour, mode);
}

} // namespace

void Surface::box(double x1, double y1, double x2, double y2, int colour, bool filled) {
    currentx = x2;
    currenty = y2;
    if (img.isNull()) return;
    long long l = std::min(topix(x1), topix(x2)), r = std::max(topix(x1), topix(x2));
    long long t = std::min(topix(y1), topix(y2)), b = std::max(topix(y1), topix(y2));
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
    bool cut = false;
    QRect area = figurearea(QRectF(QPointF(double(l), double(t)), QPointF(double(r), double(b))), margin, width(),
                            height(), &cut);
    mask outline(pen ? area : QRect(), drawwidth <= 1 || !cut ? 0 : -1);
    if (pen) {
        if (drawwidth <= 1) {
            int phase = 0;
            if (l == r || t == b) {
                thinline(outline, l, t, r, b, drawstyle, phase, true);
            } else {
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
        inside = std::make_unique<mask>(area, 1);
        long long il = std::max(l, (long long)area.left()), ir = std::min(r, (long long)area.right());
        long long it = std::max(t, (long long)area.top()), ib = std::min(b, (long long)area.bottom());
        for (long long y = it; y <= ib; ++y)
            for (long long x = il; x <= ir; ++x) inside->set(x, y);
    }
    applyfigure(*this, outline, inside.get(), colour, fillcolor, drawmode);
}

namespace {

struct ellipsegeometry {
    double cx, cy, rx, ry;
};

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

void Surface::circle(double cx, double cy, double r, int colour, double aspect) {
    currentx = cx;
    currenty = cy;
    if (img.isNull()) return;
    ellipsegeometry e = ellipseof(cx, cy, r, aspect);
    QRectF rect(e.cx - e.rx, e.cy - e.ry, 2 * e.rx, 2 * e.ry);
    double margin = drawwidth / 2.0 + 1;
    bool cut = false;
    QRect area = figurearea(rect, margin, width(), height(), &cut);
    if (area.isEmpty()) return;
    bool pen = drawstyle != styleinvisible;
    mask outline(pen ? area : QRect(), cut ? -1 : 0);
    outline.paint([&](QPainter& p) {
        if (drawwidth <= 1) {
            QPen thin(QColor(0, 0, 0, 255));
            thin.setWidth(0);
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
        inside = std::make_unique<mask>(area, cut ? -1 : 1);
        inside->paint([&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 255));
            p.drawEllipse(rect);
        });
    }
    applyfigure(*this, outline, inside.get(), colour, fillcolor, drawmode);
}

void Surface::arc(double cx, double cy, double r, int colour, double start, double end, double aspect) {
    currentx = cx;
    currenty = cy;
    if (img.isNull()) return;
    ellipsegeometry e = ellipseof(cx, cy, r, aspect);
    QRectF rect(e.cx - e.rx, e.cy - e.ry, 2 * e.rx, 2 * e.ry);
    bool piestart = start < 0, pieend = end < 0;
    double a1 = std::fmod(std::abs(start), 2 * pi), a2 = std::fmod(std::abs(end), 2 * pi);
    double sweep = a2 - a1;
    if (sweep <= 0) sweep += 2 * pi;
    double d1 = a1 * 180 / pi, dsweep = sweep * 180 / pi;
    QPainterPath path;
    path.arcMoveTo(rect, d1);
    path.arcTo(rect, d1, dsweep);
    QPainterPath figure = path;
    if (piestart || pieend) {
        figure = QPainterPath();
        figure.moveTo(e.cx, e.cy);
        figure.arcTo(rect, d1, dsweep);
        figure.closeSubpath();
    }
    double margin = drawwidth / 2.0 + 1;
    bool cut = false;
    QRect area = figurearea(rect.united(QRectF(e.cx, e.cy, 0, 0)), margin, width(), height(), &cut);
    if (area.isEmpty()) return;
    bool pen = drawstyle != styleinvisible;
    mask outline(pen ? area : QRect(), cut ? -1 : 0);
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
    if (fillstyle == fillsolid && piestart && pieend) {
        inside = std::make_unique<mask>(area, cut ? -1 : 1);
        inside->paint([&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 255));
            p.drawPath(figure);
        });
    }
    applyfigure(*this, outline, inside.get(), colour, fillcolor, drawmode);
}

void Surface::polygon(const std::vector<vertex>& points) {
    if (img.isNull() || points.empty()) return;
    QPolygonF poly;
    std::vector<std::pair<long long, long long>> pix;
    for (const auto& pt : points) {
        pix.emplace_back(topix(pt.x), topix(pt.y));
        poly << QPointF(double(pix.back().first), double(pix.back().second));
    }
    double margin = drawwidth / 2.0 + 1;
    bool cut = false;
    QRect area = figurearea(poly.boundingRect(), margin, width(), height(), &cut);
    if (area.isEmpty()) return;
    bool pen = drawstyle != styleinvisible;
    mask outline(pen ? area : QRect(), drawwidth <= 1 || !cut ? 0 : -1);
    if (pen) {
        if (drawwidth <= 1) {
            int phase = 0;
            for (size_t i = 0; i < pix.size(); ++i) {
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
        inside = std::make_unique<mask>(area, cut ? -1 : 1);
        inside->paint([&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 255));
            p.drawPolygon(poly, fillrule == fillwinding ? Qt::WindingFill : Qt::OddEvenFill);
        });
    }
    applyfigure(*this, outline, inside.get(), forecolor, fillcolor, drawmode);
}

QFont Surface::font() const {
    // Resolving a font from its description is slow, and pictures print many short texts in
    // a few fonts: a description seen lately gives a copy of the font made then, which shares
    // its resolved glyphs.
    struct cached {
        std::string name;
        int pixels;
        bool bold, italic, underline, strikeout;
        QFont font;
    };
    thread_local std::vector<cached> recent;
    thread_local std::size_t next = 0;
    const int pixels = std::max(1, int(std::lround(fontsize * logicaldpi / 72.0)));
    for (const cached& c : recent)
        if (c.pixels == pixels && c.bold == fontbold && c.italic == fontitalic && c.underline == fontunderline &&
            c.strikeout == fontstrikethru && c.name == fontname)
            return c.font;
    QFont f(QString::fromStdString(fontname));
    f.setPixelSize(pixels);
    f.setBold(fontbold);
    f.setItalic(fontitalic);
    f.setUnderline(fontunderline);
    f.setStrikeOut(fontstrikethru);
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    cached entry{fontname, pixels, fontbold, fontitalic, fontunderline, fontstrikethru, f};
    constexpr std::size_t keep = 8;
    if (recent.size() < keep) {
        recent.push_back(std::move(entry));
    } else {
        recent[next] = std::move(entry);
        next = (next + 1) % keep;
    }
    return f;
}

int Surface::textwidth(const std::string& text) const {
    QFontMetrics fm(font());
    return fm.horizontalAdvance(QString::fromStdString(text));
}

int Surface::textheight(const std::string& text) const {
    QFontMetrics fm(font());
    int lines = 1 + int(std::count(text.begin(), text.end(), '\n'));
    return fm.height() * lines;
}

void Surface::print(const std::string& text) {
    if (text.empty()) return;
    QFont f = font();
    QFontMetrics fm(f);
    QString s = QString::fromStdString(text);
    double w = fm.horizontalAdvance(s), h = fm.height();
    double angle = fontescapement / 10.0;
    double x = double(topix(currentx)), y = double(topix(currenty));
    QTransform turn;
    turn.translate(x, y);
    turn.rotate(-angle);
    QRectF cell(0, 0, w, h);
    QRectF ink = fm.boundingRect(s);
    ink.translate(0, fm.ascent());
    QRectF bounds = turn.mapRect(cell.united(ink));
    bool cut = false;
    QRect area = figurearea(bounds, 2, width(), height(), &cut);
    if (!area.isEmpty()) {
        if (!fonttransparent) {
            mask back(area);
            back.paint([&](QPainter& p) {
                p.translate(-0.5, -0.5);
                p.setTransform(turn, true);
                p.fillRect(cell, QColor(0, 0, 0, 255));
            });
            applyon(*this, back, backcolor, drawcopypen);
        }
        // Borrowed like a line's mask: a text prints many times in a picture.
        mask glyphs(area, cut ? -1 : 0);
        glyphs.paint([&](QPainter& p) {
            p.translate(-0.5, -0.5);
            p.setTransform(turn, true);
            p.setFont(f);
            p.setPen(QColor(0, 0, 0, 255));
            p.drawText(QPointF(0, fm.ascent()), s);
        });
        applyon(*this, glyphs, forecolor, drawcopypen);
    }
    double rad = angle * pi / 180;
    currentx += w * std::cos(rad);
    currenty -= w * std::sin(rad);
}

QImage Surface::snapshot() const { return img.convertToFormat(QImage::Format_RGB888); }

bool Surface::save(const std::string& path) const { return snapshot().save(QString::fromStdString(path), "PNG"); }

} // namespace platform
