// Sharing a board from end to end: the real program on a real X server sends its board to a real
// boards server on this machine (its "site" with the server's port); a press on the share button
// of the panel shows the pupils' address as a QR code, which a reader decodes from the screen;
// that address, opened in a real browser, shows the board: the picture it downloads is the
// board's pixels, and the page as the browser paints it shows the board's ink.
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "support/keyboardprocesses.h"
#include "support/programends.h"
#include "support/programhome.h"
#include "support/runningprogram.h"
#include "support/tempfolder.h"
#include "support/xtools.h"

// Last: its macros name nothing of the above.
#include <X11/Xlib.h>
#include "support/xscreenshot.h"
#include "support/xwindows.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

std::string screens() {
    const char* s = std::getenv("VIMRANO_SCREENS");
    return s ? s : "/tmp";
}

// A process of the test's, killed and waited for when it goes, also when the test fails.
struct child {
    QProcess process;
    ~child() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

// The boards server on 127.0.0.1 at a port of its own choosing, with a store in the test's folder
// and no settings file but the test's empty one.
struct boardsserverprocess : child {
    int port = 0;
    std::string output;
    explicit boardsserverprocess(const tempfolder& folder) {
        const std::string config = folder.str() + "/vimrano-boards.conf";
        std::ofstream(config) << "# the test's own: nothing of the machine's\n";
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(BOARDS_PROGRAM, {"--listen", "127.0.0.1:0", "--store", QString::fromStdString(folder.str() + "/store"),
                                       "--config", QString::fromStdString(config), "--title", "Test School"});
        if (!process.waitForStarted(10000)) return;
        // The line it prints once it listens names the port.
        const std::regex listening("vimrano-boards: listening on http://127\\.0\\.0\\.1:([0-9]+)/");
        QElapsedTimer clock;
        clock.start();
        while (port == 0 && clock.elapsed() < 60000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(200);
            output += process.readAll().toStdString();
            std::smatch m;
            if (std::regex_search(output, m, listening)) port = std::stoi(m[1]);
        }
    }
};

struct httpanswer {
    int status = 0; // 0: no answer
    std::string head;
    QByteArray body;
};

// One GET on a connection of its own, HTTP/1.0 so that the server closes it after the answer;
// whatever the server does, it ends within the bound.
httpanswer httpget(int port, const std::string& target) {
    httpanswer a;
    QTcpSocket s;
    s.connectToHost("127.0.0.1", quint16(port));
    if (!s.waitForConnected(10000)) return a;
    s.write(QByteArray::fromStdString("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                      "\r\n\r\n"));
    QByteArray all;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000 && all.size() < (64 << 20)) {
        if (s.state() != QAbstractSocket::ConnectedState && s.bytesAvailable() == 0) break;
        s.waitForReadyRead(200);
        all += s.readAll();
    }
    const qsizetype end = all.indexOf("\r\n\r\n");
    if (end < 0) return a;
    a.head = all.left(end).toStdString();
    a.body = all.mid(end + 4);
    std::smatch m;
    if (std::regex_search(a.head, m, std::regex("^HTTP/1\\.[01] ([0-9]{3})"))) a.status = std::stoi(m[1]);
    return a;
}

// Headless Chromium run once on an address with a profile folder of its own; what it printed,
// or nullopt when it did not end within the bound. As root it needs its sandbox off.
std::optional<std::string> chromium(const tempfolder& folder, const QStringList& what, const std::string& address) {
    child c;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(folder.str()));
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy", "ALL_PROXY"}) env.remove(v);
    c.process.setProcessEnvironment(env);
    c.process.setProcessChannelMode(QProcess::SeparateChannels);
    const QString profile = QString::fromStdString(folder.str() + "/chromium-profile");
    QStringList argv = {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-proxy-server",
                        "--disable-extensions", "--user-data-dir=" + profile, "--lang=en-US"};
    argv << what << QString::fromStdString(address);
    c.process.start("chromium", argv);
    if (!c.process.waitForStarted(30000)) return std::nullopt;
    if (!c.process.waitForFinished(120000)) return std::nullopt; // the child is killed as it goes
    return c.process.readAllStandardOutput().toStdString();
}

// The longest run of dark pixels in one row of the picture, as a share of its width: a line drawn
// across the board shows as one; letters of text never make a long one.
double longestdarkrow(const QImage& image) {
    int longest = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            run = qGray(p) < 110 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return image.width() > 0 ? double(longest) / image.width() : 0;
}

// The bounding box of the dark pixels of a part of the picture, leaving out one rectangle.
QRect darkbox(const QImage& image, const QRect& within, const QRect& leftout = QRect()) {
    QRect box;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (!leftout.contains(x, y) && qGray(image.pixel(x, y)) < 110) box |= QRect(x, y, 1, 1);
    return box;
}

std::string zbarread(const std::string& file) {
    QProcess p;
    p.start("zbarimg", {"--raw", "-q", QString::fromStdString(file)});
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return "";
    }
    std::string out = p.readAllStandardOutput().toStdString();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

} // namespace

