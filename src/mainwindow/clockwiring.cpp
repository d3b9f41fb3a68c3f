#include "mainwindow/clockwiring.h"

#include <QObject>

#include "ebookclock/analogclock.h"
#include "ebookclock/midimodule.h"
#include "mainwindow/clock.h"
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

} // namespace mainwindow
