#include "instruments/georim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QRect>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

namespace instruments {

namespace {

// Coordinates as the surface turns them into whole pixels.
long long topix(double v) { return platform::wholepixel(v); }

// The pixels of a solid one-pixel line from (x1, y1) up to but not including (x2, y2): at each
// step of the longer axis the pixel nearest the true line, the minor coordinate moving by
// minor0 + round-half-up(k * aminor / amajor) as the surface's lines do. Pixels off the surface
// are left out.
void thinline(platform::Surface& s, long long x1, long long y1, long long x2, long long y2, std::uint32_t pixel) {
    const long long dx = x2 - x1, dy = y2 - y1;
    const long long adx = std::llabs(dx), ady = std::llabs(dy);
    const long long n = std::max(adx, ady);
    if (n == 0) return;
    const long long w = s.width(), h = s.height();
    std::uint32_t* bits = s.bits();
    const long long stride = s.stride();
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const bool xmajor = adx >= ady;
    const long long amajor = xmajor ? adx : ady, aminor = xmajor ? ady : adx;
    const long long major0 = xmajor ? x1 : y1, minor0 = xmajor ? y1 : x1;
    const int smajor = xmajor ? sx : sy, sminor = xmajor ? sy : sx;
    // (2 k aminor + amajor) / (2 amajor) kept as quotient q and remainder r from step to step.
    const long long den = 2 * amajor, inc = 2 * aminor;
    long long q = amajor / den, r = amajor % den;
    for (long long k = 0; k < n; ++k) {
        const long long minor = minor0 + sminor * q;
        const long long major = major0 + smajor * k;
        const long long x = xmajor ? major : minor, y = xmajor ? minor : major;
        if (x >= 0 && y >= 0 && x < w && y < h) bits[y * stride + x] = pixel;
        r += inc;
        while (r >= den) {
            r -= den;
            ++q;
        }
    }
}

void put(platform::Surface& s, long long x, long long y, std::uint32_t pixel) {
    if (x < 0 || y < 0 || x >= s.width() || y >= s.height()) return;
    s.scanline(int(y))[x] = pixel;
}

} // namespace

void rimpolygon(platform::Surface& s, const std::vector<platform::vertex>& points, int colour) {
    s.fillstyle = platform::filltransparent;
    s.drawstyle = platform::stylesolid;
    s.forecolor = colour;
    if (s.isnull() || points.empty()) return;
    const std::uint32_t pixel = 0xFF000000u | platform::topixel(colour);
    const std::size_t n = points.size();
    if (n == 1) {
        put(s, topix(points[0].x), topix(points[0].y), pixel);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const platform::vertex a = points[i], b = points[(i + 1) % n];
        thinline(s, topix(a.x), topix(a.y), topix(b.x), topix(b.y), pixel);
    }
}

namespace {

// The part of the surface a figure with these bounds may touch, as the surface takes it.
QRect figurearea(const QRectF& r, double margin, int w, int h) {
    double l = std::floor(r.left() - margin - 1), t = std::floor(r.top() - margin - 1);
    double rr = std::ceil(r.right() + margin + 2), b = std::ceil(r.bottom() + margin + 2);
    l = std::max(l, 0.0);
    t = std::max(t, 0.0);
    rr = std::min(rr, double(w));
    b = std::min(b, double(h));
    if (rr <= l || b <= t) return QRect();
    return QRect(int(l), int(t), int(rr - l), int(b - t));
}

} // namespace

void solidpolygon(platform::Surface& s, const std::vector<platform::vertex>& points, int colour) {
    if (s.isnull() || points.empty()) return;
    QPolygonF poly;
    for (const platform::vertex& p : points) poly << QPointF(double(topix(p.x)), double(topix(p.y)));
    const QRect area = figurearea(poly.boundingRect(), 1.5, s.width(), s.height());
    if (area.isEmpty()) return;
    QImage inside(area.width(), area.height(), QImage::Format_Alpha8);
    if (inside.isNull()) return;
    inside.fill(0);
    {
        QPainter p(&inside);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.translate(0.5 - area.x(), 0.5 - area.y());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 255));
        p.drawPolygon(poly, s.fillrule == platform::fillwinding ? Qt::WindingFill : Qt::OddEvenFill);
    }
    const std::uint32_t pixel = 0xFF000000u | platform::topixel(colour);
    for (int y = 0; y < area.height(); ++y) {
        const uchar* m = inside.constScanLine(y);
        std::uint32_t* row = s.scanline(area.y() + y) + area.x();
        for (int x = 0; x < area.width(); ++x)
            if (m[x] >= 128) row[x] = pixel;
    }
    const std::size_t n = points.size();
    if (n == 1) {
        put(s, topix(points[0].x), topix(points[0].y), pixel);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const platform::vertex a = points[i], b = points[(i + 1) % n];
        thinline(s, topix(a.x), topix(a.y), topix(b.x), topix(b.y), pixel);
    }
}

