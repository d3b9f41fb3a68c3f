// What the program's windows tell the window manager about themselves, and what the program
// keeps true of them on the X server whatever the window manager does.
//
// A window manager keeps a window that is transient for another (WM_TRANSIENT_FOR) above that
// one, in its layer: above the full-screen board even where a full-screen window that has the
// focus is stacked above everything else, and it counts the pair as one application, so the
// board keeps its full-screen place above the desktop's panels while one of its windows has the
// focus (xfwm4 does not: see beforeshowingover). Every window the program shows over the board
// is therefore transient for the window it belongs to: the window that has the focus, else the
// topmost modal window, else the board.
#pragma once

class QWidget;

namespace platform {

// The window the program's other windows belong to when no other has the focus: the board.
// Cleared by passing nullptr (a window that goes is forgotten by itself). From the first call
// on, the program also keeps the full-screen board above the desktop's panels (see below).
void setmainwindow(QWidget* window);
QWidget* mainwindow();

// The window that `window` belongs to now: the active window of the program, else the topmost
// modal window, else the main window; never `window` itself, and only a window that shows.
// nullptr when there is none (the start before the board).
QWidget* ownerwindow(const QWidget* window);

// Makes `window` (a top level) transient for `owner` (nullptr: for none). Takes effect at the
// window's next showing, where the toolkit writes the hint: call it before show().
void belongto(QWidget* window, QWidget* owner);

// Some window managers (xfwm4) put a full-screen window back into the layer it had before it
// went full screen whenever another window takes the focus, its own transient windows included:
// the desktop's panels then draw over the board while a tool window is open. Such a window
// manager is known by what it does: one of the program's windows is active and the full-screen
// board is found below a dock in its stacking order (_NET_CLIENT_LIST_STACKING). The board then
// asks, once for that activation, to be kept above (_NET_WM_STATE_ABOVE, a layer such a window
// manager keeps above its docks, and one it leaves as it is when the focus goes elsewhere) and to
// be raised with its transient windows; the modal window keeps the focus. From then on the board
// asks for that state right before each window is shown over it, while it still has the focus,
// so that the panels never come over it; when a window of another program becomes active, the
// board gives the state back and goes below that window as before. A window manager that keeps
// the board above its docks is never asked anything.
//
// A full-screen window of the program covers the panels itself: while it is shown or active the
// board holds no such state, as xfwm4 stacks a window in that layer above its own full-screen
// windows, transient ones included.
//
// Called right before `shown` (nullptr: a window not named) is shown over `owner` and takes the
// focus from it.
void beforeshowingover(QWidget* owner, const QWidget* shown = nullptr);

// Brings a shown top-level window to the front whatever hid it: minimised by the program or by
// the window manager, the desktop shown ("show desktop"), another window over it, another
// workspace. The window is mapped (the window manager restores an iconic window that asks for
// its map) and its activation asked as a pager asks it (_NET_ACTIVE_WINDOW, source 2), which
// window managers grant without weighing it against the user's last input, switching to the
// window's workspace and leaving the desktop's showing. Does nothing without an X11 connection.
void bringforward(QWidget* window);

// Asks, before the window's next showing, that taskbars and pagers leave it out
// (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER). Call it right before show(): a window
// manager drops a window's states when it is hidden.
void keepofftaskbar(QWidget* window);

// From the first call on, a window of the program that the X server shows while the program has
// it hidden is hidden again on the server. A window manager may map a window after the program
// has already hidden it again (a show and a hide within the moment the window manager takes
// for the first): the unmap of a window it had not mapped yet does nothing, and the window would
// stay on the screen, invisible at its opacity or drawn with nothing, taking the pointer there.
void keephiddenwindowshidden();

} // namespace platform
