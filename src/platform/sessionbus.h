// The desktop's session bus, looked at before the toolkit first uses it. The toolkit connects
// to it on the window's thread (its accessibility support does, as soon as a label gets its
// text) and waits for its answer without any bound, so a bus that takes the connection and then
// never says a word (a hung bus daemon, a stale address) would keep the board from ever
// showing. At the start the bus is asked for the first step of its greeting, with a bound; a
// bus that does not answer is put aside for this run: the program and the keyboard program it
// starts go without it (the display is then kept awake through the X server).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace platform {

// The local socket a session bus address leads to: its path, or its name in the abstract
// namespace.
struct busaddress {
    std::string name;
    bool abstract = false;
    bool operator==(const busaddress&) const = default;
};

// The socket the first entry of a bus address names (`address` as DBUS_SESSION_BUS_ADDRESS
// holds it; without one, the usual socket in the runtime folder when it exists). Nothing for an
// address that names no local socket (a network address, an empty runtime folder).
std::optional<busaddress> sessionbussocket(const char* address, const char* runtime);

enum class busanswer {
    absent,  // no socket, or the bus refused or hung up: the toolkit finds out at once itself
    answers, // the bus greeted back
    silent,  // the bus took the connection and said nothing within the bound
};

// Asks the bus at `where` for the first step of its greeting.
busanswer askbus(const busaddress& where, std::chrono::milliseconds bound);

// How long the bus may take to greet back before it counts as silent.
inline constexpr std::chrono::milliseconds busbound{1000};

// The address that leaves a silent bus aside: the toolkit's connection fails at once.
inline constexpr const char* busputaside = "disabled:";

// At the start, before the toolkit's first look at the bus: a silent session bus is put
// aside for this run (and said so on the error channel). Whether it was.
bool putasidesilentbus(std::chrono::milliseconds bound = busbound);

} // namespace platform
