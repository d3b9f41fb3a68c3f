#include "instruments/cover.h"

#include "board/wiper.h"
#include "controls/dressing.h"
#include "platform/widgets.h"
#include "services/globals.h"
#include "services/windowhelpers.h"

namespace instruments {

namespace {
void call(const std::function<void()>& hook) {
    if (hook) hook();
}
} // namespace

platform::PictureBox* makecover(QWidget* papier) {
    if (afdekker) return afdekker;
    afdekker = new platform::PictureBox(papier, 0, 0);
    afdekker->name = "afdekker";
    // A black sheet with a white pen of width 2 and nothing drawn on it.
    afdekker->surface.backcolor = platform::black;
    afdekker->surface.fillcolor = platform::black;
    afdekker->surface.forecolor = platform::white;
    afdekker->surface.drawwidth = 2;
    afdekker->setMouseTracking(true);
    afdekker->hide();
    afdekker->mousedown = [](int button, int shift, double x, double y) { afdekkermousedown(button, shift, x, y); };
    afdekker->mousemove = [](int button, int shift, double x, double y) { afdekkermousemove(button, shift, x, y); };
    afdekker->mouseup = [](int button, int shift, double x, double y) { afdekkermouseup(button, shift, x, y); };
    coverdragging = false;
    covergrabx = covergraby = 0;
    return afdekker;
}

void dropcover() {
    afdekker = nullptr;
    coverdragging = false;
    coverhidepanelhook = nullptr;
    coverarmpanelhook = nullptr;
    covermovepointerhook = nullptr;
}

bool covershown() { return afdekker && !afdekker->isHidden(); }

void afdekkenclick() {
    if (!afdekker) return;
    const bool show = afdekker->isHidden();
    coverdragging = false;
    // Placed before it shows, so that it never flashes at its old place.
    afdekker->place(-coverspare, -coverspare, services::measures.boardwidth + 2 * coverspare,
                    services::measures.boardheight + 2 * coverspare);
    afdekker->surface.fill(platform::black);
    afdekker->setVisible(show);
    if (show) afdekker->raise();
    controls::roundcorners(afdekker, true);
}

void afdekkermousedown(int, int, double x, double y) {
    covergrabx = x;
    covergraby = y;
    call(coverhidepanelhook);
    coverdragging = true;
}

void afdekkermousemove(int button, int, double x, double y) {
    if (covermovepointerhook) covermovepointerhook();
    else if (afdekker) services::pointersize(afdekker);
    board::gumweg();
    if (!coverdragging || button == 0 || !afdekker) return;
    // The grabbed spot stays under the pointer; the sheet may leave the board on any side.
    const int dx = int(x - covergrabx), dy = int(y - covergraby);
    afdekker->move(afdekker->x() + dx, afdekker->y() + dy);
    if (QWidget* papier = afdekker->parentWidget()) papier->update();
}

void afdekkermouseup(int, int, double, double) {
    call(coverarmpanelhook);
    coverdragging = false;
    if (afdekker) services::safefocus(afdekker->parentWidget());
}

} // namespace instruments
