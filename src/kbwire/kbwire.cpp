#include "kbwire/kbwire.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace kbwire {

namespace {

// Decimal digits only, at least one.
bool decimal(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number without its leading zeros.
std::string withoutzeros(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

// The 64-bit FNV-1a hash: fixed by its definition, so every build gives the same.
std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// A folder of this user; in a folder open to all a link is taken for no folder (lstat).
bool ownfolder(const std::string& folder, struct stat& st, bool followlink) {
    return (followlink ? stat(folder.c_str(), &st) : lstat(folder.c_str(), &st)) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid();
}

} // namespace

std::string privatefolder(const char* runtime, const std::string& temporary) {
    struct stat st;
    // Read rights for others are taken back, as the toolkit does for its runtime folder.
    if (runtime && *runtime == '/' && ownfolder(runtime, st, true) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
        ((st.st_mode & 0777) == 0700 || chmod(runtime, 0700) == 0))
        return runtime;
    if (temporary.empty() || temporary[0] != '/') return "";
    const std::string base = temporary + "/vimrano-" + std::to_string(geteuid());
    for (int i = 0; i < 10; ++i) {
        const std::string folder = i == 0 ? base : base + "-" + std::to_string(i);
        mkdir(folder.c_str(), 0700);
        if (!ownfolder(folder, st, false)) continue; // someone else's, or no folder at all
        if ((st.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0) continue;
        return folder;
    }
    return "";
}

std::string kbruntimefolder() {
    const char* temporary = std::getenv("TMPDIR");
    return privatefolder(std::getenv("XDG_RUNTIME_DIR"), temporary && *temporary == '/' ? temporary : "/tmp");
}

std::string displaytag(const char* display) {
    if (!display || !*display) return "";
    const std::string_view name = display;
    // `key` is what the name stands for, written one way for all its spellings; `shown` the part
    // of it a reader knows again in the file name.
    std::string key, shown;
    bool whole = true; // `shown` alone tells this display from every other
    if (name[0] == '/' || name.rfind("unix:/", 0) == 0) {
        // The path of the server's socket (and a screen after it): the X library connects to
        // that socket, whatever display number it may serve.
        const std::string_view path = name[0] == '/' ? name : name.substr(5);
        key = "path " + std::string(path);
        shown = path;
        whole = false; // its slashes become "_"
    } else {
        // [protocol/][host]:display[.screen], the protocol and the host split off at the last
        // "/" and ":", the numbers decimal.
        const std::size_t slash = name.rfind('/');
        const bool hasprotocol = slash != std::string_view::npos;
        const std::string_view protocol = hasprotocol ? name.substr(0, slash) : std::string_view();
        const std::string_view rest = hasprotocol ? name.substr(slash + 1) : name;
        const std::size_t colon = rest.rfind(':');
        const std::string_view host = colon == std::string_view::npos ? rest : rest.substr(0, colon);
        const std::string_view numbers = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        const std::size_t dot = numbers.find('.');
        const std::string_view number = numbers.substr(0, dot);
        const std::string_view screen = dot == std::string_view::npos ? "0" : numbers.substr(dot + 1);
        // The local socket: for the protocol "unix", or with no host (or the host "unix") and no
        // protocol other than "unix". Any other host is reached over TCP, where "tcp", "inet" and
        // "inet6" only pick among the host's addresses.
        const bool local = protocol == "unix" || ((!hasprotocol) && (host.empty() || host == "unix"));
        const bool remote = !local && !host.empty() && host != "unix" &&
                            (!hasprotocol || protocol == "tcp" || protocol == "inet" || protocol == "inet6");
        if (colon != std::string_view::npos && decimal(number) && decimal(screen) && (local || remote)) {
            std::string numbered = withoutzeros(number);
            if (withoutzeros(screen) != "0") numbered += "." + withoutzeros(screen);
            key = local ? numbered : std::string(host) + ":" + numbered;
            shown = local ? numbered : std::string(host) + "_" + numbered;
        } else {
            // No display the X library connects to; still a name of its own.
            key = "odd " + std::string(name);
            shown = name;
            whole = false;
        }
    }
    for (char& c : shown)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_')) {
            c = '_';
            whole = false;
        }
    if (whole && shown.size() <= displaytaglimit) return shown;
    // Cut short and told apart by a hash of what it stands for: the same for every spelling, in
    // every build of both programs.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(key)));
    return shown.substr(0, displaytaglimit - 17) + "-" + hash;
}

std::string kbsocketfile() {
    const std::string tag = displaytag(std::getenv("DISPLAY"));
    return tag.empty() ? std::string(kbsocketname) : std::string(kbsocketname) + "-" + tag;
}

std::string kblockfile() {
    const std::string tag = displaytag(std::getenv("DISPLAY"));
    return tag.empty() ? std::string(kblockname) : "kolvex-" + tag + ".lock";
}

std::string kbsocketpath() {
    const std::string folder = kbruntimefolder();
    return folder.empty() ? "" : folder + "/" + kbsocketfile();
}

std::string kbframe(std::string_view payload) {
    const auto n = std::uint32_t(payload.size());
    std::string frame;
    frame.reserve(4 + payload.size());
    frame += char((n >> 24) & 0xFF);
    frame += char((n >> 16) & 0xFF);
    frame += char((n >> 8) & 0xFF);
    frame += char(n & 0xFF);
    frame += payload;
    return frame;
}

kbframestate kbtakeframe(std::string& received, std::string& payload) {
    if (received.size() < 4) return kbframestate::incomplete;
    const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(received[i])); };
    const std::uint32_t n = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (n > kbframelimit) return kbframestate::bad;
    if (received.size() < 4 + std::size_t(n)) return kbframestate::incomplete;
    payload = received.substr(4, n);
    received.erase(0, 4 + std::size_t(n));
    return kbframestate::complete;
}

