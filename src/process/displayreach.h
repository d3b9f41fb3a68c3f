// The X display, looked at before the toolkit starts. Without one it can reach, the toolkit
// ends the process by an abort, with a text that blames the installation; a display whose
// server takes the connection and never answers holds the start for good. So each program asks
// first, the way the toolkit will ask (the X connection library's own reading of DISPLAY, its
// own choice of socket or TCP and its own reading of XAUTHORITY), in a child process ended at a
// bound; when the display cannot be had it says so in one line and ends with status 1, before
// anything is written.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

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
    silent,    // no verdict within the bound (a host that never answers), or the look ended without one
};

struct displaylook {
    displayanswer how = displayanswer::silent;
    std::string reason; // the server's words when it refused, as they came
};

// Asks, in a child process and within `bound` and the moment it takes to end the child, for a
// connection to the X display `display` (null: DISPLAY not set) as the toolkit will; the
// connection is closed again at once.
displaylook lookatdisplay(const char* display, std::chrono::milliseconds bound);

// Bytes of a value as they can be shown in one line of text: printable ASCII as it is, a
// backslash or a double quote after a backslash, any other byte as \xNN; at most `most` bytes
// of it, then "..." and how many it has.
std::string shownbytes(std::string_view bytes, std::size_t most = 160);

// The line that says why `program` cannot show on the display and what to do, without a line
// end; empty when it was reached.
std::string displayline(const char* program, const char* display, const displaylook& look);

// How long the display may take to take the connection.
inline constexpr std::chrono::milliseconds displaybound{5000};

// At the start, after the end signals are caught and before the toolkit or anything that
// writes: when the platform needs a display and DISPLAY names none that can be reached, says so
// on the error channel under `program`'s name and ends the process with status 1.
void endwithoutdisplay(const char* program, std::chrono::milliseconds bound = displaybound);

} // namespace process
