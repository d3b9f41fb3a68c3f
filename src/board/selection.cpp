#include "board/selection.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>

#include "board/bitmaps.h"
#include "board/clipboard.h"
#include "board/floating.h"
#include "board/panelcodes.h"
#include "board/pool.h"
#include "board/tools.h"
#include "platform/blits.h"
#include "services/globals.h"
#include "services/helpers.h"

namespace board {

namespace {

constexpr int handlecolour = 0xFFC8C8; // red 200, green 200, blue 255
constexpr int handleopacity = 128;

int selwhole(double v) { return platform::wholepixel(v); }

// The handle colour blended over pixels at the handles' opacity, each channel
// (colour * opacity + pixel * (255 - opacity)) / 255 rounded, as a constant-alpha copy of a
// block of that colour gives; looked up per channel value.
struct handleblend {
    std::array<std::array<std::uint32_t, 256>, 3> channel{};
    handleblend() {
        const std::uint32_t colour = platform::topixel(handlecolour), a = handleopacity, na = 255 - a;
        for (int c = 0; c < 3; ++c)
            for (std::uint32_t v = 0; v < 256; ++v)
                channel[std::size_t(c)][v] = ((((colour >> (8 * c)) & 0xFF) * a + v * na + 127) / 255) << (8 * c);
    }
    // Over the rectangle (l, t) w x h of the picture, cut to the picture.
    void over(platform::Surface& p, int l, int t, int w, int h) const {
        const int x0 = std::max(l, 0), x1 = std::min(l + w, p.width());
        const int y0 = std::max(t, 0), y1 = std::min(t + h, p.height());
        for (int y = y0; y < y1; ++y) {
            std::uint32_t* row = p.scanline(y);
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t v = row[x];
                row[x] =
                    0xFF000000u | channel[0][v & 0xFF] | channel[1][(v >> 8) & 0xFF] | channel[2][(v >> 16) & 0xFF];
            }
        }
    }
};

void shown() {
    if (host.selboxshownhook) host.selboxshownhook();
}

// The pointer over the box for a handle zone.
void handlepointer(int h) {
    int shape = 5;
    switch (h) {
    case 0: crosscp(); return;
    case 1:
    case 9: shape = 8; break;
    case 2:
    case 8: shape = 7; break;
    case 3:
    case 7: shape = 6; break;
    case 4:
    case 6: shape = 9; break;
    default: break;
    }
    if (host.selpointerhook) host.selpointerhook(shape);
}

} // namespace

void defaultselectionoptions() {
    sel.pastetransparent = true;
    sel.movingiscopying = false;
    sel.keepaspect = true;
    sel.copypaper = false;
}

void setcutpastebuttons(const std::string& mask) {
    if (host.setcutpastebuttonshook) host.setcutpastebuttonshook(mask);
}

void setflipbuttons(bool on) {
    if (host.setflipbuttonshook) host.setflipbuttonshook(on);
}

int selhandle(double x, double y) {
    const selectionbox& b = sel.selboxpicture;
    const double left = b.left, right = b.left + b.width() - 1;
    const double top = b.top, bottom = b.top + b.height() - 1;
    const double hx = services::roundto((right - left) / 10, 0);
    const double hy = services::roundto((bottom - top) / 10, 0);
    if (x < left || x > right || y < top || y > bottom || hx <= 0 || hy <= 0) return 0;
    const int column = x <= left + hx ? 0 : x >= right - hx ? 2 : 1;
    const int row = y <= top + hy ? 0 : y >= bottom - hy ? 2 : 1;
    return 3 * row + column + 1;
}

void drawhandles() {
    platform::Surface& p = sel.selboxpicture.picture;
    const int w = p.width(), h = p.height();
    if (w <= 0 || h <= 0) return;
    const int hw = int(services::roundto(w / 10.0, 0)), hh = int(services::roundto(h / 10.0, 0));
    const handleblend blend;
    if (hh > 0) {
        blend.over(p, 0, 0, w, hh);
        blend.over(p, 0, h - hh, w, hh);
    }
    if (hw > 0) {
        blend.over(p, 0, 0, hw, h);
        blend.over(p, w - hw, 0, hw, h);
    }
    shown();
}

void setselbox(std::optional<int> x, std::optional<int> y, std::optional<int> ww, std::optional<int> hh, bool how) {
    selectionbox& b = sel.selboxpicture;
    const int l = x.value_or(b.left), t = y.value_or(b.top);
    const int w = std::max(0, ww ? *ww : b.width());
    const int h = std::max(0, ww ? hh.value_or(b.height()) : b.height());
    // A floating box shows its preview, composed in its picture; one that was not composed
    // just now is composed here.
    if (sel.floating && !sel.previewready) composepreview(l, t, w, h);
    b.picture.backcolor = platform::white;
    // A preview of another size keeps its top left corner; new pixels are white.
    b.size(w, h);
    b.left = l;
    b.top = t;
    if (sel.floating) {
        sel.previewready = false;
    } else {
        b.picture.cls();
        platform::bitblt(b.picture, 0, 0, w, h, bitmaps.papier, l, t);
    }
    if (how) drawhandles();
    if (!sel.floating) setflipbuttons(w > 1 && h > 1);
    b.visible = true;
    shown();
}

