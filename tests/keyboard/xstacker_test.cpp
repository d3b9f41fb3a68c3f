// The key window's stacking on a real X server, in the test's own process, without a window
// manager: only the test names the active window. The stacker's own connection to the server
// runs through a link the test holds (heldlink): it lets the test land an activation between
// the server's answer to the stacker's read of the active window and the stacker's next read
// of its socket, so that the notice of it comes in one read with that answer, always.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QWidget>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "keyboard/xstacker.h"
#include "support/xinprocess.h"

// Last: the X headers define short macro names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The descriptors of this process that are sockets to an X server.
std::set<int> xsockets() {
    std::set<int> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        struct stat st {};
        if (entry->d_name[0] == '.' || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_un peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sun_family != AF_UNIX) continue;
        // An abstract name starts with a zero byte.
        const std::string path(peer.sun_path + (peer.sun_path[0] ? 0 : 1));
        if (path.find(".X11-unix/X") != std::string::npos) out.insert(fd);
    }
    ::closedir(dir);
    return out;
}

// Sits in a client's connection to the X server, at the client's own descriptor number, and
// passes both ways what comes. Armed, it holds what the server sends from its next reply on, runs
// the given step (on the link's thread, while the client waits for that reply), and hands the
// client the reply and everything after it in one write once a PropertyNotify of the given atom
// has come among them.
class heldlink {
public:
    explicit heldlink(int clientfd) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        upstream = ::fcntl(clientfd, F_DUPFD_CLOEXEC, 0);
        // The client reads its end until nothing is left, as it did its connection; the link
        // waits on its own.
        const int flags = ::fcntl(clientfd, F_GETFL);
        ::fcntl(pair[0], F_SETFL, flags);
        ::fcntl(upstream, F_SETFL, flags & ~O_NONBLOCK);
        ::dup2(pair[0], clientfd); // the client's descriptor now leads to the link
        ::fcntl(clientfd, F_SETFD, FD_CLOEXEC);
        ::close(pair[0]);
        own = pair[1];
        if (::pipe2(stoppipe, O_CLOEXEC) != 0) return;
        thread = std::thread([this] { run(); });
    }
    ~heldlink() {
        if (thread.joinable()) {
            (void)!::write(stoppipe[1], "x", 1);
            thread.join();
        }
        for (int fd : {own, upstream, stoppipe[0], stoppipe[1]})
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return thread.joinable(); }

    void arm(unsigned long notifyatom, std::function<void()> duringreply) {
        std::lock_guard<std::mutex> lock(mutex);
        atom = notifyatom;
        step = std::move(duringreply);
        released = false;
        armed = true;
    }
    // The held reply went to the client together with the notice the step caused.
    bool handed() const { return released; }

