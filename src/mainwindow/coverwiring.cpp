#include "mainwindow/coverwiring.h"

#include "board/pointers.h"
#include "instruments/cover.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"

namespace mainwindow {

void wirecover(geoform* form) {
    instruments::makecover(form->papier);
    instruments::host.coverhidepanelhook = [form] { form->hidetoolframe(false); };
    instruments::host.coverarmpanelhook = [form] { form->armbctimer(); };
    // The sheet has no pointer of its own: it shows the board's, which the move arrow is.
    instruments::host.covermovepointerhook = [] { board::movepointer(); };
    afdekkenclickhook = [] { instruments::afdekkenclick(); };
    afdekkervisiblehook = [] { return instruments::covershown(); };
}

void unwirecover() {
    afdekkenclickhook = nullptr;
    afdekkervisiblehook = nullptr;
    instruments::dropcover();
}

} // namespace mainwindow
