// The X display, looked at before the toolkit starts. Without one it can reach, the toolkit
// ends the process by an abort, with a text that blames the installation. So each program asks
// first, the way the toolkit will ask (the X connection library's own reading of DISPLAY, its
// own choice of socket or TCP and its own reading of XAUTHORITY, then the first questions the X
// library asks when it opens a display), in a child process; when the display cannot be had it
// says so in one line and ends with status 1, before anything is written. A server that took
// the connection is waited for as long as the toolkit would wait for it (another client holding
// the server's grab, a slow link): only the connection itself has a bound. An end signal during
// the look ends the start at once, as one between the start's later steps does.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace process {

// Whether the toolkit will connect to X with QT_QPA_PLATFORM as `platform` (null when unset)
// and nothing else to fall back to: unset, or xcb alone (maybe with arguments). A list of
// platforms goes on to the next entry when X fails; other platforms need no display.
bool needsdisplay(const char* platform);

enum class displayanswer {
    reached,   // the server took the connection and the screen named exists
    unset,     // DISPLAY is not set
    empty,     // DISPLAY is set and empty
    unreadable,// not the name of a display (":", ":abc")
    noserver,  // nothing takes the connection there (no server, no such host, a refusal of the socket)
    refused,   // the server turned the connection down (its reason, as the server gave it)
    noscreen,  // the server has no screen of that number
    silent,    // the connection could not be made within the bound (a host that never answers)
    keyfile,   // the key file the library would read is a pipe, socket, terminal or device it would wait on
    ended,     // an end signal came during the look (taken by endwithoutdisplay)
    unknown,   // no verdict: no child could be made, or it died before it said (not the server's doing)
};

struct displaylook {
    displayanswer how = displayanswer::unknown;
    std::string reason; // the server's words when it refused, as they came; what the key file is
    // The root window's AT_SPI_BUS as the look read it on the way (empty: none there); nothing
    // when it was not read.
    std::optional<std::string> rootbus;
};

// Asks, in a child process, for a connection to the X display `display` (null: DISPLAY not set)
// as the toolkit will, and the X library's first questions on it; the connection is closed again
// at once. The connection must be made within `bound`; once the server took it, the look waits
// for its answers as long as they take. An end signal, also one that came before, ends the look.
displaylook lookatdisplay(const char* display, std::chrono::milliseconds bound);

// The look's report as its child sends it: the root window's accessibility bus it read, then the
// verdict with the words that go with it (the server's reason for a refusal, what the key file
// is), each framed by its length.
std::string displayrootbus(std::string_view value);
std::string displayverdict(displayanswer answer, std::string_view words);
// Whether the report read so far is all the look waits for: its verdict whole (or bytes that are
// no report at all). A verdict cut short is not.
bool displayreportwhole(std::string_view report);
// What a report says; unknown for one without a whole verdict (a child that died during it).
displaylook readdisplayreport(std::string_view report);

// Bytes of a value as they can be shown in one line of text: printable ASCII as it is, a
// backslash or a double quote after a backslash, any other byte as \xNN; at most `most` bytes
// of it, then "..." and how many it has.
std::string shownbytes(std::string_view bytes, std::size_t most = 160);

// The line that says why `program` cannot show on the display and what to do, without a line
// end; empty when it was reached.
std::string displayline(const char* program, const char* display, const displaylook& look);

// How long the display's server may take to take the connection.
inline constexpr std::chrono::milliseconds displaybound{5000};

// At the start, after the end signals are caught and before the toolkit or anything that
// writes: when the platform needs a display and DISPLAY names none that can be reached, says so
// on the error channel under `program`'s name and ends the process with status 1. An end
// signal during the look ends the process at once and quietly, with status 0, as an end before
// the board shows does; the end is taken here.
void endwithoutdisplay(const char* program, std::chrono::milliseconds bound = displaybound);

// The width and height in pixels of the display's screen when the look made the toolkit's
// connection (a display over the network) and the toolkit has not taken it yet; nothing otherwise.
std::optional<std::pair<int, int>> heldscreensize();

// Whether DISPLAY's value names a server reached over the network, as the X connection library
// reads it: a host before the colon ("localhost" and an ssh tunnel's "localhost:10" too) or the
// tcp protocol; not an empty host, "unix", a socket's path, nor DISPLAY unset.
bool displayovernetwork(const char* display);

// Images shared with the X server through shared memory need the server's memory and a link
// that carries a file descriptor. A display over the network may still offer them (an ssh
// tunnel or a relay ends at the server's local socket), and the toolkit's first window image
// then waits for good for a descriptor the link dropped: the board never paints and its loop
// never comes back. For such a display the toolkit sends its images over the connection
// instead. At the start, before the toolkit; a choice already made in the environment stays.
void sharedimagesonlylocally(const char* display);

} // namespace process
