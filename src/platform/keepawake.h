// Keeps the display awake while the program runs. The desktop is asked over the session bus
// to hold its screen saver off (org.freedesktop.ScreenSaver); that request belongs to this
// process's bus connection, so it ends with the process even after a crash. Only where no
// such service answers are the X server's screen saver and display power saving switched off,
// and their earlier settings given back at release. Without either, both calls do nothing.
// The desktop is asked on a thread of its own and its answer is taken on the window's thread
// when it comes, so keepawake() returns at once; the X settings are changed only once no
// service has answered.
#pragma once

namespace platform {

void keepawake();
void releasekeepawake();
bool keptawake();
// Whether the desktop has been asked and has not answered yet.
bool keepawakeasking();

// How long the desktop may take to answer a request (ms).
inline int keepawakewait = 3000;

} // namespace platform
