#include "mainwindow/toolwindowskeep.h"

#include <QWidget>

#include "board/textform.h"
#include "boardfiles/gallery.h"
#include "calculators/calcwindow.h"
#include "calculators/complexwindow.h"
#include "calculators/mandelform.h"
#include "ebookclock/ebookviewer.h"
#include "figures3d/figurewindow.h"
#include "graphers/formuleform.h"
#include "graphers/paramform.h"
#include "graphers/richtform.h"
#include "statwindow/statform.h"

namespace mainwindow {

namespace {

template <class Window> Window* shown(controls::toolwindowslot<Window>& slot) {
    if (!slot.loaded()) return nullptr;
    Window& window = slot.get();
    return window.isVisible() ? &window : nullptr;
}

// A window's own hide writes what it keeps; nothing of a close by hand (a stamp, a question,
// the tool back on the panel) runs.
template <class Window> void hideshown(controls::toolwindowslot<Window>& slot) {
    if (Window* window = shown(slot)) window->hide();
}

} // namespace

void keepopentoolwindows() {
    // The viewer's close writes the memos of the page, the last book and the page it shows.
    if (ebookclock::ebook* viewer = shown(ebookclock::ebookslot)) viewer->closeviewer();
    hideshown(graphers::grapherslot);
    hideshown(graphers::paramslot);
    hideshown(graphers::richtslot);
    hideshown(calculators::calcslot);
    hideshown(calculators::mandelslot);
    hideshown(calculators::complexslot);
    hideshown(statwindow::statslot);
    hideshown(board::textslot);
    hideshown(figures3d::figureslot);
    hideshown(boardfiles::galleryslot);
}

} // namespace mainwindow
