#include "services/lifecycle.h"

#include <cstdio>

#include <QCoreApplication>

#include "process/copylock.h"
#include "process/endsignals.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/hooks.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/unfinishedfiles.h"
#include "services/windowhelpers.h"

namespace services {

bool showmessage(int kind, const std::string& text, const std::string& qrtext) {
    if (messages.showmessagehook) return messages.showmessagehook(kind, text, qrtext);
    std::fprintf(stderr, "Vimrano: %s\n", text.c_str());
    return false;
}

void showbusy(bool show) {
    if (messages.showbusyhook) messages.showbusyhook(show);
}

void singleinstance() {
    // A data folder that may only be read takes no lock: no copy can change it.
    if (datafolderreadonly()) return;
    const int err = openfile(folders.datafolder + "/" + lockfilename, lockfilenumber, 3);
    if (err == 0) return;
    if (err != errlocked) diskfailure();
    // Another copy works on this data folder, here or on another computer.
    std::string text = langtext(textmultiuser);
    if (text.empty()) text = builtintext(1, textmultiuser);
    showmessage(0, text);
    restoresystem();
    endprogram(1);
}

void restoresystem() {
    if (lifecycle.cleanupunderway) {
        // Entered again, from inside the clean-up or after it: the program ends now, and a
        // keyboard program it started does not outlive it.
        kbendstarted();
        endprogram(1);
    }
    lifecycle.cleanupunderway = true;
    // A worker's unfinished output goes first: nothing of the clean-up waits for the worker.
    removeunfinished(false);
    process::markcopyending();
    process::endbegins();
    kbendbegins();
    // Without a display the server's settings, the task bar and the pointer have gone with it.
    const bool display = !lifecycle.displaygone;
    const cleanupsteps& steps = lifecycle.cleanuphooks;
    if (display && steps.releasekeepawake) steps.releasekeepawake();
    hookwindow(nullptr, 0, 0);
    if (steps.freedcpool) steps.freedcpool();
    if (steps.clearundo) steps.clearundo();
    if (display) {
        if (steps.showtaskbar)
            steps.showtaskbar(true);
        else
            showtaskbar(true);
        if (steps.setcursorshown)
            steps.setcursorshown(true);
        else
            setcursorshown(true);
    }
    kbsend(kbexit);
    // A keyboard program this run started that did not take the exit (still starting, stopped,
    // hung) is ended through its process.
    kbendstarted();
    closefiles(0);
    if (display && QCoreApplication::instance()) QCoreApplication::processEvents();
}

} // namespace services
