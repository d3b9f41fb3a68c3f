// The desktop's buses, looked at before the toolkit first uses them. The toolkit connects to the
// session bus on the window's thread and its accessibility support then asks that bus and the
// accessibility service on it (whether the service is there, its two status reads, the
// accessibility bus's address), connects to the accessibility bus and, accessibility being on,
// asks the registry there, as soon as the first window shows: each with a long bound or none.
// A bus or service that takes the question and never answers (a hung bus daemon, a stopped
// service, a stale address, another service listening where the bus should be) would keep the board from showing, and the keyboard
// program from ever serving its link while it holds its lock. At the start all of it is asked
// the way the toolkit will ask it, by the system's own bus library in a child process that is
// ended at the bound; what has not answered by then is left out of this run: the program and
// every program it starts go without it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace process {

// The address the toolkit connects to: `address` as DBUS_SESSION_BUS_ADDRESS holds it; without
// one, the socket "bus" in the runtime folder when there is one (the user's own, not a link).
// Empty when there is neither: the bus library then autolaunches (see lookatbuses).
std::string sessionbusaddress(const char* address, const char* runtime);

// Whether the toolkit may end up on X with QT_QPA_PLATFORM as `platform` (null when unset): its
// default, or a list (entries separated by ';', each a name and maybe ':' and arguments) that
// names xcb anywhere, since the toolkit falls back from one entry to the next.
bool mayendonx(const char* platform);

enum class busanswer {
    answers, // took the connection, greeted back and answered what was asked
    fails,   // absent, refused or hung up: the toolkit finds that out at once itself
    silent,  // had not answered all of it within the bound, or the look ended without its verdict
    endless, // an address the bus library could follow without end, running dbus-launch again and
             // again: the bus registered for the display names autolaunch before any entry that
             // answered, or an accessibility bus's address names it anywhere; left out as silent
    starts,  // an address whose autolaunch would start a bus of its own
    unasked, // none asked: no address, or no child process could be made
};

// Where the toolkit will look for its buses.
struct busplaces {
    std::string session;       // the session bus (sessionbusaddress, else "autolaunch:"); empty: none to ask
    std::string accessibility; // AT_SPI_BUS_ADDRESS when set: the toolkit then asks nothing else about it
    bool rootwindow = false;   // the toolkit runs on X, where the root window may name the accessibility bus
    bool alwayson = false;     // accessibility is on whatever the service says: its status is not read
    // The root window's AT_SPI_BUS, already read on the display (its bytes; empty: none there):
    // the look then asks the X server nothing. Unset: the look reads it itself.
    std::optional<std::string> rootread;
};

// What the look found.
struct buslook {
    // The session bus up to the toolkit's first call to it.
    busanswer session = busanswer::unasked;
    // The accessibility service's answers, the accessibility bus up to its Hello and the
    // registry's first answers there when accessibility is on; `answers`
    // also where there is nothing to join (no service, or it is not enabled).
    busanswer accessibility = busanswer::unasked;
    // The session bus an autolaunch entry led to, when it answered: the entry of the address
    // registered for the X display that answered, alone (or the runtime folder's bus), which the
    // toolkit would reach the same way.
    std::string reached;
};

// Asks, in a child process and within `bound` and the moment it takes to end the child, what
// the toolkit will ask, in its order: the session bus (each entry the address lists in turn; an
// autolaunch entry as the bus library's autolaunch would take it, dbus-launch's way: the runtime
// folder's bus, else the bus registered for the display, found without starting one; the whole
// greeting and Hello); unless the accessibility bus is named, whether the accessibility service
// has an owner, its owner, its status and, when enabled, the accessibility bus's address; the
// accessibility bus the environment, the root window or the service names, up to its Hello, and
// with the service's word that accessibility is on, the registry's first answers there. Where
// autolaunch would start a bus, the toolkit would find no service on it: only the root window's
// bus is asked then. The child runs in a process group of its own, ended as a whole, also when
// the process dies first, so a program the bus library ran for an address ends with it. The
// bound counts from the last answer the child got (or from the look's start): a look ends when
// the buses have kept silent for it, not when a crowded machine has merely kept them slow. A look
// that meets its bound before both verdicts (and before an end signal) is taken once more, from
// the start, with busboundagain times the bound and the crowding, giving way to an end signal:
// a healthy bus on a busy machine, or a service the system starts at its first question, answers
// the second time.
// What the child has not reported whole by the bound of its last look or by its end is silent. No address is asked that
// could lead the bus library back to dbus-launch: an accessibility bus's address with an
// autolaunch entry, or the registered bus's entries from its first autolaunch entry on. No other
// thread of the process may be inside the bus library meanwhile (at the start there is none).
buslook lookatbuses(const busplaces& places, std::chrono::milliseconds bound);

