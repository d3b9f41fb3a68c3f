// The whole X screen as the server holds it, taken in the test's own process with one request
// to the server, and kept as a PNG for a reviewer. (A program of its own for each shot costs a
// toolkit start under the sanitizers every time, which on a loaded machine is seconds.)
// Include it last: Xlib's macros clash with names of the toolkit and of the test framework.
#pragma once
#include <cstdint>
#include <iostream>
#include <string>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSysInfo>
#include <QString>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace xscreenshot {

// The shift that brings a channel's mask down to its lowest bit, and the channel's width.
inline void channel(unsigned long mask, int& shift, int& bits) {
    shift = 0;
    bits = 0;
    if (!mask) return;
    while (!(mask & 1UL)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1UL) {
        mask >>= 1;
        ++bits;
    }
}

// A channel of a pixel as 0..255.
inline int eightbits(unsigned long pixel, int shift, int bits) {
    if (bits <= 0) return 0;
    const unsigned long v = (pixel >> shift) & ((1UL << bits) - 1);
    return bits >= 8 ? int(v >> (bits - 8)) : int(v * 255 / ((1UL << bits) - 1));
}

// One line of a 32-bit true-colour picture in this machine's byte order, as the image's own
// pixels.
inline void nativeline(const std::uint32_t* from, std::uint32_t* to, int width) {
    for (int px = 0; px < width; ++px) to[px] = 0xff000000u | (from[px] & 0xffffffu);
}

} // namespace xscreenshot

// The screen of the display DISPLAY names, in true colour; a null image when the server could
// not be reached or gave no picture. Xvfb now and then drops a client's connection at its very
// start (see xtools.h): the connection is tried again. With an area, only that part of the
// screen (within the screen), the image as large as the part, its top left corner in `at`.
inline QImage screenimage(const QRect& area = QRect(), QPoint* at = nullptr) {
    Display* display = nullptr;
    for (int attempt = 0; attempt < 6 && !display; ++attempt) {
        display = XOpenDisplay(nullptr);
        if (!display) std::cerr << "screenimage: the X server dropped the connection; once more\n";
    }
    if (!display) return {};
    QImage out;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, root, &a) && a.width > 0 && a.height > 0 && a.visual &&
        (a.visual->c_class == TrueColor || a.visual->c_class == DirectColor)) {
        const QRect part = area.isNull() ? QRect(0, 0, a.width, a.height) : area & QRect(0, 0, a.width, a.height);
        if (at) *at = part.topLeft();
        // A server that holds no picture of its root window (a rootless Xwayland) refuses the
        // request: that is no picture, not the end of the test.
        const auto before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XImage* x = part.isEmpty() ? nullptr
                                   : XGetImage(display, root, part.x(), part.y(), unsigned(part.width()),
                                               unsigned(part.height()), AllPlanes, ZPixmap);
        XSync(display, False);
        XSetErrorHandler(before);
        if (x) {
            int rs, rb, gs, gb, bs, bb;
            xscreenshot::channel(x->red_mask ? x->red_mask : a.visual->red_mask, rs, rb);
            xscreenshot::channel(x->green_mask ? x->green_mask : a.visual->green_mask, gs, gb);
            xscreenshot::channel(x->blue_mask ? x->blue_mask : a.visual->blue_mask, bs, bb);
            out = QImage(part.width(), part.height(), QImage::Format_RGB32);
            // The usual true-colour screen (eight bits a channel in a 32-bit word, in this
            // machine's byte order) is the image's own layout: its lines are taken as they are,
            // not pixel by pixel.
            const bool native = x->bits_per_pixel == 32 && x->byte_order == (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst) &&
                                rs == 16 && rb == 8 && gs == 8 && gb == 8 && bs == 0 && bb == 8;
            for (int y = 0; y < part.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
                if (native) {
                    xscreenshot::nativeline(reinterpret_cast<const std::uint32_t*>(x->data + std::size_t(y) * std::size_t(x->bytes_per_line)),
                                            line, part.width());
                    continue;
                }
                for (int px = 0; px < part.width(); ++px) {
                    const unsigned long p = XGetPixel(x, px, y);
                    line[px] = qRgb(xscreenshot::eightbits(p, rs, rb), xscreenshot::eightbits(p, gs, gb),
                                    xscreenshot::eightbits(p, bs, bb));
                }
            }
            XDestroyImage(x);
        }
    }
    XCloseDisplay(display);
    return out;
}

// A part of the screen and where it lies on it: what a wait looks at again and again, taken
// without the rest of the screen (the whole screen is megabytes through the server each time).
struct screenpart {
    QImage image; // null when no picture was taken
    QPoint at;
};

inline screenpart screenpartof(const QRect& area) {
    screenpart part;
    part.image = screenimage(area, &part.at);
    return part;
}

// The screen, also written to `path` for a reviewer; null when no picture was taken. The file
// is packed at the quickest level: a wait may take the screen many times over.
inline QImage screenshot(const std::string& path) {
    QImage image = screenimage();
    if (!image.isNull() && !image.save(QString::fromStdString(path), "PNG", 80))
        std::cerr << "screenshot: could not write " << path << "\n";
    return image;
}
