/*
 * Composes the sponge's picture from the visible board under it, an inverted outline and a label,
 * and keeps its place in shared state from which the host shows or parks it. The label's layout is
 * cached by sprite size and language, since finding the font size means measuring the text
 * repeatedly. The shape buttons work from a recorded state in the same way, so that a repaint is
 * asked for only on a difference.
 */
#include "board/wiper.h"

#include "board/bitmaps.h"
#include "platform/blits.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/langtext.h"

namespace board {

// Shape 7 gives 9 + 24 x 2 = 57. Adding 5 before the second remainder keeps a negative shape in
// range: -1 counts as 4. The sides are odd, so half of one, rounded down, is the sprite's middle
// pixel.
int wipersize(int shape) { return 9 + 24 * (((shape % 5) + 5) % 5); }

namespace {

// Lays out " Wiper " for a sprite of side s: the largest font size from 24 down to 4 at which
// the label is narrower than the sprite (4 when none is), centred.
void layoutlabel(platform::Surface& g, const std::string& label, int s) {
    double size = 4;
    for (int f = 24; f >= 4; --f) {
        g.fontsize = f;
        if (g.textwidth(label) < s) {
            size = f;
            break;
        }
    }
    g.fontsize = size;
    wiper.wiperlabel.fontsize = size;
    // For a side of 57 and a label 41 wide this gives 8 - 1 = 7.
    wiper.wiperlabel.x = int(services::roundto((s - g.textwidth(label)) / 2.0, 0)) - 1;
    wiper.wiperlabel.y = int(services::roundto((s - g.textheight(label)) / 2.0, 0)) - 1;
    // Size and language are the cache's key: drawwiper lays the label out again when either
    // differs.
    wiper.wiperlabel.size = s;
    wiper.wiperlabel.language = services::config.langindex;
}

} // namespace

wipersprite drawwiper(std::optional<double> x, double y, bool erasing) {
    gumsprite& gum = wiper.gumpicture;
    platform::Surface& g = gum.surface;
    const int s = wipersize(wiper.wipershape);
    const int a = s / 2;
    const bool round = wiperround(wiper.wipershape);
    if (g.width() != s || g.height() != s) g.resize(s, s);
    g.fontname = "Arial";
    g.fontbold = true;
    g.fontitalic = true;
    g.fontsize = wiper.wiperlabel.fontsize;
    g.backcolor = platform::white;
    g.cls();
    // Whole board pixels: the sprite stands on the pixel grid.
    int cx, cy;
    if (x) {
        cx = int(services::roundto(*x, 0));
        cy = int(services::roundto(y, 0));
    } else {
        // Without x, y is ignored too. The half side added here is subtracted again at the end, so
        // left and top come out unchanged and a parked sprite stays parked.
        cx = gum.left + a;
        cy = gum.top + a;
    }
    // The board under the sprite, with the outline inverted over it.
    platform::bitblt(g, 0, 0, s, s, bitmaps.papier, cx - a, cy - a);
    g.drawmode = platform::drawinvert;
    g.drawwidth = 1;
    g.drawstyle = platform::stylesolid;
    g.fillstyle = platform::filltransparent;
    if (round)
        g.circle(a, a, a - 1, platform::black);
    else
        g.box(0, 0, s - 1, s - 1, platform::black, false);
    g.drawmode = platform::drawcopypen;
    // The label: black, and unless erasing light yellow one pixel up and left of it.
    const std::string label = " " + services::langtext(128) + " ";
    if (wiper.wiperlabel.size != s || wiper.wiperlabel.language != services::config.langindex) layoutlabel(g, label, s);
    g.fontsize = wiper.wiperlabel.fontsize;
    // At sizes 4 and 5 the label is left out, so the smallest sprites may show only their outline.
    if (g.fontsize > 5) {
        g.forecolor = platform::black;
        g.printat(wiper.wiperlabel.x, wiper.wiperlabel.y, label);
        if (!erasing) {
            g.forecolor = wiperyellow;
            g.printat(wiper.wiperlabel.x - 1, wiper.wiperlabel.y - 1, label);
        }
    }
    // The place is stored before the hook runs, because the host shows the sprite where gumpicture
    // says it lies.
    gum.left = cx - a;
    gum.top = cy - a;
    if (host.gumdrawnhook) host.gumdrawnhook();
    return wipersprite{gum.left, gum.top, s, s, round};
}

void gumweg() {
    if (wiper.gumpicture.top > parkedtop) {
        wiper.gumpicture.top = parkedtop;
        if (host.gumparkedhook) host.gumparkedhook();
    }
}

void paintgumb(int chosen, int pressed) {
    std::string& state = wiper.wiperbuttonstate;
    if (state.empty()) {
        // Every button then differs from its recorded state: all ten are painted.
        state.assign(11, '1');
        if (chosen >= 0 && chosen < 10) state[std::size_t(chosen) + 1] = '0';
        if (pressed >= 0 && pressed < 10) state[std::size_t(pressed) + 1] = '0';
    }
    for (int i = 0; i < 10; ++i) {
        const bool on = i == chosen || i == pressed;
        char& recorded = state[std::size_t(i) + 1];
        // On the first call with chosen 2 and pressed 10, position 3 holds "0" and the others "1",
        // the opposite of what is wanted, so no button is skipped.
        if (on == (recorded == '1')) continue;
        if (host.paintgumbbuttonhook) host.paintgumbbuttonhook(i, on);
        recorded = on ? '1' : '0';
    }
}

void drawgumbshape(platform::Surface& face, int index, bool on) {
    const int w = face.width(), h = face.height();
    const int drawmode = face.drawmode, fillstyle = face.fillstyle, fillcolor = face.fillcolor;
    const int drawwidth = face.drawwidth;
    face.drawmode = platform::drawcopypen;
    face.drawwidth = 1;
    face.fillstyle = platform::fillsolid;
    face.fillcolor = on ? wiperyellow : platform::white;
    if (wiperround(index)) {
        // The radius grows with the index, from 2.5 at 0 to 6.5 at 4. The half pixel puts the
        // centre between the two middle pixels of an even face: width 24 gives 11.5.
        face.circle(w / 2.0 - 0.5, h / 2.0 - 0.5, 2.5 + index, gumboutline);
    } else {
        // The margin shrinks as the index grows: on a face 22 wide, index 5 spans 7 to 14 and
        // index 9 spans 3 to 18.
        const int d = 9 - index;
        face.box(3 + d, 3 + d, w - 4 - d, h - 4 - d, gumboutline, false);
    }
    face.drawmode = drawmode;
    face.fillstyle = fillstyle;
    face.fillcolor = fillcolor;
    face.drawwidth = drawwidth;
}

} // namespace board
