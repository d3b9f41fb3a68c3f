/*
 * Draws rectangles of one surface onto another: plain and combining copies, a colour-keyed copy, a
 * blend, a stretch and a copy onto a parallelogram. The unscaled copies share one path:
 * coordinates are rounded to whole pixels, the block is cut to both surfaces, and matching rows
 * are handed to a small per-row loop. In that path source and destination may be the same surface,
 * and the row order or a temporary copy keeps pixels from being read after they were overwritten.
 * The nearest-pixel stretch and the parallelogram go the other way, from a destination pixel back
 * to its source, and leave it alone when that source lies outside.
 */
#include "platform/blits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

// Cuts a block to both surfaces while keeping source and destination in step. With xdest -5, xsrc
// 0 and w 20 it becomes xdest 0, xsrc 5 and w 15. When nothing is left, w or h comes out zero or
// negative, so callers must test for that before using the positions.
void blitclip(int srcwidth, int srcheight, int destwidth, int destheight, int& w, int& h, int& xsrc, int& ysrc,
              int& xdest, int& ydest) {
    if (xdest < 0) {
        xsrc -= xdest;
        w += xdest;
        xdest = 0;
    }
    if (ydest < 0) {
        ysrc -= ydest;
        h += ydest;
        ydest = 0;
    }
    // Runs after the destination step because that step may already have brought xsrc up to zero
    // or more. Moving xdest here only increases it, so it cannot become negative again.
    if (xsrc < 0) {
        xdest -= xsrc;
        w += xsrc;
        xsrc = 0;
    }
    if (ysrc < 0) {
        ydest -= ysrc;
        h += ysrc;
        ysrc = 0;
    }
    // The starts are final by now, so the far ends can be cut by shortening the lengths alone.
    if (xsrc + w > srcwidth) w = srcwidth - xsrc;
    if (ysrc + h > srcheight) h = srcheight - ysrc;
    if (xdest + w > destwidth) w = destwidth - xdest;
    if (ydest + h > destheight) h = destheight - ydest;
}

namespace {

struct block {
    int w, h, xs, ys, xd, yd;
    bool empty() const { return w <= 0 || h <= 0; }
};

block clipped(const Surface& dest, double xdest, double ydest, double w, double h, const Surface& src, double xsrc,
              double ysrc) {
    // Position and size are rounded separately, before clipping, so the clipping works on whole
    // pixels only.
    block b{wholepixel(w), wholepixel(h), wholepixel(xsrc), wholepixel(ysrc), wholepixel(xdest), wholepixel(ydest)};
    blitclip(src.width(), src.height(), dest.width(), dest.height(), b.w, b.h, b.xs, b.ys, b.xd, b.yd);
    return b;
}

// Runs f(destination row, source row, width) over the block, row by row; when source and
// destination are one surface and the rows overlap, in the order that reads every source
// row before it is overwritten.
template <class F> void eachrow(Surface& dest, const Surface& src, const block& b, F f) {
    bool same = &dest == &src;
    // Moving rows 0 to 9 down by one must copy row 9 first; from the top, row 0 would overwrite
    // row 1 before it was read. This orders rows only: overlap within a row is left to f.
    bool upward = same && b.yd > b.ys;
    std::uint32_t* d = dest.bits();
    const std::uint32_t* s = same ? d : src.bits();
    // Strides count pixels, not bytes, since they are added to 32-bit pointers. Their wide type
    // also keeps row times stride from overflowing an int.
    const qsizetype ds = dest.stride(), ss = src.stride();
    for (int i = 0; i < b.h; ++i) {
        int r = upward ? b.h - 1 - i : i;
        f(d + (b.yd + r) * ds + b.xd, s + (b.ys + r) * ss + b.xs, b.w);
    }
}

// Both rectangles have the same size, so they share pixels only if they are shifted by less than
// that size along both axes. A block 100 wide moved sideways by exactly 100 does not overlap.
bool overlaps(const Surface& dest, const Surface& src, const block& b) {
    return &dest == &src && std::abs(b.xd - b.xs) < b.w && std::abs(b.yd - b.ys) < b.h;
}

} // namespace

