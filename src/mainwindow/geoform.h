// The main window: full screen, borderless, showing the board with the control panel
// floating over it. Its start-up runs the whole start of the program; its housekeeping
// timer Klok carries the deferred commands "quit" and "focus" and the shut-down.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <QPoint>
#include <QRect>

#include <QWidget>

#include "board/tools.h"
#include "board/wiper.h"
#include "mainwindow/boardinput.h"
#include "mainwindow/capture.h"
#include "mainwindow/colorwiring.h"
#include "mainwindow/compasseswiring.h"
#include "mainwindow/coverwiring.h"
#include "mainwindow/fontwiring.h"
#include "mainwindow/instrumentwiring.h"
#include "mainwindow/panelcontroller.h"
#include "mainwindow/pointerwiring.h"
#include "mainwindow/ports.h"
#include "mainwindow/scrollwiring.h"
#include "mainwindow/selectionwiring.h"
#include "mainwindow/currentboard.h"
#include "mainwindow/startphases.h"
#include "mainwindow/wiperwiring.h"
#include "platform/form.h"
#include "platform/widgets.h"

namespace mainwindow {

// The visible board: shows board::papier as it stands, repainting only what changed, with
// what lies over it (the vertex markers of a figure under construction, the rubber-band
// preview of a line or shape). Only the left button reaches its handlers.
class boardview : public QWidget {
public:
    explicit boardview(QWidget* parent);
    platform::mousehandler mousedown, mousemove, mouseup;
    // While a button is held on the board the pointer stays inside this rectangle (screen
    // pixels, right and bottom edges excluded).
    bool confined = false;
    QRect confinement;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // The board shows no mark of the focus: taking or losing it repaints nothing (the whole
    // board sent again, over a display reached through the network).
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

class geoform : public platform::Form {
public:
    geoform();
    ~geoform() override;

    boardview* papier;
    platform::Timer* Klok;
    platform::Timer* bel;

    // Runs the start-up and shows the board over the screen; false when the program is to end
    // (the stops have shown their message and cleaned up). An end signal that came meanwhile
    // ends the start before the board shows, as sessionend does then.
    bool startup();
    void askquit();
    // The end the system asks for from outside (its shut-down, the session's log-out, the
    // terminal gone): the same end as a quit, at once, from whatever event loop runs, a
    // message or a tool window waiting for an answer among them. While the start-up still
    // runs, the start ends as its stops end, its raise of the abnormal-end count taken back.
    void sessionend();
    // The display has gone (the X server ended): the same end as sessionend's as far as it goes
    // without a display - what an end keeps is kept, nothing shows, nothing waits for a press,
    // nothing runs the event processing - then the program ends, with status 0 once all is kept.
    // Also when an end already under way met the lost display in a loop of its own.
    [[noreturn]] void displaylost();
    void kloktick();
    void armklok(const std::string& command);
    void statusarea(bool how);
    // A later start asked for the board: it comes back whatever hid it (the program's own
    // minimise, the window manager's, the desktop shown, another window or workspace).
    void comeforward();
    void forceforegroundwindow(QWidget* w);

    bool minimised = false;
    bool startingup = false;
    bool nosplash = false;
    // Set by the digital book when it was left by minimising the program: the book comes back
    // with the window.
    bool reopenebook = false;

    // The board moved by (dx, dy) = old place - new place: the set square and the compasses
    // keep their place on the screen.
    void keeptoolsplace(int dx, int dy);

    // Ends the program the way every stop does: message (when any), clean-up, end.
    [[noreturn]] void stop(int text);

    // What the disk and memory stops keep of the run after their message, before the clean-up:
    // once the board has shown, the board and the settings, each written wherever the disk still
    // takes it. A write that fails is said on the error channel and stops nothing; one the
    // running writes still hold is not written over.
    void keepatstop();

    // The control panel and its state.
    std::unique_ptr<panelcontroller> controller;

    // The parts over and around the board wired to the window, each made in the constructor
    // after the panel and gone, in the reverse order, before the window's widgets.
    std::unique_ptr<inputwiring> input;           // the board's input
    std::unique_ptr<wiperwiring> wiper;           // the wiper sprite and its shape buttons
    std::unique_ptr<scrollwiring> scrolling;      // the edge scroll buttons
    std::unique_ptr<selectionwiring> selection;   // the selection box
    std::unique_ptr<instrumentwiring> instrument; // the set square
    std::unique_ptr<compasseswiring> compasses;
    std::unique_ptr<coverwiring> cover;      // the cover sheet
    std::unique_ptr<pointerwiring> pointers; // the pencil sprite and the pointers
    std::unique_ptr<capturewiring> capture;  // "copy from desktop"
    std::unique_ptr<fontwiring> fonts;       // the font chooser on the board's font
    std::unique_ptr<colorwiring> colours;    // the colour chooser
    // What the lower modules ask of the window, put in place after every part above and
    // cleared first.
    std::unique_ptr<windowconnection> connection;
    // The phases of the start-up.
    std::unique_ptr<startphases> start;
    // The current board and the settings kept on the disk while the program runs.
    boardkeeper keeper;

    // True once the program is on its way out (a quit request, or the exit path running).
    bool ending() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    // The start-up has shown the board: what ends now ends by the exit path (tests set it).
    bool startupdone = false;

private:
    // An end during the start-up, before the board shows: nothing of this run to keep; the
    // start's raise of the abnormal-end count is taken back, then the clean-up, status 0.
    [[noreturn]] void abandonstart();
    // abandonstart() when an end signal came, also one no loop has read yet.
    void abandonifsignalled();
    void exitpath(bool quit);
    // The exit path's work once it has begun: what the end keeps, the clean-up, the end.
    [[noreturn]] void keepandend(bool quit);
    // The main window's own settings into the store.
    void storewindowsettings();
    bool exiting = false;
    // The end's wait for a running write ran out: that write still holds the board's and the
    // settings' files, and a stop after it does not wait again.
    bool endwaitmissed = false;
    // The exit path wrote the board as it is.
    bool boardwritten = false;
};

} // namespace mainwindow
