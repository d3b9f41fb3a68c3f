// What the program's windows tell the window manager about themselves, and what the program
// keeps true of them on the X server whatever the window manager does.
//
// A window manager keeps a window that is transient for another (WM_TRANSIENT_FOR) above that
// one, in its layer: above the full-screen board even where a full-screen window that has the
// focus is stacked above everything else, and it counts the pair as one application, so the
// board keeps its full-screen place above the desktop's panels while one of its windows has the
// focus. Every window the program shows over the board is therefore transient for the window it
// belongs to: the window that has the focus, else the topmost modal window, else the board.
#pragma once

class QWidget;

namespace platform {

// The window the program's other windows belong to when no other has the focus: the board.
// Cleared by passing nullptr (a window that goes is forgotten by itself).
void setmainwindow(QWidget* window);
QWidget* mainwindow();

// The window that `window` belongs to now: the active window of the program, else the topmost
// modal window, else the main window; never `window` itself, and only a window that shows.
// nullptr when there is none (the start before the board).
QWidget* ownerwindow(const QWidget* window);

// Makes `window` (a top level) transient for `owner` (nullptr: for none). Takes effect at the
// window's next showing, where the toolkit writes the hint: call it before show().
void belongto(QWidget* window, QWidget* owner);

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
