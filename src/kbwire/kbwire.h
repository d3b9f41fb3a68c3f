// The wire of the keyboard link, the one piece both programs share: the socket's name and
// folder, the frame format and the peer check. Both ends must agree on it byte for byte, so
// it lives here once; it holds no logic of either program and needs only Qt Core and POSIX.
//
// The keyboard program serves a local socket named "kolvex-cmd-<display>" in the user's
// private runtime folder, one per display, so every session of a user has a keyboard of its
// own. Every message is one frame: a 4-byte big-endian length, then that many bytes of UTF-8.
// Requests: "E" + text executes a command or configuration string and is answered "A" once
// the handler has run; "Rsiz" asks for the size step and is answered "D" + text. "W" asks to
// be told the keyboard's state: it is answered with a report, and a new report follows on the
// same connection each time the keyboard is shown or hidden or its size step changes, whoever
// changed it. A report is "S", then "1" shown or "0" hidden, then the size step as text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kbwire {

inline constexpr const char* kbsocketname = "kolvex-cmd";
// The keyboard program's single-instance lock, next to the socket (one per display too).
inline constexpr const char* kblockname = "kolvex.lock";
// A frame longer than this is no frame of the link: the peer is dropped.
inline constexpr std::uint32_t kbframelimit = 65536;

// A private folder of this user for sockets and locks: `runtime` when it is a folder of this
// user that nobody else may write into (made 0700 when others may read it); else the folder (not a link) "vimrano-<uid>" in
// `temporary`, made with mode 0700 when missing and put back to 0700 when ours; when someone else has
// taken that name, the first of "vimrano-<uid>-1" ... "-9" that is or can be made ours.
// "" when none can be had. Both programs and every start of one find the same folder.
std::string privatefolder(const char* runtime, const std::string& temporary);

// privatefolder for this process: $XDG_RUNTIME_DIR, and $TMPDIR (or /tmp) for the fallback.
std::string kbruntimefolder();

// The longest display tag: the socket's full name stays well inside a local socket's limit.
inline constexpr std::size_t displaytaglimit = 40;

// What sets one display apart in a file name, the same for every spelling the X library takes
// for the same server and screen: "" without a display; "0" for ":0", ":0.0", ":00", "unix:0",
// "unix/:0"; "0.1" for screen 1; "host_10" for "host:10", "tcp/host:10.0". Letters, digits, ".",
// "-" and "_" only. A name that this leaves ambiguous (other characters, a socket's path, a
// spelling the X library refuses) or longer than displaytaglimit is cut short and ends in "-" and
// 16 hex digits of a hash of what it stands for.
std::string displaytag(const char* display);

// The socket's and the lock's names for the display in $DISPLAY: "kolvex-cmd-0",
// "kolvex-0.lock"; the bare names without a display.
std::string kbsocketfile();
std::string kblockfile();

// The socket's full path in the runtime folder; "" when there is no runtime folder.
std::string kbsocketpath();

// One frame: length prefix and payload.
std::string kbframe(std::string_view payload);

enum class kbframestate { complete, incomplete, bad };
// Takes one frame off the front of the received bytes: complete (payload set, bytes removed),
// incomplete (wait for more), or bad (the length exceeds kbframelimit).
kbframestate kbtakeframe(std::string& received, std::string& payload);

// A report of the keyboard's state ("S" frames) and its reading; false when text is none.
std::string kbreport(bool visible, std::string_view sizetext);
bool kbreadreport(std::string_view text, bool& visible, std::string& sizetext);

// The lifeline of a keyboard program the main program started: the reading end of a pipe whose
// writing end only the main program holds, at this descriptor in the keyboard program, named by
// the argument "--lifeline=3". The system closes the writing end however the main program ends
// (a kill, a crash), and the keyboard program takes that hang-up as an end signal (SIGTERM to
// itself, so its orderly end runs). One started without the argument (by hand) has none.
inline constexpr int kblifelinedescriptor = 3;
inline constexpr const char* kblifelineargument = "--lifeline=3";
// The lifeline named in argv, taken as the program's first act, before the program opens any
// descriptor of its own (which could land on that number and be taken for it): the descriptor
// when the argument names kblifelinedescriptor and that is the reading end of a pipe, -1
// otherwise. An argument that names anything else (another number, no number, a descriptor
// that is closed, a file, a socket, a pipe's writing end) is ignored, with one line on the error
// channel. The descriptor taken is not handed on to the programs this one starts.
int kbtakelifeline(int argc, char** argv);
// Watches the lifeline taken (nothing for -1) from a thread of its own that does nothing but wait
// for the hang-up and send the signal. True when it watches.
bool kbwatchlifeline(int lifeline);

// True when the process at the other end of the connected local socket runs as this user
// (SO_PEERCRED). The server drops every other peer.
bool kbsamepeeruser(int socketdescriptor);

} // namespace kbwire
