// Keeps the key window above the window it types into, under a window manager. A window
// manager puts the focused window that covers the whole screen (a full-screen window, or a
// frameless one as large as the screen) in a layer above every stay-on-top window, so the
// stay-on-top hint alone leaves the keyboard hidden behind it. A window that is transient for
// another is kept above it in its layer, so the key window is made transient for the active
// window (_NET_ACTIVE_WINDOW) each time it is shown and each time another window becomes
// active. The key window never takes the focus, so the active window is the one that
// receives the keys. A window manager that restacks the active window's owner over the key
// window (xfwm4 raises the full-screen board with its own windows when the board asks for its
// layer) leaves it below: each change of the stacking that puts the key window under the active
// window raises it once, and a stacking with the key window above asks nothing.
#pragma once
#include <QObject>

class QSocketNotifier;
class QWidget;
typedef struct _XDisplay Display;

namespace keyboard {

class xstacker : public QObject {
public:
    // Opens its own connection to the display ($DISPLAY); ok() tells whether it could.
    explicit xstacker(QWidget& window);
    ~xstacker() override;
    bool ok() const { return display != nullptr; }
    // Makes the key window transient for the active window when it is shown; a minimised key
    // window that is wanted on the screen is brought back.
    void restack();
    // The window the key window was last made transient for (0: none yet).
    unsigned long owner() const { return ownerwindow; }

private:
    QWidget& window;
    Display* display = nullptr;
    QSocketNotifier* notifier = nullptr;
    unsigned long activeatom = 0, stackingatom = 0;
    unsigned long ownerwindow = 0;
    bool restackpending = false;
    void readevents();
    // Takes every event that came, from the socket or the connection's queue: true when the
    // active window or the stacking changed among them.
    bool takeevents();
    void restackonce();
    unsigned long activewindow() const;
    // Whether the key window stands below that window in the window manager's stacking.
    bool stackedbelow(unsigned long other) const;
};

} // namespace keyboard
