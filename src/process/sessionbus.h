// The desktop's session bus, asked before the toolkit first uses it. The toolkit connects to it
// on the window's thread (its accessibility support does, as soon as the first window shows) and
// waits for the greeting and for the answer to its first call without any bound, so a bus that
// takes the connection and never finishes (a hung bus daemon, a stale address, another service
// listening where the bus should be) would keep the board from ever showing, and the keyboard
// program from ever serving its link while it holds its lock. At the start the bus is asked the
// way the toolkit will ask it, by the system's own bus library in a child process that is ended
// at the bound; a bus that has not answered all of it by then is put aside for this run: the
// program and every program it starts go without it.
#pragma once

#include <chrono>
#include <string>

namespace process {

// The address the toolkit connects to: `address` as DBUS_SESSION_BUS_ADDRESS holds it; without
// one, the socket "bus" in the runtime folder when there is one. Empty when there is neither:
// the bus library would then start a bus of its own, which is nothing to ask.
std::string sessionbusaddress(const char* address, const char* runtime);

enum class busanswer {
    answers, // took the connection, greeted back and answered the first call
    fails,   // absent, refused or hung up: the toolkit finds that out at once itself
    silent,  // had not answered all of it within the bound
    unasked, // an address that would start a bus of its own, or no child process could be made
};

// Asks the bus at `address` as the toolkit will: each entry the address lists in turn, over
// whatever transport it names, the whole greeting and the answer to the first call (Hello).
// Returns within `bound` and the moment it takes to end the child. No other thread of the
// process may be inside the bus library meanwhile (at the start there is no other thread).
busanswer askbus(const std::string& address, std::chrono::milliseconds bound);

// How long the bus may take to answer all of it before it counts as silent.
inline constexpr std::chrono::milliseconds busbound{1000};

// The address that leaves a silent bus aside: the toolkit's connection fails at once.
inline constexpr const char* busputaside = "disabled:";

// At the start, before the toolkit's first look at the bus and before any other thread exists:
// a session bus that does not answer in time is put aside for this run, and said so on the
// error channel under the name `program`. Whether it was.
bool putasidesilentbus(const char* program, std::chrono::milliseconds bound = busbound);

} // namespace process
