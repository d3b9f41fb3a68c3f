#include "services/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "process/copylock.h"
#include "process/endsignals.h"
#include "platform/pictures.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/unfinishedfiles.h"

namespace services {

namespace {

// The text of a stop without touching the disk: the loaded table when it is the current
// language's, else the built-in table of the language, English for the user's own table or
// while the language is not settled.
std::string stoptext(int n) {
    if (config.langindex >= 0 && config.langindex <= 9 && langtable.loadedlang == config.langindex + 1) {
        const std::string text = langtext(n);
        if (!text.empty()) return text;
    }
    const int table = config.langindex >= 0 && config.langindex <= 8 ? config.langindex : 1;
    std::string text = builtintext(table, n);
    return text.empty() ? builtintext(1, n) : text;
}

// The thread that set up the program's statics: the one the windows live on.
const std::thread::id windowthread = std::this_thread::get_id();

void onlyonwindowthread(int textnumber) {
    if (std::this_thread::get_id() != windowthread) throw stopawayfromwindow(textnumber);
}

} // namespace

void endprogram(int code) {
    if (endprogramhook) {
        endprogramhook(code);
        std::fputs("Vimrano: the replaced end of the program returned.\n", stderr);
    }
    // Last, once all of the run is written and closed: the one-copy lock goes with its file (only
    // while it is still this copy's), as the keyboard program's does. A start that waits for this
    // copy takes the lock of a new file the moment it is gone.
    process::dropcopylock();
    // Output a worker was writing when the end came is dropped (its target stays as it was),
    // and the worker names nothing more before the process is gone.
    removeunfinished(true);
    std::fflush(nullptr);
    // The pictures' memory goes from here, not from whichever thread ends last.
    platform::droplargeimages();
    std::_Exit(code);
}

void fatalstop(int textnumber) {
    onlyonwindowthread(textnumber);
    if (!fatalstopunderway) {
        fatalstopunderway = true;
        process::markcopyending();
        process::endbegins();
        showmessage(0, stoptext(textnumber));
    }
    fatalend();
}

void fatalend() {
    // The board of the lesson is worth more than the order of the end: it is written before the
    // clean-up takes the board's memory, wherever the disk still takes it.
    if (!lifecycle.stopkeeping && !lifecycle.cleanupunderway) {
        lifecycle.stopkeeping = true;
        if (lifecycle.cleanuphooks.keepbeforestop) lifecycle.cleanuphooks.keepbeforestop();
    }
    restoresystem();
    endprogram(1);
}

void diskfailure() {
    onlyonwindowthread(textdiskfailure);
    if (diskfailurehandler) {
        diskfailurehandler();
        endprogram(1);
    }
    // The data folder has gone (a stick pulled): the teacher is asked to put it back, and the
    // answer is the stop's message; where it came back, the end keeps the board there.
    if (datafoldergone()) {
        awaitdatafolder();
        if (!fatalstopunderway) {
            fatalstopunderway = true;
            process::markcopyending();
            process::endbegins();
        }
        fatalend();
    }
    fatalstop(textdiskfailure);
}

void memoryfailure() {
    onlyonwindowthread(textmemoryfailure);
    if (memoryfailurehandler) {
        memoryfailurehandler();
        endprogram(1);
    }
    fatalstop(textmemoryfailure);
}

} // namespace services
