// The desktop's session bus, looked at before the toolkit first uses it. The toolkit connects
// to it on the window's thread (its accessibility support does, as soon as the key window is
// built) and waits for its answer without any bound, so a bus that takes the connection and then
// never says a word (a hung bus daemon, a stale address) would keep the keyboard from ever
// serving its link while it holds its lock. At the start the bus is asked for the first step
// of its greeting, with a bound; a bus that does not answer is put aside for this run.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace keyboard {

// The local socket a session bus address leads to: its path, or its name in the abstract
// namespace.
struct kbbusaddress {
    std::string name;
    bool abstract = false;
    bool operator==(const kbbusaddress&) const = default;
};

// The socket the first entry of a bus address names (`address` as DBUS_SESSION_BUS_ADDRESS
// holds it; without one, the usual socket "bus" in the runtime folder when it exists). Nothing
// for an address that names no local socket (another transport, a broken escape, no runtime
// folder).
std::optional<kbbusaddress> kbbussocket(const char* address, const char* runtime);

enum class kbbusanswer {
    absent,  // no socket, or the bus refused or hung up: the toolkit finds out at once itself
    answers, // the bus greeted back
    silent,  // the bus took the connection and said nothing within the bound
};

// Asks the bus at `where` for the first step of its greeting, waiting at most `bound`.
kbbusanswer kbaskbus(const kbbusaddress& where, std::chrono::milliseconds bound);

// How long the bus may take to greet back before it counts as silent.
inline constexpr std::chrono::milliseconds kbbusbound{1000};

// The address that leaves a silent bus aside: the toolkit's connection fails at once.
inline constexpr const char* kbbusputaside = "disabled:";

// Before the application object exists: a silent session bus is put aside for this run (and
// said so on the error channel). Whether it was.
bool kbputasidesilentbus(std::chrono::milliseconds bound = kbbusbound);

} // namespace keyboard
