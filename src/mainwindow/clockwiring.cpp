#include "mainwindow/clockwiring.h"

#include <QObject>

#include "ebookclock/analogclock.h"
#include "ebookclock/bookfiles.h"
#include "ebookclock/ebookviewer.h"
#include "ebookclock/midimodule.h"
#include "mainwindow/clock.h"
#include "mainwindow/geoform.h"
#include "mainwindow/linkform.h"
#include "mainwindow/links.h"
#include "mainwindow/toolframe.h"
#include "mainwindow/panelhooks.h"
#include "services/windowhelpers.h"

namespace mainwindow {

void wireclock(QObject* owner) {
    midi.open = [] { ebookclock::midiopen(); };
    midi.instrument = [](int channel, int program, const std::string& name, int occurrence) {
        std::string chosen = name;
        ebookclock::midiinstrument(channel, program, chosen, occurrence);
    };
    midi.noteon = [](int channel, int note, int velocity) { ebookclock::midinoteon(channel, note, velocity); };
    midi.close = [] { ebookclock::midiclose(); };
    // The clock is made anew at each opening and is gone when it closes.
    clocklabelclickhook = [] {
        ebookclock::analogclock clock;
        services::showmodal(&clock);
    };
    QObject::connect(owner, &QObject::destroyed, [] {
        midi = {};
        clocklabelclickhook = nullptr;
    });
}

void installebook(geoform* main) {
    const controls::toolwindowentry entry = ebookclock::ebookentry();
    toolwindows[entry.formname] = entry.show;
    anybookshook = [] { return ebookclock::anybooks(false); };
    isbookhook = [](const std::string& folder) { return ebookclock::isbook(folder); };
    geoform& form = *main;
    ebookclock::ebookhost = {
        [&form] { form.controller->toolbutclick(4); },
        [&form] {
            form.controller->panel->toolbut[16]->hide();
            form.controller->booksshown = false;
            loadlinks(false);
        },
        [&form] { form.reopenebook = true; },
    };
    // The viewer goes while the toolkit still runs, before the main window's own teardown.
    QObject::connect(main, &QObject::destroyed, [unload = entry.unload, name = entry.formname] {
        ebookclock::ebookhost = {};
        anybookshook = nullptr;
        isbookhook = nullptr;
        toolwindows.erase(name);
        unload();
    });
}

} // namespace mainwindow
