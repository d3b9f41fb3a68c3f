// What both programs ask of the X server for their windows beyond what the toolkit does: the
// toolkit's queued requests sent at once, and the states that keep a window out of the taskbar
// and the pager. Without an X11 connection (another platform, no application) each does nothing.
#pragma once

class QWindow;

namespace display {

// Sends what the toolkit queued for the X server now. The toolkit flushes its connection only
// when its event loop next handles an X event: a change made from a timer (a step of a fade) can
// wait there for seconds, and a compositor draws the window as it was all that time.
void flushwindowsystem();

// Adds the skip-taskbar and skip-pager states to those the window holds, keeping the others; the
// toolkit adds its own as it maps the window. Called right before a show: a window manager drops
// a window's states when it is hidden, so a window not shown yet is given these two without
// asking the server what it holds. The window must have its native window.
void keepofftaskbar(QWindow* window);

// Asks now for the names keepofftaskbar uses, so that its first call takes their answers
// instead of waiting for them.
void askwindowstates();

} // namespace display
