// Both programs started without a display they can reach: one line on the error channel that
// names what DISPLAY holds (shown safely, whatever its bytes) or that it is not set, status 1,
// no abort and no core, and nothing written into the home folder. Also a display whose server
// takes the connection and never answers ends the start instead of holding it.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "support/spawned.h"
#include "support/tempfolder.h"

using namespace std::chrono_literals;

namespace {

// A display number on this machine with no X server, as the connection library itself finds.
std::string displaywithoutserver() {
    for (int n = 199; n < 400; ++n) {
        const std::string name = ":" + std::to_string(n);
        xcb_connection_t* x = xcb_connect(name.c_str(), nullptr);
        const bool none = xcb_connection_has_error(x) != 0;
        xcb_disconnect(x);
        if (none) return name;
    }
    return "";
}

// A listener on the loopback at an X display's TCP port that never takes a connection: the
// kernel completes the connection, the server's greeting never comes.
struct silentdisplay {
    int fd = -1;
    std::string name;
    silentdisplay() {
        for (int n = 150; n < 400 && name.empty(); ++n) {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            where.sin_port = htons(uint16_t(6000 + n));
            if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) == 0 && listen(fd, 16) == 0) {
                name = "127.0.0.1:" + std::to_string(n);
            } else {
                close(fd);
                fd = -1;
            }
        }
    }
    ~silentdisplay() {
        if (fd >= 0) close(fd);
    }
    silentdisplay(const silentdisplay&) = delete;
    silentdisplay& operator=(const silentdisplay&) = delete;
};

// Everything under a folder, as paths relative to it.
std::vector<std::string> contents(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        found.push_back(std::filesystem::relative(e.path(), folder).string());
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

TEST(nodisplay, bothprogramssayitinonelineandendwithstatusone) {
    const std::string noserver = displaywithoutserver();
    ASSERT_FALSE(noserver.empty()) << "every display number has a server";
    const silentdisplay silent;
    ASSERT_FALSE(silent.name.empty()) << "no free TCP port for a display";
    const std::string longname(300, 'x');
    struct row {
        const char* what;
        std::optional<std::string> display; // none: unset
        const char* platform;               // QT_QPA_PLATFORM, null: unset
        std::string shows;                  // what the line must hold
    };
    const row rows[] = {
        {"DISPLAY unset", std::nullopt, nullptr, "DISPLAY is not set"},
        {"DISPLAY empty", "", nullptr, "DISPLAY is empty"},
        {"a colon alone", ":", "xcb", "DISPLAY=\":\""},
        {"no number", ":abc", nullptr, "DISPLAY=\":abc\""},
        {"a display with no server", noserver, "xcb", "DISPLAY=\"" + noserver + "\""},
        {"300 characters", longname, nullptr, "DISPLAY=\"" + longname.substr(0, 160) + "... (300 bytes)\""},
        {"bytes that are not UTF-8, a line end among them", std::string(":\xff\xfe\n\x01", 5), nullptr,
         "DISPLAY=\":\\xff\\xfe\\x0a\\x01\""},
        {"a display host that never answers", silent.name, nullptr,
         "DISPLAY=\"" + silent.name + "\" does not answer"},
    };
    for (const char* path : {VIMRANO_PROGRAM, KOLVEX_PROGRAM}) {
        const std::string program = std::string(path).find("kolvex") != std::string::npos ? "Kolvex" : "Vimrano";
        for (const row& r : rows) {
            SCOPED_TRACE(program + ", " + r.what);
            const tempfolder home, out;
            for (const char* folder : {"run", "tmp"}) std::filesystem::create_directories(home.path / folder);
            const std::vector<std::string> before = contents(home.path);
            std::vector<std::string> env{"HOME=" + home.str(),
                                         "XDG_RUNTIME_DIR=" + home.str() + "/run",
                                         "TMPDIR=" + home.str() + "/tmp",
                                         "XDG_CONFIG_HOME",
                                         "XDG_DATA_HOME",
                                         "XDG_CACHE_HOME",
                                         "XAUTHORITY",
                                         r.display ? "DISPLAY=" + *r.display : "DISPLAY",
                                         r.platform ? std::string("QT_QPA_PLATFORM=") + r.platform : "QT_QPA_PLATFORM"};
            spawned p(path, env, out.str() + "/errors.txt");
            ASSERT_TRUE(p.waitend(60s)) << "it did not end";
            EXPECT_TRUE(p.exitedwith(1)) << p.how();
            EXPECT_FALSE(p.core());
            const std::string said = p.errors();
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_FALSE(said.empty() || said.back() != '\n') << said;
            EXPECT_EQ(said.rfind(program + ": ", 0), 0u) << said;
            EXPECT_NE(said.find(r.shows), std::string::npos) << said;
            EXPECT_EQ(contents(home.path), before) << "something was written";
        }
    }
}
