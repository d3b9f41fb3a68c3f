// The keyboard program's end of the link in process: the single-instance lock, frames over
// the limit, and executes answered one at a time in the order they came.
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "kbwire/kbwire.h"
#include "keyboard/kbserver.h"
#include "keyboard/keyboard.h"
#include "recordingsender.h"

using namespace keyboard;

namespace {

struct peer {
    QLocalSocket socket;
    std::string received;
    explicit peer(const QString& path) {
        socket.connectToServer(path);
        EXPECT_TRUE(socket.waitForConnected(3000));
    }
    void send(const std::string& bytes) {
        socket.write(bytes.data(), qint64(bytes.size()));
        socket.flush();
    }
    // The next answer frame, "" when none comes in time.
    std::string answer(int ms = 5000) {
        std::string payload;
        const bool got = QTest::qWaitFor(
            [&] {
                const QByteArray bytes = socket.readAll();
                received.append(bytes.constData(), std::size_t(bytes.size()));
                return kbwire::kbtakeframe(received, payload) == kbwire::kbframestate::complete;
            },
            ms);
        return got ? payload : "";
    }
};

} // namespace

TEST(kbserver, oneinstanceperuser) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The lock belongs to the process (a second process is refused: the x11 test starts
    // one); without a runtime folder there is no lock and so no keyboard.
    EXPECT_TRUE(kbtakelock(folder.path().toStdString()));
    EXPECT_TRUE(QFile::exists(folder.path() + "/" + QString::fromStdString(kbwire::kblockfile())));
    EXPECT_FALSE(kbtakelock(""));
}

// Given up at an orderly end, the lock takes its file with it and can be taken again. A lock
// file that is a link is no lock: nothing is made where it points.
TEST(kbserver, thelockisgivenupwithitsfile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString lockfile = folder.path() + "/" + QString::fromStdString(kbwire::kblockfile());
    ASSERT_TRUE(kbtakelock(folder.path().toStdString()));
    kbdroplock();
    EXPECT_FALSE(QFile::exists(lockfile));
    EXPECT_TRUE(kbtakelock(folder.path().toStdString())) << "taken again";
    EXPECT_TRUE(QFile::exists(lockfile));
    kbdroplock();

    ASSERT_TRUE(QFile::link(folder.path() + "/elsewhere", lockfile));
    EXPECT_FALSE(kbtakelock(folder.path().toStdString()));
    EXPECT_FALSE(QFile::exists(folder.path() + "/elsewhere"));
}

TEST(kbserver, answersinorderanddropsbadframes) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.path() + "/kolvex-cmd";
    recordingsender sender;
    keyboard::keyboard kb(&sender);
    kbserver server(kb);
    // A socket left behind by an instance that ended is replaced.
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ASSERT_TRUE(server.listen(path.toStdString()));

    peer a(path);
    // Two executes in one go: the second runs only after the first one's rebuild and pause,
    // and each is answered "A"; "Rsiz" comes after them, with the new size.
    a.send(kbwire::kbframe("E;keyboard:7;visible:1;") + kbwire::kbframe("E;size:2,5;") + kbwire::kbframe("Rsiz"));
    EXPECT_EQ(a.answer(), "A");
    EXPECT_EQ(a.answer(), "A");
    EXPECT_EQ(a.answer(), "D2.5");
    EXPECT_EQ(kb.keycount, 17);
    EXPECT_TRUE(kb.isVisible());
    // A frame split over several writes.
    const std::string frame = kbwire::kbframe("Ehide");
    a.send(frame.substr(0, 3));
    QTest::qWait(50);
    a.send(frame.substr(3));
    EXPECT_EQ(a.answer(), "A");
    EXPECT_FALSE(kb.isVisible());

    // A frame over the limit ends the conversation; others are not disturbed.
    peer b(path);
    b.send(std::string("\x00\x01\x00\x01", 4) + "E");
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.socket.state() == QLocalSocket::UnconnectedState; }, 5000));
    peer c(path);
    c.send(kbwire::kbframe("Rsiz"));
    EXPECT_EQ(c.answer(), "D2.5");
}

// A peer of the link waits for each answer before it asks again. One that floods the socket is
// dropped with what it asked, and the requests of a peer that went are never run: the next
// peer is answered after a handful of requests, not after the flood.
TEST(kbserver, floodsandgonepeersdonotholdthekeyboardup) {
    struct {
        const char* name;
        std::string frame;
        int count;
        bool leaves; // the peer closes its end right after writing
        std::size_t mosthandled;
    } cases[] = {
        {"a flood from a peer that stays", kbwire::kbframe("E;nomouse:0;"), 500, false, kbserver::peerqueuelimit + 1},
        {"a flood from a peer that goes", kbwire::kbframe("Rsiz"), 2000, true, kbserver::peerqueuelimit + 1},
        // Each shows the keyboard and pauses; the peer has gone before the first is done.
        {"slow requests of a peer that goes", kbwire::kbframe("E;keyboard:0;visible:1;"), 4, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.path() + "/kolvex-cmd";
        recordingsender sender;
        keyboard::keyboard kb(&sender);
        kbserver server(kb);
        ASSERT_TRUE(server.listen(path.toStdString()));

        std::string all;
        for (int i = 0; i < c.count; ++i) all += c.frame;
        auto a = std::make_unique<peer>(path);
        a->send(all);
        if (c.leaves) {
            a->socket.waitForBytesWritten(5000);
            a->socket.disconnectFromServer();
        }
        peer b(path);
        b.send(kbwire::kbframe("Rsiz"));
        EXPECT_EQ(b.answer(20000), "D1");
        EXPECT_LE(server.handled, c.mosthandled);
        EXPECT_LE(server.queuepeak, kbserver::queuelimit);
        if (!c.leaves) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return a->socket.state() == QLocalSocket::UnconnectedState; }, 5000))
                << "the flooding peer is dropped";
        }
        a.reset();
        QTest::qWait(300); // the rebuild's pause of a request that ran
    }
}

// A peer that asked for the keyboard's state ("W") is told it at once and again at each change,
// also one the teacher makes with the keyboard's own buttons: its size button and its close.
TEST(kbserver, awatchingpeeristoldeachchangeofthekeyboard) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.path() + "/kolvex-cmd";
    recordingsender sender;
    keyboard::keyboard kb(&sender);
    kbserver server(kb);
    ASSERT_TRUE(server.listen(path.toStdString()));
    peer a(path);
    a.send(kbwire::kbframe("W") + kbwire::kbframe("E;keyboard:0;visible:1;size:2;"));
    EXPECT_EQ(a.answer(), "S01");
    EXPECT_EQ(a.answer(), "S12");
    EXPECT_EQ(a.answer(), "A");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&kb));
    // The teacher's press on the size button, where it shows.
    const QPoint middle = kb.sizbut->rect().center();
    QTest::mousePress(kb.sizbut, Qt::LeftButton, {}, middle);
    QTest::mouseRelease(kb.sizbut, Qt::LeftButton, {}, middle);
    EXPECT_EQ(a.answer(), "S13");
    QTest::mousePress(kb.closebut, Qt::LeftButton, {}, kb.closebut->rect().center());
    QTest::mouseRelease(kb.closebut, Qt::LeftButton, {}, kb.closebut->rect().center());
    EXPECT_EQ(a.answer(), "S03");
}
