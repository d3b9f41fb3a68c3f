// The link to the on-screen keyboard program: whether it runs, its size step, its three
// commands, and the configuration string that shows and styles it (starting it when needed).
// The board holds one wanted state of the keyboard; the teacher's requests change it and return
// at once, and the link brings the keyboard program to it whenever it answers, on a connection
// it keeps open (kblinker). The end's own calls open a connection of their own, briefly.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/heldprogram.h"

namespace services {

enum : int { kbhide = 0, kbexit = 1, kbtoggle = 2 };

inline constexpr const char* kbprogramname = "kolvex";
inline constexpr int textkeyboard = 195, textkbchange = 205, textkbclose = 206, textkbsize = 83, textkbmissing = 204;

struct kbtimingstate {
    // How long a call waits for a freshly started keyboard program to open its socket, tried
    // every kbretrystep ms (afterwards it is still tried while the window goes on, as long as its
    // process runs), and how long an answer may take (ms).
    int kbstartwait = 3000;
    int kbretrystep = 100;
    int kbanswerwait = 2000;
    // Once the program's end has begun (kbendbegins), every connection and every answer gets at
    // most kbendwait ms and no keyboard program is started: nothing of the end waits long on it.
    int kbendwait = 500;
    // How long the end waits, at most, for a keyboard program it sent the end signal (ms). A
    // stopped one does not end within it: the signal ends it once it is let go.
    int kbtermwait = 200;
    bool endbegun = false;
};
inline kbtimingstate kbtiming;

struct kbprocessstate {
    // The keyboard programs this run started, held by their processes, which the end ends.
    std::vector<platform::heldprogram> started;
    // The process serving the link that answered the exit in time (0: none did). A keyboard
    // program this run started with this number took the exit and ends by itself.
    int tookexit = 0;
    // The keyboard program was late at the end: it was not asked to exit, and one this run
    // started is sent the end signal without a wait for the exit.
    bool late = false;
    // The size step a running keyboard program reported last in this run (its size button, or
    // what it was given), 0 when none did: it stands when that program has gone since.
    int reportedsize = 0;
};
inline kbprocessstate kbprocesses;

// The program's end has begun: from now on the short waits of kbendwait hold for every call.
void kbendbegins();

// Ends what this run started of the keyboard program, once the exit went over the link: a
// keyboard program this run started that did not take the exit and has not ended within
// kbendwait is sent the end signal (SIGTERM) and given at most kbtermwait more. None of it
// waits when this run started none, or the ones it started have ended or took the exit (they
// end by themselves). A keyboard program this run did not start is left alone.
void kbendstarted();

// True when a keyboard program holds the link (or its socket accepts a connection).
bool kbalive();
// The keyboard program's size step; running (when given) tells whether a keyboard program took
// the connection, answering in time or not. A live one is asked (within the short wait once the
// end has begun); for one that is late, or one that did not answer, the size step a running one
// reported last in this run, 0 when none did.
int kbsize(bool* running = nullptr);
// "hide" (kbhide) and "toggle" (kbtoggle) change the wanted state and return; a keyboard
// program that is not running is not started for them. "exit" (kbexit), at the end: a live
// keyboard program is asked and waited for briefly, once its outstanding answers came (within
// kblinker::kblatewait of the oldest); a late one is not asked (kbprocesses.late). The exit is
// taken when its answer comes in time: the process serving the link is then kept in
// kbprocesses.tookexit.
void kbsend(int command);
// A configuration: the items given join the wanted state (an absent one leaves its item as it
// was) and the call returns. The keyboard program gets them as soon as it takes them; when none
// is running one is started from the program folder and configured, with its size step, once its
// socket opens (tried every kbretrystep ms for as long as its process runs, within kbstartwait in
// any case). A program that cannot be started is reported at once. No keyboard program is
// started once the program's end has begun.
void kbshow(const std::optional<std::string>& font, const std::optional<int>& charset, const std::optional<int>& kind,
            const std::optional<bool>& visible);
// The same (kept for the start-up's call).
void kbshowsoon(const std::optional<std::string>& font, const std::optional<int>& charset,
                const std::optional<int>& kind, const std::optional<bool>& visible);

// The link and its wanted state (none before the first request; emptied to forget all of it).
class kblinker;
struct kbpendingstate {
    std::shared_ptr<kblinker> linker;
};
inline kbpendingstate kbpending;
// True while something asked is not yet sent or answered, or waits for a keyboard program's socket.
bool kbunderway();
// Lets the window's events run (no user input) until nothing is under way, at most ms; true
// when nothing is. For the tests and the few places that must know the keyboard is there.
bool kbwaitsettled(int ms);

// The configuration string: the fixed items, then each given one, then the size step when
// withsize is set. Text values never carry a ";", ":" or '"' of their own.
std::string kbconfig(const std::optional<std::string>& font, const std::optional<int>& charset,
                     const std::optional<int>& kind, const std::optional<bool>& visible, bool withsize);

} // namespace services
