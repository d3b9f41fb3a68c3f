// The wire of the keyboard link, the one piece both programs share: the socket's name and
// folder, the frame format and the peer check. Both ends must agree on it byte for byte, so
// it lives here once; it holds no logic of either program and needs only Qt Core and POSIX.
//
// The keyboard program serves a local socket named "kolvex-cmd" in the user's runtime folder
// (mode 0700). Every message is one frame: a 4-byte big-endian length, then that many bytes
// of UTF-8. Requests: "E" + text executes a command or configuration string and is answered
// "A" once the handler has run; "Rsiz" asks for the size step and is answered "D" + text.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kbwire {

inline constexpr const char* kbsocketname = "kolvex-cmd";
// The keyboard program's single-instance lock, next to the socket.
inline constexpr const char* kblockname = "kolvex.lock";
// A frame longer than this is no frame of the link: the peer is dropped.
inline constexpr std::uint32_t kbframelimit = 65536;

// The user's runtime folder: $XDG_RUNTIME_DIR when it is a folder of this user, else a
// private folder that is made; mode 0700. "" when no such folder can be had.
std::string kbruntimefolder();

// The socket's full path in the runtime folder; "" when there is no runtime folder.
std::string kbsocketpath();

// One frame: length prefix and payload.
std::string kbframe(std::string_view payload);

enum class kbframestate { complete, incomplete, bad };
// Takes one frame off the front of the received bytes: complete (payload set, bytes removed),
// incomplete (wait for more), or bad (the length exceeds kbframelimit).
kbframestate kbtakeframe(std::string& received, std::string& payload);

// True when the process at the other end of the connected local socket runs as this user
// (SO_PEERCRED). The server drops every other peer.
bool kbsamepeeruser(int socketdescriptor);

} // namespace kbwire