private:
    int upstream = -1, own = -1, stoppipe[2] = {-1, -1};
    std::thread thread;
    std::mutex mutex;
    std::function<void()> step;
    unsigned long atom = 0;
    bool armed = false;
    std::atomic<bool> released{false};
    std::string fromserver, held;
    bool holding = false;
    std::chrono::steady_clock::time_point holdsince;

    static bool sendall(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }

    // The server's bytes cut into whole units (replies and generic events carry a length).
    bool takeunits(std::string& passed) {
        while (fromserver.size() >= 32) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(fromserver.data());
            const int type = bytes[0] & 0x7f;
            std::size_t size = 32;
            if (type == 1 || type == GenericEvent) {
                std::uint32_t extra;
                std::memcpy(&extra, bytes + 4, 4); // the client's own byte order
                size += 4 * std::size_t(extra);
            }
            if (fromserver.size() < size) break;
            const std::string unit = fromserver.substr(0, size);
            fromserver.erase(0, size);
            std::unique_lock<std::mutex> lock(mutex);
            if (armed && !holding && type == 1) {
                holding = true;
                holdsince = std::chrono::steady_clock::now();
                armed = false;
                std::function<void()> run = std::move(step);
                lock.unlock();
                held = unit;
                run();
                continue;
            }
            lock.unlock();
            if (!holding) {
                passed += unit;
                continue;
            }
            held += unit;
            if (type == PropertyNotify) {
                std::uint32_t changed;
                std::memcpy(&changed, unit.data() + 8, 4);
                if (changed == atom) {
                    if (!sendall(own, held)) return false;
                    held.clear();
                    holding = false;
                    released = true;
                }
            }
        }
        return true;
    }

    void run() {
        char buffer[65536];
        for (;;) {
            pollfd fds[3] = {{own, POLLIN, 0}, {upstream, POLLIN, 0}, {stoppipe[0], POLLIN, 0}};
            if (::poll(fds, 3, holding ? 100 : -1) < 0) continue;
            if (fds[2].revents) break;
            // A notice that never comes holds the client no longer than a generous bound: it
            // then gets what was held, and the hold counts as failed.
            if (holding && std::chrono::steady_clock::now() - holdsince > std::chrono::seconds(10)) {
                if (!sendall(own, held)) break;
                held.clear();
                holding = false;
            }
            if (fds[0].revents) {
                const ssize_t n = ::read(own, buffer, sizeof buffer);
                if (n <= 0 || !sendall(upstream, std::string(buffer, std::size_t(n)))) break;
            }
            if (fds[1].revents) {
                const ssize_t n = ::read(upstream, buffer, sizeof buffer);
                if (n <= 0) break;
                fromserver.append(buffer, std::size_t(n));
                std::string passed;
                if (!takeunits(passed) || (!passed.empty() && !sendall(own, passed))) break;
            }
        }
        // Whatever end: the client sees its connection close.
        ::shutdown(own, SHUT_RDWR);
    }
};

// A key window shaped as the keyboard's, its stacker, whose connection runs through a held
// link, and windows for it to be transient for.
struct stacking : ::testing::Test {
    Display* x = nullptr;    // the test's connection
    Display* side = nullptr; // the link's step's connection, used on the link's thread only
    Atom active = 0;
    Window c = 0, a = 0, b = 0;
    std::unique_ptr<QWidget> key;
    std::unique_ptr<keyboard::xstacker> stacker;
    std::unique_ptr<heldlink> link;

    void SetUp() override {
        x = XOpenDisplay(nullptr);
        side = XOpenDisplay(nullptr);
        ASSERT_TRUE(x && side) << "no X server";
        active = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
        for (Window* w : {&c, &a, &b}) *w = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 100, 100, 0, 0, 0);
        XSync(x, False);
        key = std::make_unique<QWidget>();
        key->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus);
        key->resize(300, 120);
        const std::set<int> before = xsockets();
        stacker = std::make_unique<keyboard::xstacker>(*key);
        ASSERT_TRUE(stacker->ok());
        std::vector<int> opened;
        for (int fd : xsockets())
            if (!before.count(fd)) opened.push_back(fd);
        ASSERT_EQ(opened.size(), 1u) << "the stacker's connection is not told apart";
        link = std::make_unique<heldlink>(opened[0]);
        ASSERT_TRUE(link->ok());
    }
    void TearDown() override {
        stacker.reset(); // closes its connection, and the link's thread ends with it
        link.reset();
        key.reset();
        if (x) XCloseDisplay(x);
        if (side) XCloseDisplay(side);
    }

    static void setactive(Display* d, Window w) {
        XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&w), 1);
        XSync(d, False);
    }

    // The key window's transient hint as the server holds it (0: none).
    Window transientfor() {
        Window owner = 0;
        if (!XGetTransientForHint(x, Window(key->winId()), &owner)) return 0;
        return owner;
    }

    bool stackedwith(Window w) {
        return xinprocess::waitfor([&] { return stacker->owner() == w && transientfor() == w; });
    }
};

