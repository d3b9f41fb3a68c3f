// The input filter of the system: window kinds and the filters in front of them. Pen and touch contacts arrive as
// left-button mouse input; right, middle and extra buttons (and the menu a right click asks
// for) and double clicks never reach a handler; a wheel turn arrives as a marker mouse move
// at x = -32768, y = -1 (towards the user) or +1 (away); two-finger touches on the instrument
// picture are recorded. A press being handled can be followed to its end (presswatch).
#pragma once
#include <QObject>
#include <QPointF>
#include <QPointer>

class QWidget;
class QWindow;

namespace platform {

enum hookkind : int {
    kindscroll = 1,  // scrollable pictures, scroll-bar pictures
    kindcontrol = 2, // controls of dressed windows
    kindboard = 3,   // the board picture
    kindmenu = 4,    // menus opened from a form
    kindform = 5,    // a dressed window and the main window
    kindtextbox = 6, // a multi-line text box with its own scroll bars
    kindtouch = 7,   // the instrument picture
};

// Marker coordinate of wheel steps and of the text box's repaint notice.
inline constexpr int markermove = -32768;

enum hookop : int { hookinstall = 0, hookquery = 1, hookrestore = 2 };

// op 0 installs the filter of `kind` (1..7) unless the window is registered already;
// op 1 returns the kind the window is registered with (0 when none); op 2 removes it and
// returns its kind. A null window restores every registered window.
int hookwindow(QWidget* window, int op, int kind = 0);
// Registers a dressed window as kind 5 and each of its controls not yet registered as kind 2.
void hookform(QWidget* form);
int hookedcount();

// The window whose last touch report had exactly two contacts, and the second contact.
// True when `window` is that window, with the contact in its pixels.
bool secondtouch(QWidget* window, int& x, int& y);

// The left-button press that `control` is handling, followed to its end in whatever form that
// comes: its release anywhere, the end or the cancel of the touch that makes it (a finger
// lifted over a window that a modal window blocks ends as a cancel and no release ever comes),
// or a modal window coming up over the control's window (from then on nothing of the press
// reaches it). A child of the control; it watches the application's events as long as it
// lives, one type check each.
class presswatch : public QObject {
public:
    explicit presswatch(QWidget* control);
    ~presswatch() override;
    bool pressover() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inheldwindow(QObject* watched) const;
    QPointer<QWidget> window;
    QPointer<QWindow> handle;
    bool ended = false;
};

// A watch of the press that `control` is handling, made in that press's handler; none when
// the left button is not down (the caller acts on its own, not for a press).
presswatch* watchpress(QWidget* control);

} // namespace platform
