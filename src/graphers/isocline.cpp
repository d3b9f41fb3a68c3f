// The isocline colouring of the slope-field grapher: the background of the field painted with
// a colour for the slope at every pixel, cell by cell on a timer, each cell split into quarters
// only where the slope's hue changes inside it.
#include <QApplication>
#include <QRect>
#include <QTime>
#include <algorithm>
#include <cmath>

#include "board/drawhelpers.h"
#include "expressions/evaluator.h"
#include "graphers/axes.h"
#include "graphers/graphkit.h"
#include "graphers/richtform.h"
#include "platform/vectorstate.h"
#include "services/helpers.h"
#include "services/numtext.h"

namespace graphers {

int richtform::slopehue(double px, double py) {
    const slopestate& f = slopefield;
    ++slopefield.isoclineevaluations;
    const double X = f.xmin + (f.xmax - f.xmin) * px / f.graphwidth;
    const double Y = f.ymin + (f.ymax - f.ymin) * (399 - py) / 400;
    const std::string v = expressions::evaluate(f.slopeformula, services::numtotext(X), services::numtotext(Y), 0);
    double value = 0;
    if (!v.empty()) {
        value = valueoftext(v);
    } else {
        const int e = expressions::engine.evalerror;
        if (e != 6 && e != 11) return 0;
        value = 1e100; // a vertical slope
    }
    const double hue = std::floor((std::atan(value) + 1.5707963267949) * 360 / 3.14159265358979 + 0.5);
    return int(std::min(hue, 360.0));
}

// Within the quarter at (cx, cy) of size half, every pixel of the picture that still has the
// cell's colour `from` takes the new colour `to`; segments, axes, labels and curves stay.
void richtform::mergecell(platform::Surface& picture, int cx, int cy, int half, int from, int to) {
    const int x0 = std::max(cx, 0), y0 = std::max(cy, 0);
    const int x1 = std::min(cx + half, picture.width()), y1 = std::min(cy + half, picture.height());
    if (x0 >= x1 || y0 >= y1) return;
    const std::uint32_t a = platform::topixel(from) & 0xFFFFFFu, b = 0xFF000000u | platform::topixel(to);
    std::uint32_t* bits = picture.bits();
    const qsizetype stride = picture.stride();
    for (int y = y0; y < y1; ++y) {
        std::uint32_t* __restrict row = bits + y * stride;
        // Every pixel written, the kept ones with their own value: a choice without a branch,
        // which the compiler turns into vector instructions.
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t v = row[x];
            row[x] = (v & 0xFFFFFFu) == a ? b : v;
        }
    }
}

namespace {

// The quarter at (cx, cy) of size half filled with one colour, clipped to the picture.
void fillcell(platform::Surface& picture, int cx, int cy, int half, int colour) {
    const int x0 = std::max(cx, 0), x1 = std::min(cx + half, picture.width());
    const std::uint32_t pixel = 0xFF000000u | platform::topixel(colour);
    for (int y = std::max(cy, 0); y < std::min(cy + half, picture.height()); ++y)
        if (x0 < x1) std::fill_n(picture.bits() + y * picture.stride() + x0, x1 - x0, pixel);
}

} // namespace

bool richtform::isoclinecolours(bool start) {
    slopestate& f = slopefield;
    const int W = f.graphwidth;
    if (start) {
        f.isoclinequeue.clear();
        f.isoclinerecords = f.isoclineevaluations = 0;
        for (int x = 0; x <= W; x += 64)
            for (int y = 0; y <= graphheight; y += 64) f.isoclinequeue.push_back({x, y, 64, graphbackcolour});
        isocl = platform::Surface(W, graphheight);
        ictimer->setenabled(true);
    }
    QRect changed;
    if (!f.isoclinequeue.empty()) {
        // Up to 16 evaluations: in plain arithmetic at full speed only with the vector
        // registers settled after whatever the toolkit drew since the last record.
        platform::settlevectorunits();
        const isoclinerecord cell = f.isoclinequeue.front();
        f.isoclinequeue.pop_front();
        ++f.isoclinerecords;
        const int half = cell.size / 2;
        changed = QRect(cell.x, cell.y, cell.size, cell.size);
        const int quarters[4][2] = {
            {cell.x, cell.y}, {cell.x, cell.y + half}, {cell.x + half, cell.y}, {cell.x + half, cell.y + half}};
        for (const auto& q : quarters) {
            const int cx = q[0], cy = q[1];
            const int hue = slopehue(cx, cy);
            int other = hue;
            if (half > 1) {
                other = slopehue(cx + half - 1, cy);
                if (std::abs(other - hue) < 5) other = slopehue(cx, cy + half - 1);
                if (std::abs(other - hue) < 5) other = slopehue(cx + half - 1, cy + half - 1);
            }
            int c = 0;
            services::huecolor(hue, c);
            fillcell(isocl, cx, cy, half, c);
            if (std::abs(other - hue) > 4) f.isoclinequeue.push_back({cx, cy, half, c});
            mergecell(gbackup, cx, cy, half, cell.colour, c);
            mergecell(grafiek->surface, cx, cy, half, cell.colour, c);
        }
        if (!selbox->isHidden()) {
            platform::copyregion(selbox, selbox->width(), selbox->height(), grafiek->surface, selbox->x(), selbox->y());
            board::invertframe(selbox->surface, 0);
            selbox->refresh();
        }
    }
    // Only the cell changed: the whole picture sent to the display again at every tick kept the
    // display so busy that the window's answers to the window manager waited behind it.
    if (changed.isValid())
        grafiek->refresh(changed.x(), changed.y(), changed.width(), changed.height());
    platform::settlevectorunits();
    return !f.isoclinequeue.empty();
}

void richtform::isoclinelight(bool on) {
    slopestate& f = slopefield;
    if (!on) {
        isolight->setfillcolor(platform::black);
        return;
    }
    const int b = QTime::currentTime().second() % 2;
    if (b != f.blinkstate) {
        f.blinkstate = b;
        isolight->setfillcolor(b * 65280);
    }
}

void richtform::ictimertick() {
    const bool more = isoclinecolours(false);
    ictimer->setenabled(more);
    isoclinelight(true);
    if (!ictimer->enabled()) {
        isoclinelight(false);
        ++slopefield.beeps;
        QApplication::beep();
    }
}

} // namespace graphers
