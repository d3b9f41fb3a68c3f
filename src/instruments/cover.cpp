/*
 * Lays a black sheet over the board and lets the pointer slide it away. makecover builds it hidden
 * and ties its mouse events to the three handlers; until then, and after dropcover, the sheet
 * pointer is null, which the code tests before it uses the sheet. A press stores the grabbed spot,
 * moves shift the sheet by the distance from that spot, and the release ends the drag and hands
 * the focus to the sheet's parent.
 */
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
    if (cover.afdekker) return cover.afdekker;
    cover.afdekker = new platform::PictureBox(papier, 0, 0);
    cover.afdekker->name = "afdekker";
    // A black sheet with a white pen of width 2 and nothing drawn on it.
    cover.afdekker->surface.backcolor = platform::black;
    cover.afdekker->surface.fillcolor = platform::black;
    cover.afdekker->surface.forecolor = platform::white;
    cover.afdekker->surface.drawwidth = 2;
    cover.afdekker->setMouseTracking(true);
    cover.afdekker->hide();
    cover.afdekker->mousedown = [](int button, int shift, double x, double y) {
        afdekkermousedown(button, shift, x, y);
    };
    cover.afdekker->mousemove = [](int button, int shift, double x, double y) {
        afdekkermousemove(button, shift, x, y);
    };
    cover.afdekker->mouseup = [](int button, int shift, double x, double y) { afdekkermouseup(button, shift, x, y); };
    cover.coverdragging = false;
    cover.covergrabx = cover.covergraby = 0;
    return cover.afdekker;
}

void dropcover() {
    // Only the pointer is dropped here; makecover can then build a new sheet.
    cover.afdekker = nullptr;
    cover.coverdragging = false;
}

bool covershown() { return cover.afdekker && !cover.afdekker->isHidden(); }

void afdekkenclick() {
    if (!cover.afdekker) return;
    const bool show = cover.afdekker->isHidden();
    // A drag under way ends here, so a sheet hidden under the pointer does not go on moving when
    // it comes back.
    cover.coverdragging = false;
    // Placed before it shows, so that it never flashes at its old place.
    cover.afdekker->place(-coverspare, -coverspare, services::measures.boardwidth + 2 * coverspare,
                          services::measures.boardheight + 2 * coverspare);
    cover.afdekker->surface.fill(platform::black);
    cover.afdekker->setVisible(show);
    if (show) cover.afdekker->raise();
    controls::roundcorners(cover.afdekker, true);
}

void afdekkermousedown(int, int, double x, double y) {
    cover.covergrabx = x;
    cover.covergraby = y;
    call(host.coverhidepanelhook);
    cover.coverdragging = true;
}

void afdekkermousemove(int button, int, double x, double y) {
    if (host.covermovepointerhook)
        host.covermovepointerhook();
    else if (cover.afdekker)
        services::pointersize(cover.afdekker);
    board::gumweg();
    if (!cover.coverdragging || button == 0 || !cover.afdekker) return;
    // The grabbed spot stays under the pointer; the sheet may leave the board on any side.
    const int dx = int(x - cover.covergrabx), dy = int(y - cover.covergraby);
    cover.afdekker->move(cover.afdekker->x() + dx, cover.afdekker->y() + dy);
    if (QWidget* papier = cover.afdekker->parentWidget()) papier->update();
}

void afdekkermouseup(int, int, double, double) {
    call(host.coverarmpanelhook);
    cover.coverdragging = false;
    if (cover.afdekker) services::safefocus(cover.afdekker->parentWidget());
}

} // namespace instruments
