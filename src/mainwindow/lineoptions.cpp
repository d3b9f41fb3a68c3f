// The line-options popup: the twelve option buttons for line style, arrow heads and
// snapping, with their pictures drawn in code, the division count with its preview, and the
// pen width presets of the line-width list.
#include "mainwindow/lineoptions.h"

#include <cmath>

#include "board/drawhelpers.h"
#include "board/polygons.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/popuplists.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/toolframe.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace mainwindow {

// Entries count from 0: entry 0 gives 1 pixel and entry 6 gives 7. The entry is not checked, so 8
// would give 9.
int presetwidth(int entry) { return entry == 7 ? 18 : entry + 1; }

namespace {

// k is the button's index minus 19. Of 1 to 3 at most one is on, read from the two dash flags
// together; 4 to 9 stand for arrow modes 1 to 6 and 10 to 12 for snap modes 1 to 3. A mode of 0
// lights no button of its group.
bool optionon(int k) {
    if (k == 1) return !lineopts.dashed && !lineopts.dashpattern;
    if (k == 2) return lineopts.dashed && !lineopts.dashpattern;
    if (k == 3) return lineopts.dashed && lineopts.dashpattern;
    if (k <= 9) return lineopts.arrowmode == k - 3;
    return lineopts.snapmode == k - 9;
}

int whole(double v) { return int(services::roundto(v, 0)); }

} // namespace

// optionstate remembers how each button was last painted, so only buttons whose state changed are
// drawn again. The '?' it starts with matches neither state and forces the first painting of all
// twelve.
void panelcontroller::lineoptions() {
    if (optionstate.size() != 12) optionstate = std::string(12, '?');
    for (int k = 1; k <= 12; ++k) {
        const bool on = optionon(k);
        const char shown = optionstate[std::size_t(k - 1)];
        if ((shown == '1' && on) || (shown == '0' && !on)) continue;
        optionstate[std::size_t(k - 1)] = on ? '1' : '0';
        // The button's face comes first and the icon after it, because the icon is drawn on the
        // same surface.
        controls::paintbutton(panel->but[std::size_t(19 + k)], nullptr, on, true, false, true);
        paintlineicons(k);
    }
}

void panelcontroller::paintlineicons(int k) {
    platform::PictureBox* b = panel->but[std::size_t(19 + k)];
    platform::Surface& s = b->surface;
    const double W = s.width(), H = s.height();
    const int keepwidth = s.drawwidth;
    if (k >= 10) {
        // Snapping: a grid of dots, finer for the finer snap.
        const int n = 13 - k;
        // The grid spans half the surface and is centred on it: k = 10 gives n = 3 and 4 by 4
        // dots, k = 12 gives n = 1 and 2 by 2 dots.
        const double dx = (W / 2) / n, dy = (H / 2) / n;
        const double x0 = (W - n * dx) / 2, y0 = (H - n * dy) / 2 - 1;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                // Each black dot lies on a white one that is a pixel wider and a pixel further
                // right and down, which leaves a light rim. For n = 3 the widths are 3 and 2, for
                // n = 1 they are 5 and 4.
                s.drawwidth = 6 - n;
                s.pset(1 + x0 + i * dx, 1 + y0 + j * dy, platform::white);
                s.drawwidth = 5 - n;
                s.pset(x0 + i * dx, y0 + j * dy, platform::black);
            }
    } else {
        s.forecolor = platform::white;
        s.drawwidth = k <= 3 ? 3 : 2;
        double x1 = whole(W * 0.1), x2 = W - x1 - 1;
        const double y = whole(H / 2);
        if (k == 2 || k == 3)
            board::dashedline(s, x1, y, x2, y, k == 3);
        else
            s.line(x1, y, x2, y, platform::white);
        if (k >= 4) {
            int sign = 1;
            // For 8 and 9 the line is shortened by 10 pixels at both ends and the heads are turned
            // round, so that their strokes open outwards into the room gained.
            if (k > 7) {
                x1 += 10;
                x2 -= 10;
                sign = -1;
            }
            // A step of 60 draws only the strokes at 330 and 390 degrees, an open head; a step of
            // 6 draws eleven strokes, a filled one.
            const int step = k <= 5 ? 60 : 6;
            for (int head = 0; head < 2; ++head) {
                double firstx = 0, firsty = 0, lastx = 0, lasty = 0;
                for (int a = 330; a <= 390; a += step) {
                    const int d = a % 360;
                    const double c = services::trig.costable[std::size_t(d)];
                    // Dividing by the cosine puts every stroke's end exactly 10 pixels from the
                    // tip in x. At 30 degrees oy is 10 * 0.577, rounded to 6. The cosine cannot
                    // reach zero within 30 degrees of the line.
                    const double ox = whole(10.0 * sign * c / c);
                    const double oy = whole(10.0 * sign * services::trig.sintable[std::size_t(d)] / c);
                    s.line(x2 - ox, y - oy, x2, y, platform::white);
                    if (a == 330) firstx = x2 - ox, firsty = y - oy;
                    lastx = x2 - ox, lasty = y - oy;
                }
                if (k > 5) s.line(firstx, firsty, lastx, lasty, platform::white);
                // Even k has one head, on the right. Odd k swaps the ends and the direction and
                // draws the mirrored head on the left in a second round.
                if (k % 2 == 0) break;
                std::swap(x1, x2);
                sign = -sign;
            }
        }
    }
    s.drawwidth = keepwidth;
    b->refresh();
}

