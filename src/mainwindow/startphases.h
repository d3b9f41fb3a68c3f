// The start of the program in named phases, run in this order by the main window's start-up:
// the screen, the folders and the language, the settings, the panel's pictures, the window
// over the screen, the board, the panel, the last board, the greetings, the keyboard program
// and the finish. The test fixture of the main window runs the panel's and the board's phases
// the same way.
#pragma once

#include <memory>
#include <string>
#include <optional>

class QLocalServer;
class QObject;

namespace boardfiles {
class earlyimage;
}

namespace mainwindow {

class geoform;

// How long (ms) the start works before its busy indicator shows: a board that comes sooner is
// the answer itself.
inline constexpr int startbusydelay = 1000;

class startphases {
public:
    explicit startphases(geoform& form);
    // Clears what the start-up connected: the message window, the busy indicator, the
    // expressions' keep-responsive call and the clean-up steps; stops listening for later copies.
    ~startphases();
    startphases(const startphases&) = delete;
    startphases& operator=(const startphases&) = delete;

    // False when another copy runs: it was asked to come forward, and this one is to end. A copy
    // that is ending is waited for first; one that does not end (or answer) in time ends this
    // start with exit status 1 and a line on the error channel. Otherwise this copy holds the
    // one-copy lock and later copies find it from now on, also while it asks for the language.
    bool firstcopy();
    // The screen's measures, the display kept awake, the board unit of the icon store, the
    // message window and the busy indicator (showing), the housekeeping timer running.
    void screen();
    // The data folder and the language (false when no language was chosen), the data folder's
    // lock, its subfolders, the bell times, the colour form; a screen too small or of another
    // colour depth stops the program with its message.
    bool foldersandlanguage();
    // The settings read (the abnormal-end count raised at once), the trigonometric tables, the
    // paper list, the pen colour; from here the start-up is under way.
    void settings();
    // Captions and pictures of the panel; the pen's first shape and width.
    void panelpictures();
    // The window covers the screen with its window procedures installed.
    void coverscreen();
    // The dot-raster tile, the papers, the pointer button, the paper on the visible board at
    // the board measures (all the first frame shows), the compasses and the selection box
    // hidden. The board's ink layer and undo base follow with boardlayers().
    void makeboard();
    // The board's ink layer (white) and its undo base, and the visible board's own pixels;
    // each once only.
    void boardlayers();
    // The panel at its stored place inside the screen, the links menu, the font list, random
    // numbers from the clock and the pen as the current tool.
    void readypanel();
    // Old boards converted, then the last board comes back with its paper (its layers are made
    // first when there is one); the start-up is over. An end signal during the conversion leaves
    // the rest of this phase undone: the start ends right after it.
    void lastboard();
    // The about window, the start messages (repeated abnormal ends, a newer version, running
    // from a removable drive).
    void greetings();
    // The keyboard program started and configured hidden, so that its first showing is at once;
    // the board does not wait for it (a keyboard button pressed meanwhile waits instead).
    void keyboard();
    // Recent colours, the board's font, and the panel laid out (its collapse timer shows it a
    // moment later).
    void finish();
    // Arranges what settle() does for once the board's first frame is painted (or a moment later
    // at the latest), one step per turn of the event loop; a press, touch or key that comes
    // earlier runs what the board needs first, so nothing the teacher does meets a board that is
    // not whole, and the rest once it has been let go (or a few seconds on while it is held).
    void settlesoon();
    // What the first frame does not need: the board's ink layer, its undo base and the baseline of
    // what the disk holds at once, as far as not done yet; the keyboard program (none once an end
    // signal came) and the display kept awake from the event loop, once the input at hand has been
    // let go. Each once.
    void settle();
    // A start cut short from outside before the board shows: the abnormal-end count goes back
    // to what the start found, as nothing ended abnormally, and the settings file is written
    // with it (nothing when the start had not raised it yet).
    void abandon();
    // The boards server in use ("site" and "aspapp"): the user's own choice, else the one the
    // school-wide "boards" file names, else the built-in one.
    void schoolserverdefaults();

private:
    geoform& form;
    QLocalServer* instances = nullptr;
    bool fromstick = false; // the data lives on the removable drive the program runs from
    bool owndata = false;   // the data lives beside the program, which reads no machine-wide files
    bool readonlydata = false; // the data folder may only be read: nothing is kept
    std::string setasidenotice; // the message of a last board set aside, shown once the board shows
    bool inkmade = false;
    std::unique_ptr<boardfiles::earlyimage> lastpicture; // the last board's picture, its reading begun
    // The paper kind of the blank board built and shown by the start.
    int blankkind = -1;
    bool undomade = false;
    int settled = 0;          // the steps of settle() done
    bool steppending = false; // the next step is arranged for the event loop
    bool held = false;          // a press, touch or key is held: the last step waits for its release
    bool waitforrelease = true; // false once a held input has held the last step up long enough
    bool heldbound = false;     // the bound of that wait is arranged
    std::optional<int> abendfound; // the abnormal-end count as the start found it, once raised
    std::unique_ptr<QObject> watch; // runs settle() after the first painting or at the first input
    void inklayer();
    void undobase();
    // The next step of settle(); false once none is left.
    bool settlenext();
    // The steps begun, unless they are under way or done.
    void settlesteps();
    // One step, the next one arranged for the event loop; the last one not while an input is held.
    void settlestep();
    // The steps that are left, once begun, arranged for the event loop.
    void settlerest();
    void choosefolders();
    bool settlelanguage();
    void readsettings();
    void buildboard();
    void buildfontlist();
};

} // namespace mainwindow