void bitblt(Surface& dest, double xdest, double ydest, double w, double h, const Surface& src, double xsrc, double ysrc,
            int op) {
    block b = clipped(dest, xdest, ydest, w, h, src, xsrc, ysrc);
    if (b.empty()) return;
    if (op == blitcopy) {
        // No temporary copy is needed for a plain copy: eachrow orders the rows and memmove copes
        // with overlap inside one.
        eachrow(dest, src, b,
                [](std::uint32_t* d, const std::uint32_t* s, int n) { std::memmove(d, s, size_t(n) * 4); });
        return;
    }
    Surface copy;
    const Surface* from = &src;
    // The combining loops run left to right, so a block shifted right within its own row would
    // read pixels it had just changed. The copy holds the block alone, which is why the source
    // start goes back to 0, 0. The inner call cannot repeat this step, because its two surfaces
    // differ.
    if (overlaps(dest, src, b)) {
        copy = Surface(b.w, b.h);
        bitblt(copy, 0, 0, b.w, b.h, src, b.xs, b.ys);
        from = &copy;
        b.xs = b.ys = 0;
    }
    eachrow(dest, *from, b, [op](std::uint32_t* d, const std::uint32_t* s, int n) {
        switch (op) {
        case blitpaint:
            for (int x = 0; x < n; ++x) d[x] = d[x] | s[x];
            break;
        case blitand:
            for (int x = 0; x < n; ++x) d[x] = (d[x] & s[x]) | 0xFF000000u;
            break;
        case blitinvert:
            // Two opaque pixels cancel their top bytes under exclusive or, so the top byte is set
            // again. Without that, inverting a pixel with itself would give a fully clear pixel
            // instead of opaque black.
            for (int x = 0; x < n; ++x) d[x] = (d[x] ^ s[x]) | 0xFF000000u;
            break;
        default: std::memmove(d, s, size_t(n) * 4);
        }
    });
}

// Copies the block but leaves the destination's colour wherever the source has the key colour. The
// comparison ignores the source's top byte.
void transparentblit(Surface& dest, double xdest, double ydest, double w, double h, const Surface& src, double xsrc,
                     double ysrc, int colour) {
    block b = clipped(dest, xdest, ydest, w, h, src, xsrc, ysrc);
    if (b.empty()) return;
    Surface copy;
    const Surface* from = &src;
    if (overlaps(dest, src, b)) {
        copy = Surface(b.w, b.h);
        bitblt(copy, 0, 0, b.w, b.h, src, b.xs, b.ys);
        from = &copy;
        b.xs = b.ys = 0;
    }
    const std::uint32_t key = topixel(colour);
    eachrow(dest, *from, b, [key](std::uint32_t* d, const std::uint32_t* s, int n) {
        for (int x = 0; x < n; ++x) {
            const std::uint32_t p = s[x];
            // The mask is all ones where the pixel matches the key and zero elsewhere, because 0 -
            // 1 wraps round to 0xFFFFFFFF. The next line then picks the destination or the source
            // without a branch.
            const std::uint32_t m = 0u - std::uint32_t((p & 0xFFFFFFu) == key);
            d[x] = (d[x] & m) | (p & ~m) | 0xFF000000u;
        }
    });
}

