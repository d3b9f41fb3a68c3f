// Keeping the display awake on a desktop that offers the screen saver service: a session bus
// of the test's own (dbus-daemon) with a stand-in of the desktop's service on it.
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include "platform/keepawake.h"

namespace {

std::string busaddress;

// Starts a private session bus and returns its address ("" when none could be started).
std::string startbus(pid_t& daemon) {
    int out[2];
    if (pipe(out) != 0) return "";
    daemon = fork();
    if (daemon == 0) {
        dup2(out[1], 1);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, 2); // its notes on resource limits are no concern here
        close(out[0]);
        close(out[1]);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string address;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
    close(out[0]);
    return address;
}

// The desktop's screen saver service: it hands out a token per request and notes every call.
// It answers from a thread of its own, as a desktop answers from its own process while the
// program waits for the answer.
struct screensaverobject : QDBusVirtualObject {
    struct call {
        std::string member, sender;
        QVariantList arguments;
    };
    std::mutex guard;
    std::vector<call> calls;
    unsigned lastcookie = 41;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        if (message.interface() != "org.freedesktop.ScreenSaver") return false;
        std::lock_guard lock(guard);
        calls.push_back({message.member().toStdString(), message.service().toStdString(), message.arguments()});
        if (message.member() == "Inhibit")
            bus.send(message.createReply(QVariant::fromValue(++lastcookie)));
        else
            bus.send(message.createReply());
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

struct fakescreensaver {
    QThread thread;
    screensaverobject object;
    QDBusConnection connection;

    fakescreensaver()
        : connection(QDBusConnection::connectToBus(QString::fromStdString(busaddress), "fakescreensaver")) {
        object.moveToThread(&thread);
        thread.start();
        connection.registerVirtualObject("/org/freedesktop/ScreenSaver", &object);
        connection.registerService("org.freedesktop.ScreenSaver");
    }
    ~fakescreensaver() {
        connection.unregisterService("org.freedesktop.ScreenSaver");
        connection.unregisterObject("/org/freedesktop/ScreenSaver");
        QDBusConnection::disconnectFromBus("fakescreensaver");
        thread.quit();
        thread.wait();
    }
    std::vector<screensaverobject::call> taken() {
        std::lock_guard lock(object.guard);
        return object.calls;
    }
    unsigned lastcookie() {
        std::lock_guard lock(object.guard);
        return object.lastcookie;
    }
};

// Lets the window's thread take the desktop's answer (asked on a thread of its own).
void waitforanswer() {
    for (int i = 0; i < 3000 && platform::keepawakeasking(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    ASSERT_FALSE(platform::keepawakeasking()) << "the desktop's answer never came back";
}

// Whatever a test leaves held is given back before the next one.
struct keepawakeoverbus : ::testing::Test {
    void TearDown() override { platform::releasekeepawake(); }
};

struct screensaversettings {
    Display* d;
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    explicit screensaversettings(Display* display) : d(display) {
        XGetScreenSaver(d, &timeout, &interval, &blanking, &exposures);
        XSetScreenSaver(d, 600, interval, blanking, exposures);
        XSync(d, False);
    }
    int current() const {
        int t = 0, i = 0, b = 0, e = 0;
        XGetScreenSaver(d, &t, &i, &b, &e);
        return t;
    }
    ~screensaversettings() {
        XSetScreenSaver(d, timeout, interval, blanking, exposures);
        XSync(d, False);
    }
};

Display* xdisplay() {
    if (QGuiApplication::platformName() != "xcb") return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

} // namespace

TEST_F(keepawakeoverbus, thedesktopholdsthescreensaveroffandthexsettingsstay) {
    ASSERT_FALSE(busaddress.empty()) << "dbus-daemon did not start";
    Display* d = xdisplay();
    if (!d) GTEST_SKIP() << "no X display";
    screensaversettings x(d);
    fakescreensaver desktop;

    platform::keepawake();
    platform::keepawake(); // asked once, also while the answer is under way
    waitforanswer();
    EXPECT_TRUE(platform::keptawake());
    // A crash now leaves the X server's settings as the user had them.
    EXPECT_EQ(x.current(), 600);
    platform::keepawake(); // held once
    auto calls = desktop.taken();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].member, "Inhibit");
    ASSERT_EQ(calls[0].arguments.size(), 2);
    EXPECT_FALSE(calls[0].arguments[0].toString().isEmpty()); // who asks
    EXPECT_FALSE(calls[0].arguments[1].toString().isEmpty()); // and why
    // The request belongs to this process's own bus connection, so it ends with the process.
    EXPECT_EQ(calls[0].sender, QDBusConnection::sessionBus().baseService().toStdString());

    platform::releasekeepawake();
    EXPECT_FALSE(platform::keptawake());
    calls = desktop.taken();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].member, "UnInhibit");
    ASSERT_EQ(calls[1].arguments.size(), 1);
    EXPECT_EQ(calls[1].arguments[0].toUInt(), desktop.lastcookie()); // the token it was given
    EXPECT_EQ(x.current(), 600);
}

TEST_F(keepawakeoverbus, withoutthedesktopserviceitfallsbacktothexsettings) {
    ASSERT_FALSE(busaddress.empty()) << "dbus-daemon did not start";
    Display* d = xdisplay();
    if (!d) GTEST_SKIP() << "no X display";
    screensaversettings x(d);
    platform::keepawake(); // the bus answers, but nobody offers the service
    waitforanswer();
    EXPECT_TRUE(platform::keptawake());
    EXPECT_EQ(x.current(), 0);
    platform::releasekeepawake();
    EXPECT_FALSE(platform::keptawake());
    EXPECT_EQ(x.current(), 600);
}

// The bus is started before the application, so the program's session bus is the test's own.
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1); // listing the tests
    pid_t daemon = -1;
    busaddress = startbus(daemon);
    if (!busaddress.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", busaddress.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (daemon > 0) {
        kill(daemon, SIGTERM);
        waitpid(daemon, nullptr, 0);
    }
    return result;
}