void panelcontroller::paintdivline() {
    platform::PictureBox* p = panel->divlinepic;
    platform::Surface& s = p->surface;
    s.backcolor = 0xCCBAB4;
    s.fontname = "Arial";
    s.fontsize = 9;
    s.fontbold = true;
    const double y = s.height() / 2;
    const std::string t = " " + services::numtotext(lineopts.divisions);
    // The font must be set before this, since the line ends where the measured number begins. The
    // blank in front of the number keeps the two apart.
    const double xe = s.width() - s.textwidth(t);
    s.cls();
    s.drawwidth = 2;
    s.line(0, y, xe, y, s.forecolor);
    divideline(s, 0, y, xe, y, lineopts.divisions);
    s.printat(xe, y - s.textheight("#") / 2.0, t);
    p->refresh();
}

void panelcontroller::setlinewidth(int n) {
    controls::popupsetindex("*1", services::value(services::numtotext(n)));
    services::pen.penwidth = presetwidth(n);
}

// Expects the button to have been toggled already, as subtoolbarclick does, since arrows and
// snapping take their mode from its state.
void panelcontroller::lineoptionclick(int index) {
    const int k = index - 19;
    platform::PictureBox* b = panel->but[std::size_t(index)];
    if (k >= 1 && k <= 3) {
        lineopts.dashed = k > 1;
        lineopts.dashpattern = k == 3;
        // A click on the style already chosen has toggled its button off, while optionstate still
        // says it is on and lineoptions would skip it. So it is painted as on here, with its icon
        // again.
        controls::paintbutton(b, nullptr, true, true, false, true);
        lineopts.arrowmode = 0;
        paintlineicons(k);
    } else if (k >= 4 && k <= 9) {
        // Index 23 gives mode 1 and 28 gives 6; a button clicked off gives 0. The call of
        // lineoptions at the end then puts out the button lit before.
        lineopts.arrowmode = controls::buttonstate(b) ? index - 22 : 0;
    } else if (k >= 10 && k <= 12) {
        lineopts.snapmode = controls::buttonstate(b) ? index - 28 : 0;
    }
    lineoptions();
}

// The toggling comes before the hand-over because the handlers read the new state. Buttons 0 to 3
// are not toggled, and each click goes to the first handler that takes it.
void panelcontroller::subtoolbarclick(int index) {
    board::clearpoints();
    if (index > 3) controls::togglebutton(panel->but[std::size_t(index)]);
    if (index >= 20 && index <= 31) lineoptionclick(index);
    // The set square's buttons, then the selection's.
    else if (!form.instrument->subtoolbarclick(index))
        form.selection->subtoolbarclick(index);
}

} // namespace mainwindow
