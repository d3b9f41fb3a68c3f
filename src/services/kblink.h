// The link to the on-screen keyboard program: whether it runs, its size step, its three
// commands, and the configuration string that shows and styles it (starting it when needed).
// Every call opens its own connection to the keyboard program's socket and closes it again.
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

// True when the keyboard program's socket accepts a connection.
bool kbalive();
// The keyboard program's size step, 0 when it cannot be read; running (when given) tells whether
// a keyboard program took the connection, answering in time or not.
int kbsize(bool* running = nullptr);
// Sends "hide" (kbhide), "exit" (kbexit) or "toggle" (kbtoggle); a keyboard program that is not
// running is not started and the command is lost silently. The exit is taken when its answer
// comes in time: the process serving the link is then kept in kbprocesses.tookexit.
void kbsend(int command);
// Configures the keyboard program and shows or hides it; an absent argument leaves its item
// out. When it is not running it is started from the program folder and, once its socket
// answers (waited for within kbstartwait), configured with its size step from the settings too.
// One that opens its socket later gets it then, as kbshowsoon gives it.
void kbshow(const std::optional<std::string>& font, const std::optional<int>& charset, const std::optional<int>& kind,
            const std::optional<bool>& visible);
// The same configuration without waiting for the keyboard program: a running one gets it at
// once and answers later; one that is not running is started and gets it (with its size step)
// when its socket opens, tried every kbretrystep ms, as long as its process runs (and within
// kbstartwait in any case) and the program's end has not begun. A program that cannot be started
// is reported at once. The connection is kept until the answer comes, however long that takes
// (the keyboard program drops the requests of a peer that has gone). A keyboard program that
// closes the connection unanswered is ending: the configuration goes to one of this run's own,
// started when none serves the link. Until then every other call of the link first finishes it,
// waiting as kbshow does (what is left of kbstartwait for the socket, at most kbanswerwait for
// the answer), so a command never overtakes it; one started that is still not on its link after
// that is left waiting, and a configuration meanwhile joins it: no second keyboard program is
// started.
void kbshowsoon(const std::optional<std::string>& font, const std::optional<int>& charset,
                const std::optional<int>& kind, const std::optional<bool>& visible);

// The configuration kbshowsoon left under way (none when empty or finished).
class kbstarter;
struct kbpendingstate {
    std::shared_ptr<kbstarter> starter;
};
inline kbpendingstate kbpending;
// True while a configuration of kbshowsoon waits for the socket or for its answer.
bool kbunderway();

// The configuration string: the fixed items, then each given one, then the size step when
// withsize is set. Text values never carry a ";", ":" or '"' of their own.
std::string kbconfig(const std::optional<std::string>& font, const std::optional<int>& charset,
                     const std::optional<int>& kind, const std::optional<bool>& visible, bool withsize);

} // namespace services
