#include "kbwire/kbwire.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>

namespace kbwire {

namespace {

bool isprivatefolder(const std::string& folder) {
    struct stat st;
    return !folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 0777) == 0700;
}

} // namespace

std::string kbruntimefolder() {
    // Qt's runtime location honours $XDG_RUNTIME_DIR when it belongs to this user, puts its
    // permissions right, and otherwise makes a private folder under the temporary folder.
    std::string folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
    if (!folder.empty()) {
        struct stat st;
        if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mode & 0777) != 0700)
            chmod(folder.c_str(), 0700);
    }
    return isprivatefolder(folder) ? folder : "";
}

std::string kbsocketpath() {
    const std::string folder = kbruntimefolder();
    return folder.empty() ? "" : folder + "/" + kbsocketname;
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