// Mixes the block into the destination with one strength for all pixels; the top byte of the
// source plays no part. Strength is held to 0 to 255: 0 returns without touching the destination
// and 255 gives exactly the source colour.
void alphablit(Surface& dest, double xdest, double ydest, double w, double h, const Surface& src, double xsrc,
               double ysrc, int alpha) {
    block b = clipped(dest, xdest, ydest, w, h, src, xsrc, ysrc);
    if (b.empty()) return;
    alpha = std::clamp(alpha, 0, 255);
    if (alpha == 0) return;
    Surface copy;
    const Surface* from = &src;
    if (overlaps(dest, src, b)) {
        copy = Surface(b.w, b.h);
        bitblt(copy, 0, 0, b.w, b.h, src, b.xs, b.ys);
        from = &copy;
        b.xs = b.ys = 0;
    }
    const std::uint32_t a = std::uint32_t(alpha), na = 255 - a;
    eachrow(dest, *from, b, [a, na](std::uint32_t* d, const std::uint32_t* s, int n) {
        for (int x = 0; x < n; ++x) {
            std::uint32_t sp = s[x], dp = d[x], out = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                // The two weights add up to 255, and adding 127 before the division rounds to
                // nearest. Source 200 over destination 100 at strength 128 gives 25600 + 12700 =
                // 38300, and (38300 + 127) / 255 = 150.
                std::uint32_t c = ((sp >> shift) & 0xFF) * a + ((dp >> shift) & 0xFF) * na;
                out |= ((c + 127) / 255) << shift;
            }
            d[x] = out;
        }
    });
}

namespace {

// One axis of a stretch: the destination runs over [d0, d0 + n) and destination pixel i
// (counted from d0) takes the source pixel at `first + (i + 0.5) * scale`, mirrored when the
// signs of the two lengths differ.
struct axis {
    int d0 = 0, n = 0;     // destination start and length (n >= 0)
    double s0 = 0, sl = 0; // source start and signed length as walked
};

// Turns signed lengths into a destination that runs forwards and a source walked in either
// direction. With destination 10, length -4 and source 0, length 8, it gives d0 6, n 4, s0 8 and
// sl -8, so the picture is mirrored. Two negative lengths cancel out.
axis makeaxis(double dpos, double dlen, double spos, double slen) {
    axis a;
    int dp = wholepixel(dpos), dl = wholepixel(dlen), sp = wholepixel(spos), sl = wholepixel(slen);
    bool dneg = dl < 0, sneg = sl < 0;
    a.d0 = dneg ? dp + dl : dp;
    a.n = std::abs(dl);
    int sstart = sneg ? sp + sl : sp;
    int slength = std::abs(sl);
    if (dneg != sneg) {
        a.s0 = sstart + slength;
        a.sl = -slength;
    } else {
        a.s0 = sstart;
        a.sl = slength;
    }
    return a;
}

// Samples at the pixel's centre, so n must not be zero. Stretching 2 source pixels over 4 gives 0,
// 0, 1, 1. Rounding is by floor because a cast would turn -0.5 into 0 and make a position outside
// the source look valid.
int sourceindex(const axis& a, int i) {
    double t = (i + 0.5) / a.n;
    return int(std::floor(a.s0 + t * a.sl));
}

} // namespace

