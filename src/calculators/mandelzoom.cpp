// The fractal window's drawing slices, its zoom box, the explanation and the stamp.
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <cstdint>
#include <functional>

#include "board/drawhelpers.h"
#include "board/stamp.h"
#include "calculators/mandelform.h"
#include "controls/buttons.h"
#include "services/lifecycle.h"
#include "controls/popuplists.h"
#include "services/numtext.h"

namespace calculators {

namespace {
constexpr int zoomlightgreen = 65280; // RGB(0, 255, 0)
}

// The timer is switched on before the first slice runs, because that slice may already finish the
// picture and fractaltimer then switches the timer off again. In the other order it would keep
// ticking after the end. Hiding the zoom box first also spares that slice the copying under it.
void mandelform::startdrawing() {
    engine.startdrawing();
    DrawTimer->setenabled(true);
    platform::hidecontrol(selbox);
    timbox->hide();
    fractaltimer();
}

namespace {
// The surface's bitmap for the engine to paint into; none (bits null) when the surface itself
// must paint, for an empty surface or a draw mode other than the copy pen.
fractalbitmap bitmapof(platform::Surface& s) {
    if (s.isnull() || s.drawmode != platform::drawcopypen) return {};
    return {s.bits(), static_cast<std::ptrdiff_t>(s.stride()), s.width(), s.height()};
}
} // namespace

std::function<void(int, int, int, int, int)> fieldpainter(platform::Surface& s) {
    fractalbitmap picture = bitmapof(s);
    if (!picture.bits) return [&s](int x1, int y1, int x2, int y2, int colour) { s.box(x1, y1, x2, y2, colour, true); };
    // The bitmap's description is captured by value and the surface by reference, so the surface
    // must outlive the callback. Being mutable lets paintbox alter the captured copy from one box
    // to the next.
    return [&s, picture](int x1, int y1, int x2, int y2, int colour) mutable {
        paintbox(picture, x1, y1, x2, y2, colour);
        s.currentx = x2;
        s.currenty = y2;
    };
}

sliceoutcome paintslice(fractalengine& engine, platform::Surface& s, QRect* changed) {
    fractalbitmap picture = bitmapof(s);
    if (!picture.bits) {
        // Boxes painted through the surface are not tracked, so the whole picture counts as
        // changed. A surface of zero size gives an invalid rectangle, for which fractaltimer
        // refreshes nothing.
        if (changed) *changed = QRect(0, 0, s.width(), s.height());
        return engine.workslice(fieldpainter(s));
    }
    const sliceoutcome o = engine.workslice(picture);
    if (picture.painted) {
        s.currentx = picture.lastx;
        s.currenty = picture.lasty;
    }
    // A left edge beyond the right one means that no box was painted. Both corners belong to the
    // painted part: left 10 and right 12 give a width of 3.
    if (changed)
        *changed = picture.left > picture.right
                       ? QRect()
                       : QRect(QPoint(picture.left, picture.top), QPoint(picture.right, picture.bottom));
    return o;
}

void mandelform::fractaltimer() {
    // Only what the slice painted goes to the screen: the whole picture sent at every slice kept
    // the display busy, and the window's answers to the window manager waited behind it.
    QRect changed;
    const sliceoutcome o = paintslice(engine, thefield->surface, &changed);
    if (changed.isValid()) thefield->refresh(changed.x(), changed.y(), changed.width(), changed.height());
    if (!selbox->isHidden()) {
        // The box keeps showing the current pixels under it.
        platform::copyregion(selbox, selbox->width(), selbox->height(), thefield->surface, selbox->x(), selbox->y());
        // The copy has just replaced the box's pixels with plain ones from the picture, so the
        // frame has to be inverted anew after each copy.
        board::invertframe(selbox->surface, 0);
        selbox->refresh();
    }
    if (o.finished) {
        DrawTimer->setenabled(false);
        DrawingLight->setfillcolor(0);
        const std::string text = " " + services::numtotext(double(o.elapsed)) + " ms ";
        platform::Surface& s = timbox->surface;
        const int w = s.textwidth(text), h = s.textheight(text);
        // The label sits in the lower right corner of the square: a text of 60 by 14 pixels with W
        // at 489 goes to (429, 475).
        timbox->place(W - w, W - h, w, h);
        s.backcolor = 0xFFFFFF;
        s.cls();
        s.currentx = 0;
        s.currenty = 0;
        s.print(text);
        timbox->refresh();
        timbox->show();
        beep();
    } else if (o.lightflip) {
        DrawingLight->setfillcolor(DrawingLight->fillcolor == zoomlightgreen ? 0 : zoomlightgreen);
    }
}

// The box's tag carries the state of the press to fieldmove: "x" lets the following moves drag a
// new box, an empty tag makes them do nothing until the next press.
void mandelform::fielddown(int x, int y) {
    selbox->tag = "x";
    zoomcorner = {x, y};
    const int l = selbox->x(), t = selbox->y();
    // The comparisons with the left and top edges are strict, so a press exactly on them starts a
    // new box. A box at 100 with width 50 takes x from 101 to 149.
    if (!selbox->isHidden() && x > l && x < l + selbox->width() && y > t && y < t + selbox->height()) {
        selbox->tag = "";
        controls::popupsetindex("tmp", services::value(""));
        const std::string answer = zoommenu ? zoommenu() : std::string("-1");
        // An empty answer is ruled out separately, so that it cannot pass for the "0" of "Zoom
        // in".
        if (services::readnumber(answer) == 0 && answer != "") {
            selectiontoinputs();
            requestdrawing();
        }
    }
    platform::hidecontrol(selbox);
    showfractalinputs("3456");
}

// The first move after a press only shows an empty box; later moves stretch it between zoomcorner
// and the mouse, in whichever direction it went.
void mandelform::fieldmove(int buttons, int x, int y) {
    if (selbox->tag.empty() || buttons == 0) return;
    if (selbox->isHidden()) {
        selbox->place(x, y, 0, 0);
        selbox->show();
        showfractalinputs("3456");
        return;
    }
    // While a button is held, Qt also reports positions outside the widget. With W at 489 they are
    // held to 0..488.
    const int x1 = std::clamp(x, 0, W - 1), y1 = std::clamp(y, 0, W - 1);
    const int left = std::min(zoomcorner.x, x1), right = std::max(zoomcorner.x, x1);
    const int top = std::min(zoomcorner.y, y1), bottom = std::max(zoomcorner.y, y1);
    platform::copyregion(selbox, right - left + 1, bottom - top + 1, thefield->surface, left, top);
    board::invertframe(selbox->surface, 0);
    selbox->refresh();
    // A box one pixel wide or high would give a range whose two ends are equal, so its numbers are
    // not put into the inputs.
    if (right > left && bottom > top)
        selectiontoinputs();
    else
        showfractalinputs("3456");
}

// Pixels are mapped linearly onto the range in the engine's settings, not onto the texts in the
// inputs, so repeated calls during a drag do not build on each other. With x from -2 to 2 and W at
// 489, a box at 100 with width 50 gives about -1.182 and, for its last pixel 149, about -0.781.
void mandelform::selectiontoinputs() {
    const fractalsettings& s = engine.settings;
    const double left = selbox->x(), top = selbox->y(), w = selbox->width(), h = selbox->height();
    auto put = [this](int i, double v) {
        QLineEdit* b = inputs[static_cast<std::size_t>(i)];
        b->setText(QString::fromStdString(services::numtotext(v)));
        // With the cursor at the start, a long number shows its leading digits.
        b->setCursorPosition(0);
    };
    put(3, s.fromx + (s.tox - s.fromx) * left / W);
    put(4, s.fromy + (s.toy - s.fromy) * top / W);
    put(5, s.fromx + (s.tox - s.fromx) * (left + w - 1) / W);
    put(6, s.fromy + (s.toy - s.fromy) * (top + h - 1) / W);
}

void mandelform::explainclick() {
    controls::togglebutton(xpln);
    // The on-state is forced back to off and stored before the message appears, so the button does
    // not stay on.
    controls::paintbutton(xpln, nullptr, false, true, false, true);
    services::showmessage(0, explainmessage(explaintext(engine.settings)));
}

void mandelform::stampexplanation() {
    platform::Surface& s = xplnbox->surface;
    const int width = thefield->width();
    // The lines are broken by the text widths of this same surface, so it must exist before their
    // number, and with it the final height, is known. A height of 1 serves until then.
    s.resize(width, 1);
    const std::vector<std::string> lines =
        explainlines(explaintext(engine.settings), width, [&s](const std::string& t) { return s.textwidth(t); });
    const int lineheight = s.textheight("Xg");
    xplnbox->place(thefield->x(), thefield->y() + thefield->height(), width, lineheight * int(lines.size()));
    s.backcolor = 0xFFFFFF;
    s.cls();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        s.currentx = 0;
        s.currenty = double(lineheight) * double(i);
        s.print(lines[i]);
    }
    board::stamponboard(xplnbox);
    platform::hidecontrol(xplnbox);
}

void mandelform::stamp() {
    {
        // The picture and its explanation are one change on the board, taken back by one undo.
        board::stampgroup group;
        board::stamponboard(thefield);
        stampexplanation();
    }
    // The inner block has ended by now, so the group is destroyed before the window is hidden.
    hidefractal(true);
}

} // namespace calculators
