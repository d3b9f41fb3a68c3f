// The single-instance lock on the data folder and the exit clean-up, with the hooks through
// which services reach the parts of the program built above them (the start-up installs them;
// an unset hook does nothing, apart from the message window, which then writes to stderr).
#pragma once
#include <functional>
#include <string>

#include "services/windowport.h"

namespace services {

// The lock file in the data folder, open under a fixed file number for the whole run.
inline constexpr const char* lockfilename = "Vimrano.lck";
inline constexpr int lockfilenumber = 99;
inline constexpr int textmultiuser = 366;

// Takes the lock of the data folder (made when missing) or ends the program: a data folder
// locked by another process shows text 366, runs the clean-up and ends; any other failure
// is a disk failure.
void singleinstance();

// The exit clean-up, in this order: keep-awake released, every subclassed window restored,
// the pooled memory surfaces freed, the undo store cleared, task bar and pointer shown,
// "exit" sent to the keyboard program (from the clean-up's start the keyboard link waits only
// briefly) and one that this run started and that did not take the exit ended through its
// process when it has not ended by then (kbendstarted), every open file closed (the lock among
// them), the pending events handled once. It does not end the program; the caller ends it right after.
// It runs once: entered again (a step that fails fatally, a stop after the exit path's
// clean-up), it ends the program at once, with the keyboard program this run started.
// Once the display has gone (lifecycle.displaygone) the steps that talk to the X server or run
// the event processing (keep-awake, task bar, pointer, the pending events) are left out.
void restoresystem();

bool showmessage(int kind, const std::string& text, const std::string& qrtext = "");

void showbusy(bool show);

// The steps of the clean-up that belong to the program's higher parts, and replacements of
// the task bar and pointer steps (unset: showtaskbar and setcursorshown of this module).
struct cleanupsteps {
    std::function<void()> releasekeepawake; // the display may sleep again
    std::function<void()> freedcpool;       // every pooled memory surface of the board
    std::function<void()> clearundo;        // every undo snapshot of the board
    std::function<void(bool)> showtaskbar;
    std::function<void(bool)> setcursorshown;
    // Not a step of the clean-up itself: what a fatal stop keeps of the run before its clean-up
    // (the board, the settings), written wherever it still can be. It never stops the program
    // and runs once (fatalend).
    std::function<void()> keepbeforestop;
};
struct lifecyclestate {
    // True once the clean-up has started (tests reset it).
    bool cleanupunderway = false;
    // True once a fatal stop has begun to keep what it can (tests reset it).
    bool stopkeeping = false;
    // The system asked for the end (shut-down, log-out, terminal gone): nobody may be there to
    // answer a message, so from then on each message closes itself after endmessagewait ms as
    // its OK (or "No") would.
    bool endasked = false;
    int endmessagewait = 5000;
    // The X server has gone: the end runs inside the toolkit's event processing, where nothing
    // may run that processing again or call the X server through the X library.
    bool displaygone = false;
    cleanupsteps cleanuphooks;
};
inline lifecyclestate lifecycle;

} // namespace services
