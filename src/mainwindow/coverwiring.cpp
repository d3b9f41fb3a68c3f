#include "mainwindow/coverwiring.h"

#include "board/pointers.h"
#include "instruments/cover.h"
#include "mainwindow/geoform.h"
#include "mainwindow/ports.h"

namespace mainwindow {

coverwiring::coverwiring(geoform& owner) : form(owner) { instruments::makecover(form.papier); }

coverwiring::~coverwiring() { instruments::dropcover(); }

void coverwiring::connect(portset& p) {
    p.instruments.coverhidepanelhook = [this] { form.controller->hidetoolframe(false); };
    p.instruments.coverarmpanelhook = [this] { form.controller->armbctimer(); };
    // The sheet has no pointer of its own: it shows the board's, which the move arrow is.
    p.instruments.covermovepointerhook = [] { board::movepointer(); };
}

} // namespace mainwindow
