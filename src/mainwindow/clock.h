// The caption bar's title and clock, and the school bell: a countdown to the next bell time
// of the timetable, and a short chime played through the MIDI output when a bell time comes.
#pragma once
#include <functional>
#include <string>

namespace platform {
class Timer;
}

namespace mainwindow {

class toolframe;

void titlelabel(toolframe* panel);
// The clock caption for a time of day: "hh:mm", and " hh:mm" to the next bell when the
// timetable has one; rings the bell when a bell time is the current minute.
std::string clockcaption(const std::string& bellplan, int hour, int minute);
void showclock(toolframe* panel);

// The chime: items "step,note|" for 100 steps of 50 ms.
std::string chimetext();

// MIDI output of the bell; until a MIDI output exists the notes go nowhere.
struct bellmidi {
    std::function<void()> open;
    std::function<void(int channel, int program, const std::string& name, int occurrence)> instrument;
    std::function<void(int channel, int note, int velocity)> noteon;
    std::function<void()> close;
};
inline bellmidi midi;

// One tick of the bell timer: two silent steps, the 100 steps of the chime, 50 quiet steps,
// then idle again (stopped, interval 1 ms, Tag empty).
void belltick(platform::Timer* bel);
// Where the bell's chime is.
struct chimestate {
    int belltickcount = 0;
    bool bellquiet = false;
};
inline chimestate chime;

} // namespace mainwindow