// Stretches in one of two ways: the halftone mode scales smoothly through QImage, any other mode
// picks nearest pixels. An empty rectangle or a null surface draws nothing, and negative lengths
// mirror.
void stretchblt(Surface& dest, double xdest, double ydest, double wdest, double hdest, const Surface& src, double xsrc,
                double ysrc, double wsrc, double hsrc, int mode) {
    axis ax = makeaxis(xdest, wdest, xsrc, wsrc), ay = makeaxis(ydest, hdest, ysrc, hsrc);
    if (ax.n == 0 || ay.n == 0 || ax.sl == 0 || ay.sl == 0 || src.isnull() || dest.isnull()) return;
    // Destination pixels to visit: inside the destination surface.
    int i0 = std::max(0, -ax.d0), i1 = std::min(ax.n, dest.width() - ax.d0);
    // These are counted from the rectangle's own start, not the surface's. A start of -3 and
    // length 10 on a surface 5 high visits 3 up to, but not including, 8.
    int j0 = std::max(0, -ay.d0), j1 = std::min(ay.n, dest.height() - ay.d0);
    if (i0 >= i1 || j0 >= j1) return;

    // The smooth stretch scales the whole source rectangle to the destination size first;
    // a destination rectangle far larger than the destination surface (a huge magnification
    // of which only a corner shows) takes the nearest pixels of the part that shows instead.
    const double visible = double(dest.width()) * dest.height();
    // The product is taken in double because it can exceed an int. On a 100 by 100 surface the
    // limit is 20000 + 1048576 pixels, so 1000 by 1000 stays smooth and 2000 by 2000 does not.
    if (mode == stretchhalftone && double(ax.n) * ay.n > 2 * visible + (1 << 20)) mode = stretchnearest;
    if (mode == stretchhalftone) {
        // Smooth: scale the source rectangle (what of it lies inside the source) to the
        // destination size, then mirror and copy.
        int sx = int(std::min(ax.s0, ax.s0 + ax.sl)), sy = int(std::min(ay.s0, ay.s0 + ay.sl));
        int sw = int(std::abs(ax.sl)), sh = int(std::abs(ay.sl));
        QRect want(sx, sy, sw, sh), have = want.intersected(QRect(0, 0, src.width(), src.height()));
        if (have.isEmpty()) return;
        // Destination part that the existing source part covers, along each axis.
        auto part = [](int want0, int wantlen, int have0, int havelen, int n, bool mirrored, int& first, int& count) {
            // Expresses the existing source part as fractions of the wanted one. Wanted -10 with
            // length 40, of which 0 to 30 exists, gives 0.25 to 1; over 80 destination pixels that
            // is first 20, count 60. Mirrored, the range becomes 0 to 0.75, so first is 0.
            double f0 = double(have0 - want0) / wantlen, f1 = double(have0 + havelen - want0) / wantlen;
            if (mirrored) {
                double t = 1 - f1;
                f1 = 1 - f0;
                f0 = t;
            }
            first = int(std::lround(f0 * n));
            count = int(std::lround(f1 * n)) - first;
        };
        int fx, nx, fy, ny;
        part(want.x(), sw, have.x(), have.width(), ax.n, ax.sl < 0, fx, nx);
        part(want.y(), sh, have.y(), have.height(), ay.n, ay.sl < 0, fy, ny);
        if (nx <= 0 || ny <= 0) return;
        // The source part is scaled where it lies, not copied first: a thumbnail of a large
        // picture would otherwise hold the picture's memory twice.
        const QImage& whole = src.image();
        // With 32-bit pixels this image only borrows the source's memory and must not outlive it.
        // The step of 4 bytes per pixel holds for that depth alone, so other depths are copied.
        // The full line length is passed on so that rows of a narrower part are still found.
        const QImage region =
            have == whole.rect() ? whole
            : whole.depth() == 32
                ? QImage(whole.constBits() + qsizetype(have.y()) * whole.bytesPerLine() + qsizetype(have.x()) * 4,
                         have.width(), have.height(), whole.bytesPerLine(), whole.format())
                : whole.copy(have);
        QImage piece = region.scaled(nx, ny, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (ax.sl < 0 || ay.sl < 0) piece = piece.mirrored(ax.sl < 0, ay.sl < 0);
        piece = piece.convertToFormat(QImage::Format_RGB32);
        if (piece.width() != nx || piece.height() != ny) return; // no memory: nothing drawn
        // j counts from the start of the whole destination rectangle, while the scaled piece
        // begins at fy, hence the subtraction.
        for (int j = std::max(j0, fy); j < std::min(j1, fy + ny); ++j) {
            const std::uint32_t* s = reinterpret_cast<const std::uint32_t*>(piece.constScanLine(j - fy));
            std::uint32_t* d = dest.scanline(ay.d0 + j);
            for (int i = std::max(i0, fx); i < std::min(i1, fx + nx); ++i) d[ax.d0 + i] = s[i - fx] | 0xFF000000u;
        }
        return;
    }

    const Surface* from = &src;
    Surface copy;
    // No row order would do here, since an enlarged or mirrored picture can read pixels on either
    // side of the one being written.
    if (&dest == &src) {
        copy = src;
        from = &copy;
    }
    // The source column does not depend on the row, so it is worked out once per column and
    // reused.
    std::vector<int> xs(size_t(i1 - i0));
    for (int i = i0; i < i1; ++i) xs[size_t(i - i0)] = sourceindex(ax, i);
    for (int j = j0; j < j1; ++j) {
        int sy = sourceindex(ay, j);
        if (sy < 0 || sy >= from->height()) continue;
        const std::uint32_t* s = from->scanline(sy);
        std::uint32_t* d = dest.scanline(ay.d0 + j);
        for (int i = i0; i < i1; ++i) {
            int sx = xs[size_t(i - i0)];
            if (sx >= 0 && sx < from->width()) d[ax.d0 + i] = s[sx] | 0xFF000000u;
        }
    }
}

// Maps the source's top left, top right and bottom left to corners 0, 1 and 2. For a 10 by 10
// source on (0,0), (20,0), (0,10), pixel (7,3) has its centre at 7.5, 3.5, which gives u 3.75 and
// v 3.5, so it takes source pixel (3,3).
void plgblt(Surface& dest, const vertex corners[3], const Surface& src, double xsrc, double ysrc, double w, double h) {
    int xs = wholepixel(xsrc), ys = wholepixel(ysrc), sw = wholepixel(w), sh = wholepixel(h);
    if (sw <= 0 || sh <= 0 || dest.isnull() || src.isnull()) return;
    // dest = p0 + u * (p1 - p0) / sw + v * (p2 - p0) / sh, solved for (u, v).
    double ax = (corners[1].x - corners[0].x) / sw, ay = (corners[1].y - corners[0].y) / sw;
    double bx = (corners[2].x - corners[0].x) / sh, by = (corners[2].y - corners[0].y) / sh;
    double det = ax * by - ay * bx;
    // Corners on one line span no area and cannot be solved for u and v; the division below would
    // fail.
    if (std::abs(det) < 1e-12) return;
    double minx = corners[0].x, maxx = corners[0].x, miny = corners[0].y, maxy = corners[0].y;
    // The fourth corner follows from the other three and is needed for the bounding box.
    double fx = corners[1].x + corners[2].x - corners[0].x, fy = corners[1].y + corners[2].y - corners[0].y;
    for (double x : {corners[1].x, corners[2].x, fx}) {
        minx = std::min(minx, x);
        maxx = std::max(maxx, x);
    }
    for (double y : {corners[1].y, corners[2].y, fy}) {
        miny = std::min(miny, y);
        maxy = std::max(maxy, y);
    }
    // Far-off corners are limited before the cast, because converting a double outside the int
    // range is undefined.
    int x0 = std::max(0, int(std::floor(std::max(minx, -1e8)))),
        x1 = std::min(dest.width(), int(std::ceil(std::min(maxx, 1e8))));
    int y0 = std::max(0, int(std::floor(std::max(miny, -1e8)))),
        y1 = std::min(dest.height(), int(std::ceil(std::min(maxy, 1e8))));
    const Surface* from = &src;
    Surface copy;
    if (&dest == &src) {
        copy = src;
        from = &copy;
    }
    for (int y = y0; y < y1; ++y) {
        std::uint32_t* d = dest.scanline(y);
        double qy = y + 0.5 - corners[0].y;
        for (int x = x0; x < x1; ++x) {
            double qx = x + 0.5 - corners[0].x;
            double u = (qx * by - qy * bx) / det, v = (ax * qy - ay * qx) / det;
            // Must come before the casts: int() cuts towards zero, so -0.5 would otherwise count
            // as column 0.
            if (u < 0 || v < 0 || u >= sw || v >= sh) continue;
            int sx = xs + int(u), sy = ys + int(v);
            if (sx < 0 || sy < 0 || sx >= from->width() || sy >= from->height()) continue;
            d[x] = from->scanline(sy)[sx] | 0xFF000000u;
        }
    }
}

void clearpicture(Surface& picture) { picture.cls(); }

// The picture is resized and cleared before the source is read, so source must be a different
// surface. Parts the source does not cover stay as cls left them, and negative sizes become zero.
void copyregion(Surface& picture, double w, double h, const Surface& source, double x, double y) {
    picture.resize(std::max(0, wholepixel(w)), std::max(0, wholepixel(h)));
    picture.cls();
    bitblt(picture, 0, 0, w, h, source, x, y);
}

} // namespace platform
