// Layout and sizing of the text window: the text box and button frame inside the window, the
// maximised mode, moving by the caption bar and resizing by the frame and its grip.
#include <algorithm>
#include <optional>

#include "board/textform.h"
#include "board/textsizing.h"
#include "controls/captionbuttons.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/hooks.h"
#include "services/langtext.h"
#include "services/settings.h"
#include "services/windowhelpers.h"

namespace board {

namespace {
double twipsx() { return services::measures.twipsx; }
double twipsy() { return services::measures.twipsy; }

// Places the window in twips.
void placeform(QWidget* form, double left, double top, double width, double height) {
    form->move(int(services::roundto(left / twipsx(), 0)), int(services::roundto(top / twipsy(), 0)));
    std::optional<double> w = width, h = height;
    controls::sizeform(form, w, h);
}
} // namespace

void textform::textlayout(bool save) {
    if (save) {
        const double w = fixedwindow && normalbounds.held ? normalbounds.width : width() * twipsx();
        const double h = fixedwindow && normalbounds.held ? normalbounds.height : height() * twipsy();
        settings.put("width", w);
        settings.put("height", h);
        settings.put("fixed", fixedwindow);
        return;
    }
    showtextcontrols(false);
    if (fixedwindow) {
        if (!normalbounds.held) {
            normalbounds = {x() * twipsx(), y() * twipsy(), width() * twipsx(), height() * twipsy(), true};
        }
        placeform(this, 0, 0, services::measures.screenwidth,
                  services::measures.screenheight - controls::captionheight * twipsy());
    } else {
        if (normalbounds.held) {
            normalbounds.held = false;
            placeform(this, normalbounds.left, normalbounds.top, normalbounds.width, normalbounds.height);
        }
        // Take off the border and caption bar that the dressing adds again below.
        std::optional<double> w = std::max(width() * twipsx() - 2 * textborder * twipsx(), 1.0);
        std::optional<double> h = std::max(height() * twipsy() - (2 * textborder + textcaption) * twipsy(), 1.0);
        controls::sizeform(this, w, h);
    }
    const textinner inner = textinnerlayout(width(), height(), toolframewidth, toolframe->height());
    if (inner.width != width() || inner.height != height()) {
        std::optional<double> w = inner.width * twipsx(), h = inner.height * twipsy();
        controls::sizeform(this, w, h);
    }
    textbox->setGeometry(inner.textbox.left, inner.textbox.top, inner.textbox.width, inner.textbox.height);
    toolframe->move(inner.toolframeleft, inner.toolframetop);

    std::string title = services::titletext();
    if (!services::config.schoolname.empty()) title += " - " + services::config.schoolname;
    title += " - " + services::langtext(101);
    caption = title;
    setWindowTitle(QString::fromStdString(title));
    cap->tag.clear(); // the next dressing is a full one
    controls::dresswindow(this, !fixedwindow, !fixedwindow);

    showtextcontrols(true);
    siz->setVisible(!fixedwindow);
    if (!fixedwindow) siz->raise();
    update();
    services::safefocus(textbox);
}

void textform::settextfixed(bool fixed) {
    fixedwindow = fixed;
    textlayout(false);
}

void textform::showtextcontrols(bool visible) {
    for (platform::PictureBox* bar : plaats)
        if (bar) bar->setVisible(visible);
    textbox->setVisible(visible);
    toolframe->setVisible(visible);
    cap->setVisible(visible);
}

int textform::sizezone(double x, double y) const {
    return board::sizezone(0, 0, siz->width(), siz->height(), sizb ? sizb->width() : 0, x, y);
}

void textform::capmousedown(int button, double, double) {
    if (button != platform::leftbutton) return;
    capdragging = true;
    capstartx = cap->eventscreen.x() - this->x();
    capstarty = cap->eventscreen.y() - this->y();
}

void textform::capmousemove(double x, double) {
    if (!capdragging || fixedwindow || x == services::markermove) return;
    // By screen positions, the point pressed staying under the pointer: a move taken late (a busy
    // machine) was measured inside the window as it stood before the moves taken ahead of it.
    placeform(this, twipsx() * (cap->eventscreen.x() - capstartx), twipsy() * (cap->eventscreen.y() - capstarty),
              width() * twipsx(), height() * twipsy());
}

void textform::capmouseup() {
    capdragging = false;
    services::safefocus(textbox);
}

void textform::sizmousedown(int button, double x, double y, QPointF screen) {
    if (button != platform::leftbutton) return;
    showtextcontrols(false);
    sizingzone = sizezone(x, y);
    sizescreen = screen;
    sizepressed = {this->x() * twipsx(), this->y() * twipsy(), (this->x() + width()) * twipsx(),
                   (this->y() + height()) * twipsy()};
    sizing = true;
}

void textform::sizmousemove(double x, double y, QPointF screen) {
    if (x == services::markermove) return;
    switch (sizing ? sizingzone : sizezone(x, y)) {
    case 1:
    case 9: services::pointersizenwse(siz); break;
    case 3:
    case 7: services::pointersizenesw(siz); break;
    case 2:
    case 8: services::pointersizens(siz); break;
    case 4:
    case 6: services::pointersizewe(siz); break;
    case 5: services::pointersize(siz); break;
    default: services::pointercross(siz); break;
    }
    if (!sizing) return;
    // By screen positions from the press: the frame's own origin moves with a left or top edge, and
    // a move taken late (a busy machine) was measured inside the window as it stood before the
    // moves taken ahead of it.
    const double minwidth = twipsx() * (toolframewidth + 2 * textplacebar + 2 * textborder);
    const double minheight =
        twipsy() * (textboxminimum + toolframe->height() + controls::captionheight + 2 * textborder);
    const textedges after = resizeedges(sizepressed, sizingzone, screen.x() - sizescreen.x(),
                                        screen.y() - sizescreen.y(), minwidth, minheight, twipsx(), twipsy());
    const textedges now{this->x() * twipsx(), this->y() * twipsy(), (this->x() + width()) * twipsx(),
                        (this->y() + height()) * twipsy()};
    if (after.left == now.left && after.top == now.top && after.right == now.right && after.bottom == now.bottom)
        return;
    placeform(this, after.left, after.top, after.right - after.left, after.bottom - after.top);
    controls::roundcorners(this, true);
    controls::sizeframe(this, siz, sizb);
    update();
}

void textform::sizmouseup() {
    if (!sizing) return;
    sizing = false;
    textlayout(false);
}

} // namespace board
