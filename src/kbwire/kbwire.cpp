#include "kbwire/kbwire.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kbwire {

namespace {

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
    std::string name = display;
    const std::size_t colon = name.rfind(':');
    std::string host = colon == std::string::npos ? std::string() : name.substr(0, colon);
    std::string number = colon == std::string::npos ? name : name.substr(colon + 1);
    if (host == "unix") host.clear();
    if (number.size() > 2 && number.compare(number.size() - 2, 2, ".0") == 0) number.resize(number.size() - 2);
    std::string tag = host.empty() ? number : host + "_" + number;
    for (char& c : tag)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            c = '_';
    return tag;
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

} // namespace kbwire