void freeselection() {
    dcpoolop(poolfree, sel.seldc);
    sel.selboxpicture.top = -10000;
    sel.selboxpicture.size(0, 0);
    setcutpastebuttons(cutpasteoff);
    sel.selangle = 0;
    sel.selfliph = sel.selflipv = false;
    setflipbuttons(false);
    shown();
}

void showselectionbox(bool show) {
    // Nothing may stay afloat in a box that goes away: it is laid down first.
    if (!show && sel.floating) dropselection();
    sel.selboxpicture.visible = show;
    if (!show) {
        sel.selboxpicture.top = -10000;
        sel.selboxpicture.size(0, 0);
        dcpoolop(poolfree, sel.seldc);
    }
    shown();
}

void selectall() {
    dropselection();
    setselbox(0, 0, services::measures.boardwidth, services::measures.boardheight, true);
    setcutpastebuttons(cutpastemask(true, true, clipboardhasbitmap()));
}

void selmousedown(int, int, double& x, double& y) {
    const selectionbox& b = sel.selboxpicture;
    sel.selpressx = x;
    sel.selpressy = y;
    sel.selpresshandle = selhandle(x, y);
    sel.selleft0 = b.left;
    sel.seltop0 = b.top;
    sel.selwidth0 = b.width();
    sel.selheight0 = b.height();
    setcutpastebuttons(cutpasteoff);
    sel.clipbitmap = clipboardhasbitmap();
    // The box's edges count as inside.
    const bool outside = x < b.left || y < b.top || x > b.left + b.width() || y > b.top + b.height();
    if (outside) {
        dropselection();
        setselbox(selwhole(x), selwhole(y), 0, 0, true);
    } else if (!sel.floating) {
        liftselection(sel.movingiscopying);
    }
}

void selmousemove(int button, int, double& x, double& y) {
    const int h = button > 0 ? sel.selpresshandle : selhandle(x, y);
    handlepointer(h);
    if (button <= 0) return;
    if (!sel.floating) {
        // A new rectangle from the press to the pointer, both pixels inside it.
        const int x1 = selwhole(std::min(sel.selpressx, x)), x2 = selwhole(std::max(sel.selpressx, x));
        const int y1 = selwhole(std::min(sel.selpressy, y)), y2 = selwhole(std::max(sel.selpressy, y));
        setselbox(x1, y1, x2 - x1 + 1, y2 - y1 + 1, true);
        const bool marked = x2 - x1 > 0 && y2 - y1 > 0;
        setcutpastebuttons(cutpastemask(marked, marked, sel.clipbitmap));
        return;
    }
    const double dx = x - sel.selpressx, dy = y - sel.selpressy;
    double L = sel.selleft0 + dx, T = sel.seltop0 + dy, W = sel.selwidth0, H = sel.selheight0;
    switch (h) {
    case 2:
        L = sel.selleft0;
        T = sel.seltop0 + dy;
        H = sel.selheight0 - dy;
        break;
    case 4:
        L = sel.selleft0 + dx;
        T = sel.seltop0;
        W = sel.selwidth0 - dx;
        break;
    case 6:
        L = sel.selleft0;
        T = sel.seltop0;
        W = sel.selwidth0 + dx;
        break;
    case 8:
        L = sel.selleft0;
        T = sel.seltop0;
        H = sel.selheight0 + dy;
        break;
    case 1:
    case 3:
    case 7:
    case 9: {
        // Scaled about the opposite corner, the proportions kept; nothing left once the
        // pointer has passed that corner.
        const double right = sel.selleft0 + sel.selwidth0, bottom = sel.seltop0 + sel.selheight0;
        const double cx = (h == 1 || h == 7) ? right : sel.selleft0;
        const double cy = (h == 1 || h == 3) ? bottom : sel.seltop0;
        bool passed = false;
        if (h == 1) passed = x > right || y > bottom;
        if (h == 3) passed = x < sel.selleft0 || y > bottom;
        if (h == 7) passed = x > right || y < sel.seltop0;
        if (h == 9) passed = x < sel.selleft0 || y < sel.seltop0;
        const double d0 = std::hypot(sel.selpressx - cx, sel.selpressy - cy);
        const double k = passed || d0 <= 0 ? 0 : std::hypot(x - cx, y - cy) / d0;
        W = selwhole(k * sel.selwidth0);
        H = selwhole(k * sel.selheight0);
        L = (h == 1 || h == 7) ? sel.selleft0 + sel.selwidth0 - W : sel.selleft0;
        T = (h == 1 || h == 3) ? sel.seltop0 + sel.selheight0 - H : sel.seltop0;
        break;
    }
    default: break;
    }
    int l = selwhole(L), t = selwhole(T), w = selwhole(W), hh = selwhole(H);
    // A box dragged across its opposite edge collapses onto that edge.
    if (w < 0) {
        if (h == 1 || h == 4 || h == 7) l += w;
        w = 0;
    }
    if (hh < 0) {
        if (h == 1 || h == 2 || h == 3) t += hh;
        hh = 0;
    }
    composepreview(l, t, w, hh);
    setselbox(l, t, std::nullopt, std::nullopt, false);
}

void selmouseup(int, int, double&, double&) { setselbox(std::nullopt, std::nullopt, std::nullopt, std::nullopt, true); }

} // namespace board
