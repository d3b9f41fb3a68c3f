// The message of a newer version comes when the boards server answers, which may be any time
// after the board shows: it waits while another window waits for an answer or a gesture is under
// way on the board, and it never shows once the program is ending.
#include <functional>
#include <string>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include "boardwindow.h"
#include "controls/message.h"
#include "mainwindow/startup.h"
#include "platform/form.h"

namespace {

struct startversion : boardwindow::fixture {
    mainwindow::versionanswer answer; // the question the start sent, to be answered by the test
    void SetUp() override {
        build(1920, 1080);
        form->Klok->setenabled(false); // its quit tick would end the test program
        form->nosplash = true;
        mainwindow::startdraws.versiondraw = [] { return 0.99f; }; // this start asks
        mainwindow::latestversionhook = [this](mainwindow::versionanswer answered) { answer = std::move(answered); };
    }
    void TearDown() override {
        mainwindow::startdraws = {};
        mainwindow::latestversionhook = nullptr;
        fixture::TearDown();
    }
};

// Closes each message window that shows while it runs, keeping its text: a timer of its own,
// so also where a message's own modal loop runs.
struct messagecloser {
    std::string seen;
    QTimer timer;
    messagecloser() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (controls::msgform* f = boardwindow::showntoplevel<controls::msgform>()) {
                seen += f->message;
                f->hide();
            }
        });
    }
};

// Lets the events run for ms milliseconds, or until `enough` holds for the text seen so far;
// gives the text of every message window that showed meanwhile.
std::string messagesduring(int ms, const std::function<bool(const std::string&)>& enough = nullptr) {
    messagecloser closer;
    closer.timer.start();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && !(enough && enough(closer.seen))) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return closer.seen;
}

TEST_F(startversion, anewerversionwaitsfortheteacher) {
    platform::Form other;
    other.resize(300, 200);
    // From the moment the hold is over the message may come at any turn of the events, also one
    // inside the hold's own last steps (the modal window's closing) or the release: it is closed
    // and counted from then on.
    messagecloser after;
    const struct {
        const char* what;
        std::function<void()> hold, free;
        bool shownafter; // the message shows once the hold is over
    } cases[] = {
        {"another window waits for an answer",
         [&] {
             // Answered while the window's own modal loop runs.
             QTimer::singleShot(0, [&] { answer("9.9"); });
             QTimer::singleShot(50, [&] {
                 EXPECT_EQ(messagesduring(1000), "") << "shown over the window that waits";
                 other.hide();
                 after.timer.start();
             });
             services::showmodal(&other);
         },
         [] {}, true},
        {"a stroke is under way",
         [&] {
             press({300, 300});
             move({320, 300});
             answer("9.9");
             EXPECT_EQ(messagesduring(1000), "") << "shown in the middle of the stroke";
         },
         [&] {
             release({340, 300});
         },
         true},
        {"the program is quitting",
         [&] {
             form->Klok->tag = "quit";
             answer("9.9");
         },
         [] {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answer = nullptr;
        form->start->greetings();
        messagesduring(50); // the question goes out at the event loop's first turn
        ASSERT_TRUE(answer) << "no question was sent";
        after.seen.clear();
        c.hold();
        if (!after.timer.isActive()) after.timer.start();
        c.free();
        const std::string newer = "Vimrano version 9.9 is now available at";
        // A message that is to show is waited for (with a bound); that none shows takes the
        // whole time.
        const std::string during =
            c.shownafter ? messagesduring(10000, [&](const std::string& seen) {
                return (after.seen + seen).find(newer) != std::string::npos;
            })
                         : messagesduring(1500);
        after.timer.stop();
        const std::string shown = after.seen + during;
        if (c.shownafter)
            EXPECT_NE(shown.find(newer), std::string::npos) << shown;
        else
            EXPECT_EQ(shown, "");
    }
}

} // namespace
