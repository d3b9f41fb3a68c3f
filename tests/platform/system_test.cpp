// The doorway to the system: the real services do their work, and the test double stands in
// for all of them until its end, which brings the real ones back.
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocalServer>

#include "platform/system.h"
#include "support/fakesystem.h"
#include "support/tempfolder.h"

namespace {

// Handles events until the condition holds or a generous bound passes.
bool waitfor(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QImage picture(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(system, thedoublestandsinuntilitsendandtherealsystemcomesback) {
    platform::os = {};
    platform::os.setclipboardimage(QImage());
    {
        fakesystem sys;
        sys.load = 77;
        EXPECT_EQ(platform::os.memoryload(), 77);
        platform::os.setclipboardimage(picture(3, 2, Qt::red));
        EXPECT_TRUE(platform::os.clipboardhasimage());
        EXPECT_EQ(sys.clipboard.size(), QSize(3, 2));
        EXPECT_FALSE(platform::realclipboardhasimage()) << "the real clipboard stays untouched";
        EXPECT_TRUE(platform::os.startprogram({"/nonexistent/program", "a b"}));
        ASSERT_EQ(sys.started.size(), 1u);
        EXPECT_EQ(sys.started[0], (std::vector<std::string>{"/nonexistent/program", "a b"}));
    }
    // The real services again.
    const int load = platform::os.memoryload();
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
    platform::os.setclipboardimage(picture(5, 4, Qt::blue));
    EXPECT_TRUE(platform::os.clipboardhasimage());
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(5, 4));
    EXPECT_EQ(platform::os.clipboardimage().size(), QSize(5, 4));
    platform::os.setclipboardimage(QImage()); // a null picture leaves the clipboard empty
    EXPECT_FALSE(platform::os.clipboardhasimage());
    EXPECT_FALSE(platform::os.startprogram({}));
    EXPECT_FALSE(platform::os.startprogram({"/nonexistent/program"}));
}

TEST(system, awatchedprogramsucceedsbyitsexitcodeorbystillrunning) {
    platform::os = {};
    int succeeded = 0;
    ASSERT_TRUE(platform::os.startwatched({"true"}, 600000, [&] { ++succeeded; }));
    EXPECT_TRUE(waitfor([&] { return succeeded == 1; }));
    // Still running after the patience: counted once, not again when it ends.
    int stayed = 0;
    ASSERT_TRUE(platform::os.startwatched({"sleep", "1"}, 50, [&] { ++stayed; }));
    EXPECT_TRUE(waitfor([&] { return stayed == 1; }));
    int failed = 0;
    ASSERT_TRUE(platform::os.startwatched({"false"}, 600000, [&] { ++failed; }));
    // The failing program ends long before the sleeping one; its end tells nothing.
    int after = 0;
    ASSERT_TRUE(platform::os.startwatched({"sleep", "1"}, 600000, [&] { ++after; }));
    EXPECT_TRUE(waitfor([&] { return after == 1; }));
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(stayed, 1);
}

TEST(system, copiesmeetonthelocalsocket) {
    platform::os = {};
    tempfolder folder;
    const std::string path = folder.str() + "/socket";
    EXPECT_FALSE(platform::os.askpeer(path, "forward\n", 0).reached) << "nobody serves it yet";
    QByteArray heard;
    std::unique_ptr<QLocalServer> server(platform::os.servepeers(path, [&](const QByteArray& line) {
        heard += line + "|";
        return QByteArray();
    }));
    ASSERT_TRUE(server);
    // Sent without waiting for an answer: the server hears each line without its end.
    EXPECT_TRUE(platform::os.askpeer(path, "forward\nagain\n", 0).reached);
    EXPECT_TRUE(waitfor([&] { return heard == "forward|again|"; })) << heard.toStdString();
}

TEST(system, asocketleftbyacrashedserverisreplaced) {
    platform::os = {};
    tempfolder folder;
    const std::string path = folder.str() + "/stale";
    // A socket bound and never served, as a crashed server leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_FALSE(platform::os.askpeer(path, "forward\n", 0).reached);
    QByteArray heard;
    std::unique_ptr<QLocalServer> server(platform::os.servepeers(path, [&](const QByteArray& line) {
        heard += line;
        return QByteArray();
    }));
    ASSERT_TRUE(server);
    EXPECT_TRUE(platform::os.askpeer(path, "forward\n", 0).reached);
    EXPECT_TRUE(waitfor([&] { return heard == "forward"; }));
}