TEST(sharing, theqrcodeopensthesharedboardinabrowser) {
    tempfolder work;
    boardsserverprocess server(work);
    ASSERT_GT(server.port, 0) << "the boards server did not start\n" << server.output;
    const std::string site = "127.0.0.1:" + std::to_string(server.port);

    // The program with the board on the whole screen, its panel never hidden, the server named as
    // the user's own "site".
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\nSITE=" + site + "\r\n");
    program p(home, {{"http_proxy", QString()}, {"HTTP_PROXY", QString()}, {"all_proxy", QString()},
                     {"ALL_PROXY", QString()}, {"no_proxy", QString()}});
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    ASSERT_TRUE(waitfor(
        [&] {
            p.restartifdropped();
            for (const geometry& g : programwindows())
                if (g.w == sw && g.h == sh) return true;
            return false;
        },
        60s))
        << "no board\n" << diagnosis(p);
    ASSERT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 30s)) << diagnosis(p);
    std::this_thread::sleep_for(1000ms);

    // Ink with the pen: a band of lines across the board and a line down it.
    const int panelwidth = 684, panelheight = 101, px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
    const QRect panel(px, py, panelwidth, panelheight);
    const int left = sw / 6, right = sw * 5 / 6, top = sh / 5;
    auto stroke = [](const std::vector<std::pair<int, int>>& points) {
        QStringList argv = {"xdotool", "mousemove", QString::number(points[0].first), QString::number(points[0].second),
                            "sleep", "0.1", "mousedown", "1"};
        for (std::size_t i = 1; i < points.size(); ++i)
            argv << "sleep" << "0.03" << "mousemove" << QString::number(points[i].first)
                 << QString::number(points[i].second);
        argv << "sleep" << "0.1" << "mouseup" << "1";
        run(argv, 30000);
    };
    for (int line = 0; line < 8; ++line) {
        std::vector<std::pair<int, int>> points;
        for (int x = left; x <= right; x += (right - left) / 12) points.push_back({x, top + 3 * line});
        stroke(points);
    }
    stroke({{sw / 2, top + 60}, {sw / 2, top + 200}, {sw / 2, top + 340}});
    // The board as it shows, the ink on it.
    QImage before;
    const QRect boardarea(0, 0, sw, py - 1);
    ASSERT_TRUE(waitfor(
        [&] {
            before = screenimage();
            return !before.isNull() && darkbox(before, boardarea).width() >= (right - left) * 9 / 10 &&
                   darkbox(before, boardarea).height() >= 300;
        },
        30s))
        << "the ink did not show\n" << diagnosis(p);
    before.save(QString::fromStdString(screens() + "/sharing-board.png"));

    // The share button pressed as a finger does: in the panel's top row, 438 pixels in with the
    // mathematics tools shown and no selection (its group moved up beside them). The message shows
    // the address and its QR code, read from the screen.
    std::string address;
    for (int attempt = 0; attempt < 3 && address.empty(); ++attempt) {
        click(px + 438 + 18, py + 28 + 18);
        waitfor(
            [&] {
                const std::string shot = screens() + "/sharing-message.png";
                if (screenshot(shot).isNull()) return false;
                address = zbarread(shot);
                return !address.empty();
            },
            60s);
    }
    ASSERT_FALSE(address.empty()) << "no QR code was read from the screen\n" << diagnosis(p);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(address, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/\\?([A-Za-z0-9_-]{1,64})")))
        << address;
    EXPECT_EQ(std::stoi(m[1]), server.port);
    const std::string id = m[2];

    // The page the address gives, as the browser has it: its picture is the board, pixel for pixel.
    const std::optional<std::string> dom = chromium(work, {"--dump-dom"}, address);
    ASSERT_TRUE(dom) << "Chromium did not end";
    std::smatch img;
    ASSERT_TRUE(std::regex_search(*dom, img, std::regex("<img[^>]*\\ssrc=\"([^\"]+)\""))) << *dom;
    std::string src = img[1];
    ASSERT_EQ(src.rfind("/", 0), 0u) << "the picture is not the server's own: " << src;
    const httpanswer picture = httpget(server.port, src);
    ASSERT_EQ(picture.status, 200) << picture.head;
    const QImage shared = QImage::fromData(picture.body, "PNG");
    ASSERT_FALSE(shared.isNull()) << "the picture is no PNG";
    // Where the board lies on the screen: its ink's box there against the ink's box in the picture.
    const QRect inkshared = darkbox(shared, shared.rect());
    const QRect inkscreen = darkbox(before, boardarea, panel);
    ASSERT_EQ(inkshared.size(), inkscreen.size()) << "the shared board's ink is not the board's";
    const QPoint at = inkscreen.topLeft() - inkshared.topLeft();
    int differ = 0, compared = 0;
    for (int y = 0; y < shared.height(); ++y)
        for (int x = 0; x < shared.width(); ++x) {
            const QPoint s(at.x() + x, at.y() + y);
            if (!before.rect().contains(s) || panel.contains(s)) continue;
            ++compared;
            differ += (shared.pixel(x, y) & 0xFFFFFF) != (before.pixel(s) & 0xFFFFFF);
        }
    EXPECT_GT(compared, shared.width() * shared.height() / 2);
    EXPECT_EQ(differ, 0) << "of " << compared << " pixels of the board on the screen";

    // The page as the browser paints it, at a phone's width: the board's ink across it.
    const std::string pageshot = screens() + "/sharing-page.png";
    std::filesystem::remove(pageshot);
    ASSERT_TRUE(chromium(work, {"--window-size=420,900", "--hide-scrollbars", "--screenshot=" + QString::fromStdString(pageshot)},
                         address));
    const QImage page(QString::fromStdString(pageshot));
    ASSERT_FALSE(page.isNull()) << "Chromium wrote no picture of the page";
    EXPECT_GT(longestdarkrow(page), 0.4) << "the page does not show the board's line across it: " << pageshot;

    // An id that names no board: a page that says so, with status 404, and no board on it.
    const httpanswer unknown = httpget(server.port, "/?Zz9" + id);
    EXPECT_EQ(unknown.status, 404) << unknown.head;
    const std::string missingshot = screens() + "/sharing-unknown.png";
    ASSERT_TRUE(chromium(work, {"--window-size=420,900", "--hide-scrollbars", "--screenshot=" + QString::fromStdString(missingshot)},
                         "http://" + site + "/?Zz9" + id));
    const QImage missing(QString::fromStdString(missingshot));
    ASSERT_FALSE(missing.isNull());
    EXPECT_LT(longestdarkrow(missing), 0.4) << missingshot;
}

