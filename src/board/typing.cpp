#include "board/typing.h"

#include <optional>
#include <string>

#include "board/bitmaps.h"
#include "board/figures.h"
#include "board/input.h"
#include "board/polygons.h"
#include "board/pool.h"
#include "board/selection.h"
#include "board/undo.h"
#include "platform/surface.h"
#include "services/helpers.h"

namespace board {

namespace {

constexpr int enterkey = 13, tabkey = 9, esckey = 27;

// Typing waits while something else owns the board's input: a floating selection that shows,
// the desktop capture, a button held on the board or the instrument, a figure under
// construction.
bool typingallowed() {
    if (sel.floating && selbox.showing()) return false;
    if (scr.showing()) return false;
    if (input.boarddown) return false;
    if (!punten.empty() && punten[0].visible) return false;
    return true;
}

// Where Enter puts the text cursor: the middle of the next line, under the first character of
// the line typed last; where the pointer is when no typed text is known. y is the top of a
// character cell at the pointer.
void nextline(int cx, int cy, int th, int h2, double& x, double& y) {
    double startx = 0, starty = 0;
    if (undo.undoflag == 1) {
        // The change under way is a typed character: its box is the pending rectangle, a third
        // of whose width lies left of where it was typed.
        const oepsrectangle& r = undo.oepsrect;
        x = r.leastx + (r.greatestx - r.leastx + 1) / 3.0;
        y = r.leasty;
        if (typedlinestart(startx, starty) && starty == y) x = startx;
        y += th + h2;
    } else {
        if (typedlinestart(startx, starty)) {
            x = startx;
            y = starty + th;
        } else {
            x = cx;
            y = cy - h2;
        }
        y += h2;
    }
}

// One character printed at the pointer; the new cursor place is one character further on.
// False when the character has no width and nothing was typed.
bool typecharacter(int code, int cx, int cy, int th, int h2, double& x, double& y) {
    const double top = cy - h2;
    const std::string t = charactertext(code);
    const int w = bitmaps.papier.textwidth(t);
    // A character of no width (a lone combining accent, a zero-width space) has no cell of
    // its own: an accent would be printed left of the pointer, outside the box that Backspace
    // restores.
    if (w <= 0) return false;
    const double r = services::roundto(1.7 * w, 0);
    // The character's box with room for glyphs that reach beyond their advance, recorded
    // before the first pixel changes.
    oepsq(cx - r, top, false);
    oepsq(cx + 2 * r - 1, top + th - 1, false);
    drawfigure(figurecharacter, cx, top, code, 0);
    // Every character is one undo step, marked as typed text.
    undo.undotaken = false;
    undo.undoflag = 1;
    // What lies over the board stays on top of the new ink.
    if (!(host.redrawinstrumenthook && host.redrawinstrumenthook()) && selbox.showing())
        setselbox(std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
    x = cx + w;
    y = cy;
    return true;
}

} // namespace

int typedlineheight() { return bitmaps.papier.textheight("#"); }

void boardkeypress(int code) {
    if (code == tabkey || code == esckey) return;
    if (!typingallowed()) return;
    if (host.hidetoolframehook) host.hidetoolframehook(false);
    int cx = 0, cy = 0;
    if (!host.pointerplacehook || !host.pointerplacehook(cx, cy)) return;
    const int th = typedlineheight(), h2 = th / 2;
    double x = 0, y = 0;
    if (code < 32) {
        if (code != enterkey) return;
        nextline(cx, cy, th, h2, x, y);
    } else {
        // DEL (the Delete key's text on X11) and the C1 control codes are no characters
        // (and figure 8 would read the C1 codes as the Windows-1252 letters of those codes).
        if (code >= 0x7F && code <= 0x9F) return;
        if (charactertext(code).empty()) return;
        if (!typecharacter(code, cx, cy, th, h2, x, y)) return;
    }
    if (host.movemousehook) host.movemousehook(platform::wholepixel(x), platform::wholepixel(y));
}

} // namespace board