bool kbsamepeeruser(int socketdescriptor) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (getsockopt(socketdescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return size == sizeof credentials && credentials.uid == geteuid();
}

std::string kbreport(bool visible, std::string_view sizetext) {
    return std::string("S") + (visible ? "1" : "0") + std::string(sizetext);
}

bool kbreadreport(std::string_view text, bool& visible, std::string& sizetext) {
    if (text.size() < 2 || text[0] != 'S' || (text[1] != '0' && text[1] != '1')) return false;
    visible = text[1] == '1';
    sizetext = std::string(text.substr(2));
    return true;
}

int kbtakelifeline(int argc, char** argv) {
    constexpr std::string_view name = "--lifeline";
    const char* named = nullptr;
    for (int i = 1; i < argc && argv[i]; ++i) {
        const std::string_view argument = argv[i];
        if (argument.substr(0, name.size()) == name && (argument.size() == name.size() || argument[name.size()] == '='))
            named = argv[i];
    }
    if (!named) return -1;
    const int fd = kblifelinedescriptor;
    struct stat st {};
    const int flags = std::strcmp(named, kblifelineargument) == 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)
                          ? ::fcntl(fd, F_GETFL)
                          : -1;
    // Only the reading end: a pipe's writing end, or one opened both ways, never hangs up.
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) {
        // The argument as it can be shown in one line: printable ASCII, at most 40 bytes of it.
        std::string shown;
        for (const char* c = named; *c && shown.size() < 40; ++c)
            shown += *c >= 0x20 && *c < 0x7f ? *c : '?';
        std::fprintf(stderr, "Kolvex: %s%s names no reading end of a pipe at descriptor %d; it is ignored.\n",
                     shown.c_str(), std::strlen(named) > shown.size() ? "..." : "", fd);
        std::fflush(stderr);
        return -1;
    }
    // Not handed on to anything this program might start.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

bool kbwatchlifeline(int lifeline) {
    if (lifeline < 0) return false;
    const int fd = lifeline;
    std::thread([fd] {
        for (;;) {
            pollfd end{fd, POLLIN, 0};
            const int n = ::poll(&end, 1, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return;
            char bytes[64];
            const ssize_t got = ::read(fd, bytes, sizeof bytes);
            if (got > 0 || (got < 0 && errno == EINTR)) continue; // nobody writes; nothing meant
            // The main program has gone, in whatever way: this keyboard ends as at its end signal.
            ::kill(::getpid(), SIGTERM);
            return;
        }
    }).detach();
    return true;
}

} // namespace kbwire