namespace {

// A server that takes the connection and never answers: a listening socket of the test's own
// whose connections wait in its queue. closedbypeer() takes the next one and tells whether the
// program ended it (what it sent read and dropped, then its end seen) within the bound.
struct silentserver {
    int fd = -1, port = 0;
    silentserver() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 8) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~silentserver() { ::close(fd); }
    bool closedbypeer(int boundms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, boundms) != 1) return false;
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return false;
        char buffer[65536];
        QElapsedTimer clock;
        clock.start();
        bool closed = false;
        while (!closed && clock.elapsed() < boundms) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 200) != 1) continue;
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            closed = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
        }
        ::close(c);
        return closed;
    }
};

} // namespace

// A share that does not go on is stopped as a finger does it: the stop square at the progress
// window's right end pressed, and Escape typed. Either ends the upload at once (the server sees
// the connection end) and says nothing more: no message follows, as one would after the limit.
TEST(sharing, theteacherstopsashare) {
    silentserver server;
    ASSERT_GT(server.port, 0);
    const std::string site = "127.0.0.1:" + std::to_string(server.port);
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\nSITE=" + site + "\r\n");
    program p(home, {{"http_proxy", QString()}, {"HTTP_PROXY", QString()}, {"all_proxy", QString()},
                     {"ALL_PROXY", QString()}, {"no_proxy", QString()}});
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    ASSERT_TRUE(waitfor(
        [&] {
            p.restartifdropped();
            for (const geometry& g : programwindows())
                if (g.w == sw && g.h == sh) return true;
            return false;
        },
        60s))
        << "no board\n" << diagnosis(p);
    ASSERT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 30s)) << diagnosis(p);
    std::this_thread::sleep_for(1000ms);
    const std::size_t windows = programwindows().size();
    const int panelheight = 101, px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
    // The progress window: 0.8 by 0.1 of the screen, in its middle.
    const int pw = int(std::lround(sw * 0.8)), ph = int(std::lround(sh * 0.1));
    auto progress = [&]() -> std::optional<geometry> {
        for (const geometry& g : programwindows())
            if (std::abs(g.w - pw) <= 2 && std::abs(g.h - ph) <= 2) return g;
        return std::nullopt;
    };
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "the stop square");
        click(px + 438 + 18, py + 28 + 18);
        std::optional<geometry> shown;
        ASSERT_TRUE(waitfor([&] { return bool(shown = progress()); }, 60s)) << "no progress window\n" << diagnosis(p);
        screenshot(screens() + "/sharing-stop.png");
        if (escape)
            run({"xdotool", "key", "Escape"});
        else
            click(shown->x + shown->w - shown->h / 2, shown->y + shown->h / 2);
        EXPECT_TRUE(server.closedbypeer(60000)) << "the upload went on";
        EXPECT_TRUE(waitfor([&] { return !progress(); }, 30s)) << "the progress window stayed";
        // A failure would show its message now; a stop shows none.
        std::this_thread::sleep_for(2000ms);
        EXPECT_EQ(programwindows().size(), windows) << "a window came after the stop\n" << diagnosis(p);
    }
}
