// The display going away reaches the listener on the window's thread, from whatever loop runs,
// once, and the process ends with the status the listener gives, not with the toolkit's exit.
// Each case runs in a process of its own with an application object on an X server of the
// test's own, which the case ends itself once its window shows.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <unistd.h>

#include "display/displaylost.h"
#include "support/xtools.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>

namespace {

enum class listening {
    plain,      // the listener gives its status
    nested,     // the loss comes while a nested loop runs
    reentering, // the listener runs the event processing again
    ownergone,  // the owner went before the loss: nobody listens
    xlib,       // a connection of the X library of the program's own finds it first
};

// Runs in the child: a window on the server, the listener, then the server ended by its pid.
[[noreturn]] void runcase(listening how, qint64 server) {
    int argc = 1;
    char name[] = "display_x11_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QWindow window;
    window.resize(200, 100);
    window.show();
    auto owner = std::make_unique<QObject>();
    const std::thread::id windowthread = std::this_thread::get_id();
    int calls = 0;
    display::ondisplaylost(owner.get(), [&]() -> int {
        ++calls;
        if (std::this_thread::get_id() != windowthread) return 2;
        if (how == listening::reentering) {
            // A nested loop as a message window runs one: the posted event wakes the processing.
            QEventLoop loop;
            QTimer::singleShot(500, &loop, &QEventLoop::quit);
            QCoreApplication::postEvent(&loop, new QEvent(QEvent::User));
            loop.exec();
        }
        return calls == 1 ? 7 : 3;
    });
    if (how == listening::ownergone) owner.reset();
    Display* own = how == listening::xlib ? XOpenDisplay(nullptr) : nullptr;
    QEventLoop inner;
    QTimer::singleShot(300, [&] {
        if (own) {
            // Waits for the server's answer until the connection breaks, before the toolkit's
            // event processing can run again.
            ::kill(pid_t(server), SIGTERM);
            XSync(own, False);
        } else if (how == listening::nested) {
            QTimer::singleShot(0, [server] { ::kill(pid_t(server), SIGTERM); });
            inner.exec();
        } else {
            ::kill(pid_t(server), SIGTERM);
        }
    });
    // Bounded: a loss that is never noticed ends the case as a failure, not as a hang.
    QTimer::singleShot(20000, [] {
        std::fputs("the lost display was never noticed\n", stderr);
        std::_Exit(9);
    });
    app.exec();
    std::fputs("the loop ended\n", stderr);
    std::_Exit(8);
}

TEST(displaylost, thelistenerendstheprogram) {
    struct lostcase {
        const char* what;
        listening how;
        int status;          // the process's exit status
        const char* message; // on the error channel
    };
    const lostcase cases[] = {
        {"from the event loop", listening::plain, 7, "X11 connection broke"},
        {"from a nested loop", listening::nested, 7, "X11 connection broke"},
        // The end met the broken connection again: the process ends there, by no crash.
        {"the end runs the event processing", listening::reentering, 1, "again"},
        // Nobody listens any more: the toolkit's own end, status 1.
        {"the owner gone", listening::ownergone, 1, "X11 connection broke"},
        {"found by a connection of the program's own", listening::xlib, 7, "connection to the X server broke"},
    };
    for (const lostcase& c : cases) {
        SCOPED_TRACE(c.what);
        xtools::ownxserver server("640x480x24");
        ASSERT_TRUE(server.ok());
        const qint64 pid = server.process.processId();
        EXPECT_EXIT(runcase(c.how, pid), ::testing::ExitedWithCode(c.status), c.message);
    }
}

} // namespace
