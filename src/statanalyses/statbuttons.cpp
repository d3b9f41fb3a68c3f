#include "statanalyses/statbuttons.h"

#include "controls/buttons.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/windowhelpers.h"
#include "statwindow/statform.h"

namespace statanalyses {

namespace {

// Buttons 36 and 37: flips one column mode, ends the other, repaints both toggles and gives
// the focus back to the last field. The first use of each in a run shows its hint.
void columnmode(statwindow::statform& form, bool insert) {
    bool& warned = insert ? form.insertwarned : form.deletewarned;
    if (!warned) {
        warned = true;
        services::showmessage(0, services::langtext(insert ? 325 : 326));
    }
    if (insert) {
        form.insertcolmode = !form.insertcolmode;
        form.deletecolmode = false;
    } else {
        form.deletecolmode = !form.deletecolmode;
        form.insertcolmode = false;
    }
    controls::paintbutton(form.knop[37], nullptr, form.deletecolmode, true, false, true);
    controls::paintbutton(form.knop[36], nullptr, form.insertcolmode, true, false, true);
    services::safefocus(form.lastbox);
}

} // namespace

void statbuttons(statwindow::statform& form, int index) {
    if (static_cast<unsigned>(index) > 53u) return;
    switch (index) {
    case 0: classifydata(form); break;
    case 21:
    case 22:
    case 23: twosampletest(form, index); break;
    case 24: signtest(form); break;
    case 25:
    case 34: form.showpanel(1); break;
    case 26:
    case 33: form.showpanel(0); break;
    case 27: wilcoxontest(form); break;
    case 30:
    case 31: form.showpanel(2); break;
    case 36: columnmode(form, true); break;
    case 37: columnmode(form, false); break;
    case 38: loaddatafile(form); break;
    case 39: savedatafile(form); break;
    case 40: deletedatafile(form); break;
    case 41:
    case 42:
    case 43: copychart(form); break;
    case 44: association(form); break;
    case 45: form.fivenumberchart(statwindow::fivenumbers{}); break;
    case 47:
    case 48:
        form.setdecimalcomma(index == 48);
        form.setsepbuttons();
        break;
    case 49:
    case 50: form.loadexample(index - 49); break;
    case 51: randomsample(form); break;
    case 52: confidenceintervals(form, -1); break;
    case 53: confidenceintervals(form, 1); break;
    default: break; // 1..20 and 46 are the analyses; 28, 29, 32 and 35 have no action here
    }
}

} // namespace statanalyses