// Another activation that lands while the stacker asks the server which window is active, and
// whose notice comes in the same read as the answer, is not left unseen in the connection's
// queue: the key window ends transient for the window active last, whatever made the stacker
// ask (an activation, the key window shown, an activation of the key window itself or the end
// of any active window, where it asks nothing more).
TEST_F(stacking, anactivationduringarestackisfollowed) {
    const struct {
        const char* what;
        bool hidden; // the key window is hidden first and shown to start
        std::function<void(stacking&)> start;
    } rows[] = {
        {"another window became active", false, [](stacking& t) { setactive(t.x, t.a); }},
        {"the key window was shown", true, [](stacking& t) { t.key->show(); }},
        {"the key window itself became active", false, [](stacking& t) { setactive(t.x, Window(t.key->winId())); }},
        {"no window is active any more", false,
         [](stacking& t) {
             XDeleteProperty(t.x, DefaultRootWindow(t.x), t.active);
             XSync(t.x, False);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        key->show();
        setactive(x, c);
        ASSERT_TRUE(stackedwith(c)) << "not stacked with the active window at all";
        if (row.hidden) {
            setactive(x, a);
            ASSERT_TRUE(stackedwith(a));
            key->hide();
            QApplication::processEvents();
        }
        Display* other = side;
        const Window last = b;
        link->arm(active, [other, last] { setactive(other, last); });
        row.start(*this);
        ASSERT_TRUE(xinprocess::waitfor([&] { return link->handed(); })) << "the stacker asked the server nothing";
        EXPECT_TRUE(stackedwith(b)) << "transient for " << transientfor() << ", the stacker's owner "
                                    << stacker->owner() << ", the window active last " << b;
    }
}

} // namespace

namespace {

// The windows of the server's stacking, bottom first (without a window manager the top-level
// windows stand as the root's children).
std::vector<Window> serverstacking(Display* d) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) out.assign(children, children + count);
    if (children) XFree(children);
    return out;
}

long stackindex(const std::vector<Window>& order, Window w) {
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == w) return long(i);
    return -1;
}

} // namespace

// A window manager that stacks the active window over the key window (its owner raised with
// the windows it owns) says so in _NET_CLIENT_LIST_STACKING: the stacker raises the key window
// once, and a stacking that already has the key window above asks nothing.
TEST_F(stacking, akeywindowstackedbelowtheactivewindowisraised) {
    const Atom list = XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False);
    auto announce = [&](std::vector<Window> bottomfirst) {
        std::vector<unsigned long> ids(bottomfirst.begin(), bottomfirst.end());
        XChangeProperty(x, DefaultRootWindow(x), list, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(ids.data()), int(ids.size()));
        XSync(x, False);
    };
    key->show();
    QApplication::processEvents();
    const Window own = Window(key->winId());
    XMapWindow(x, c);
    XSync(x, False);
    setactive(x, c);
    ASSERT_TRUE(stackedwith(c));

    // The key window below the active one, as the window manager tells and as it stands.
    XRaiseWindow(x, c);
    XSync(x, False);
    ASSERT_LT(stackindex(serverstacking(x), own), stackindex(serverstacking(x), c));
    announce({own, c});
    EXPECT_TRUE(xinprocess::waitfor([&] {
        const std::vector<Window> order = serverstacking(x);
        return stackindex(order, own) > stackindex(order, c);
    })) << "the key window stays below the window it types into";

    // A stacking that tells the key window above asks for no raise, even where the server
    // (with no window manager to keep to its list) has it below.
    XRaiseWindow(x, c);
    XSync(x, False);
    announce({c, own});
    setactive(x, c); // a restack asked for anew
    ASSERT_TRUE(stackedwith(c));
    QApplication::processEvents();
    XSync(x, False);
    const std::vector<Window> order = serverstacking(x);
    EXPECT_LT(stackindex(order, own), stackindex(order, c)) << "a raise was asked with the key window above";
    XUnmapWindow(x, c);
    XSync(x, False);
}