void rimline(platform::Surface& s, double x1, double y1, double x2, double y2, int colour) {
    s.currentx = x2;
    s.currenty = y2;
    if (s.isnull()) return;
    thinline(s, topix(x1), topix(y1), topix(x2), topix(y2), 0xFF000000u | platform::topixel(colour));
}

void rimcircles::circle(double cx, double cy, double r, int colour) {
    s.currentx = cx;
    s.currenty = cy;
    if (s.isnull()) return;
    // The same figure, on a mask of the same place and measures, as the surface paints.
    const double ex = double(topix(cx)), ey = double(topix(cy)), er = std::abs(r);
    const QRectF rect(ex - er, ey - er, 2 * er, 2 * er);
    const double margin = 1.5;
    double l = std::floor(rect.left() - margin - 1), t = std::floor(rect.top() - margin - 1);
    double rr = std::ceil(rect.right() + margin + 2), b = std::ceil(rect.bottom() + margin + 2);
    l = std::max(l, 0.0);
    t = std::max(t, 0.0);
    rr = std::min(rr, double(s.width()));
    b = std::min(b, double(s.height()));
    if (rr <= l || b <= t) return;
    const int ox = int(l), oy = int(t), w = int(rr - l), h = int(b - t);
    const int stride = (w + 3) / 4 * 4;
    const std::size_t need = std::size_t(stride) * std::size_t(h);
    if (scratch.size() < need) scratch.assign(need, 0);
    {
        QImage mask(scratch.data(), w, h, stride, QImage::Format_Alpha8);
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.translate(0.5 - ox, 0.5 - oy);
        QPen thin(QColor(0, 0, 0, 255));
        thin.setWidth(0);
        p.setPen(thin);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(rect);
    }
    // The outline lies within a pixel or so of the true circle: only a band of a few pixels
    // either side of it is read (and cleared for the next circle).
    const std::uint32_t pixel = 0xFF000000u | platform::topixel(colour);
    constexpr double band = 4;
    const double outer2 = (er + band) * (er + band), inner = std::max(0.0, er - band);
    const int y0 = std::max(0, int(std::floor(ey - er - band)) - oy);
    const int y1 = std::min(h - 1, int(std::ceil(ey + er + band)) - oy);
    for (int y = y0; y <= y1; ++y) {
        const double dy = oy + y - ey;
        const double out = std::sqrt(std::max(0.0, outer2 - dy * dy));
        const double in = std::abs(dy) < inner ? std::sqrt(inner * inner - dy * dy) : 0;
        std::uint8_t* mrow = scratch.data() + std::size_t(y) * std::size_t(stride);
        std::uint32_t* row = s.scanline(oy + y);
        auto span = [&](double from, double to) {
            const int a = std::max(0, int(std::floor(from)) - 1 - ox);
            const int z = std::min(w - 1, int(std::ceil(to)) + 1 - ox);
            int x = a;
            // Eight mask pixels at a time while they are all off.
            for (; x + 8 <= z + 1; x += 8) {
                std::uint64_t eight;
                std::memcpy(&eight, mrow + x, 8);
                if (!eight) continue;
                for (int i = x; i < x + 8; ++i)
                    if (mrow[i] >= 128) row[ox + i] = pixel;
                std::memset(mrow + x, 0, 8);
            }
            for (; x <= z; ++x) {
                if (mrow[x] >= 128) row[ox + x] = pixel;
                mrow[x] = 0;
            }
        };
        if (in > 1) {
            span(ex - out, ex - in);
            span(ex + in, ex + out);
        } else {
            span(ex - out, ex + out);
        }
    }
}

void unsplit(const std::function<void()>& f) {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || pool->contains(QThread::currentThread())) {
        f();
        return;
    }
    // The pool's thread may still be inside release() when acquire() returns here: it holds
    // its own share of the semaphore.
    const auto done = std::make_shared<QSemaphore>();
    if (!pool->tryStart([&f, done] {
            f();
            done->release();
        })) {
        f();
        return;
    }
    done->acquire();
}

} // namespace instruments