// The session bus alone at `address`, as lookatbuses asks it.
busanswer askbus(const std::string& address, std::chrono::milliseconds bound);

// The look's child tells its verdicts through a pipe as it has them: the session bus's with the
// address an autolaunch entry reached (a verdict, the address's length in four bytes, most
// significant first, then the address's bytes as they are), then the accessibility verdict.
// Before each verdict it tells every answer it got on the way, one answermark each, so that the
// look goes on while the buses answer: on a crowded machine a healthy bus answers slowly but
// answers, a silent one does not. Whatever bytes the address holds, the report is read whole.
std::string sessionreport(busanswer session, std::string_view reached);
std::string a11yreport(busanswer accessibility);
inline constexpr char answermark = '.';

// An address longer than any the child can reach (a runtime folder's path escaped, a property
// of 4096 bytes) is not a report of the look's.
inline constexpr std::size_t longestreported = std::size_t{1} << 16;

// What a report read so far holds: the verdicts heard whole, in order (the rest of `look` as it
// was made), or that it is no report of the look's (a verdict it does not know, too long an
// address, anything after the second verdict), from which no verdict is taken.
struct heardreport {
    buslook look;
    int verdicts = 0;
    bool unreadable = false;
};
heardreport readreport(std::string_view report);

// The session bus's address that dbus-launch gives the bus library for the property `value` of
// the bus registered for the display: up to its first zero byte.
std::string registeredaddress(std::string_view value);

// The accessibility bus's address the toolkit takes from the root window's AT_SPI_BUS `value`:
// its bytes as Latin-1 characters, up to the first zero, handed to the bus library as UTF-8.
std::string rootbusaddress(std::string_view value);

// How long the buses may take to answer all of it before they are asked again, and how many times
// that the second look may take, on a machine that runs no more than it has processors for,
// before they count as silent. A hung bus costs such a start 4 s.
inline constexpr std::chrono::milliseconds busbound{1000};
inline constexpr int busboundagain = 3;

// How many times the processors are asked for at the moment (the load average over a minute per
// processor, 1 to mostcrowding): the second look's bound grows with it, since each answer of a
// bus waits its turn among them. A healthy session bus took up to 1.7 s for its part, and the
// sanitizer build's look as a whole over 4 s, on eight cores with some forty processes running.
inline constexpr int mostcrowding = 5;
int crowding();

// The longest a look waits on buses that keep silent, asked again on the most crowded machine,
// before the child is ended.
inline constexpr std::chrono::milliseconds longestlook = busbound * (1 + busboundagain * mostcrowding);

// A session bus of this run's own, where the bus library's autolaunch would start one that stays
// with the display after the program: the bus daemon started here, in a session of its own (a
// Ctrl-C at the terminal reaches the program alone, whose orderly end still has its bus), its
// messages kept out of the terminal, and ended by the kernel when the thread that started it
// ends, so with the program however it ends. For the start's main thread, before any other
// thread exists. Its address once it has told it, within `bound`; empty when it did not (it is
// then ended), or could not be started.
std::string ownsessionbus(std::chrono::milliseconds bound);

// The address that leaves a silent bus aside: the toolkit's connection fails at once. As the
// accessibility bus's address it also keeps the toolkit from asking the service or the root
// window, while the session bus stays in use.
inline constexpr const char* busputaside = "disabled:";

// At the start, before the toolkit's first look at its buses and before any other thread
// exists: a session bus that does not answer in time is put aside for this run, and so is an
// accessibility service or bus that does not, and either where its address could lead the bus
// library to run dbus-launch without end; said once on the error channel under the name
// `program`. A session bus that autolaunch reached and that answers becomes this run's address;
// where autolaunch would start one, the run's own bus (ownsessionbus) does, and without it the
// run goes without a session bus, said as well.
// Whether anything was left out.
// The root window's AT_SPI_BUS as the display's look read it just before, on the display DISPLAY
// names, is taken as it is, without a connection of its own (once: a later call reads it anew).
bool leaveoutsilentbuses(const char* program, std::chrono::milliseconds bound = busbound);

// What the display's look read of the root window's AT_SPI_BUS on the display DISPLAY names, for
// the next leaveoutsilentbuses.
void rootbusread(std::optional<std::string> value);

} // namespace process
