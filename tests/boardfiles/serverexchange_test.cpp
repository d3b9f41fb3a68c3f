#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QNetworkRequest>
#include <QTimer>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "boardfiles/imagefiles.h"
#include "boardfiles/serverexchange.h"
#include "boardsserver.h"
#include "controls/progress.h"
#include "services/globals.h"
#include "support/tempfolder.h"

namespace {

struct exchange : ::testing::Test {
    tempfolder t;
    boardsserver srv;
    void SetUp() override {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
        services::folders.datafolder = t.str();
        services::config.serverhost = "127.0.0.1";
        services::config.serverapp = "vimrano.asp";
        boardfiles::server = {};
        boardfiles::server.serverport = srv.port();
        boardfiles::server.timeoutms = 3000;
    }
    void TearDown() override {
        boardfiles::httpsession(false);
        boardfiles::server = {};
        board::bitmaps = {};
    }
    std::string file(const std::string& name, const QByteArray& bytes) const {
        const std::string path = (t.path / name).string();
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // A PNG picture of noise, which barely compresses: several chunks.
    std::string noisepng(const std::string& name, int side) const {
        platform::Surface s(side, side);
        std::mt19937 random(7);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) s.setpixel(x, y, int(random() & 0xFFFFFF));
        const std::string path = (t.path / name).string();
        EXPECT_TRUE(boardfiles::saveimage(s, path, 85));
        return path;
    }
};

QByteArray filebytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

TEST_F(exchange, chunksizes) {
    EXPECT_EQ(boardfiles::uploadfile(file("a.bin", QByteArray(8192, '\x11'))), "x7Qk.png");
    ASSERT_EQ(srv.requests.size(), 1u);
    EXPECT_EQ(srv.requests[0].body.size(), qsizetype(12 + 16384));
    srv.requests.clear();
    EXPECT_EQ(boardfiles::uploadfile(file("b.bin", QByteArray(8192, '\x11') + '\xAB')), "x7Qk2.png");
    ASSERT_EQ(srv.requests.size(), 2u);
    EXPECT_EQ(srv.requests[1].body, "file=x7Qk.png&data=AB");
}

TEST_F(exchange, uploadofapicture) {
    const std::string path = noisepng("board.png", 120);
    const QByteArray bytes = filebytes(path);
    ASSERT_GT(bytes.size(), 3 * 8192);
    const std::string id = boardfiles::uploadfile(path);
    const std::size_t chunks = std::size_t((bytes.size() + 8191) / 8192);
    ASSERT_EQ(srv.requests.size(), chunks);
    EXPECT_EQ(id, "x7Qk" + std::to_string(chunks) + ".png");
    EXPECT_TRUE(srv.requests[0].body.startsWith("file=*&data=89504E470D0A1A0A"));
    for (std::size_t i = 1; i < chunks; ++i)
        EXPECT_TRUE(srv.requests[i].body.startsWith(
            "file=" + QByteArray(i == 1 ? "x7Qk" : "x7Qk" + QByteArray::number(qsizetype(i))) + ".png&data="))
            << srv.requests[i].body.left(30).toStdString();
    for (const auto& r : srv.requests) {
        EXPECT_EQ(r.line, "POST /vimrano.asp HTTP/1.1");
        EXPECT_EQ(r.headers.at("content-type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(r.headers.at("host"), "127.0.0.1:" + std::to_string(srv.port()));
    }
    // The server gets the file back byte for byte.
    EXPECT_EQ(QByteArray::fromHex(srv.upload), bytes);
    EXPECT_EQ(srv.upload, bytes.toHex().toUpper());
}

TEST_F(exchange, shareboardgivestheidbeforethedot) {
    board::bitmaps.papier = platform::Surface(60, 40, 0x00FF00);
    EXPECT_EQ(boardfiles::shareboard(), "x7Qk");
    ASSERT_EQ(srv.requests.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(t.path / "tmp.png")); // the temporary picture is gone
    // The uploaded picture is the board.
    const QByteArray png = QByteArray::fromHex(srv.upload);
    platform::Surface back;
    const std::string path = file("back.png", png);
    ASSERT_TRUE(boardfiles::loadimage(back, path));
    EXPECT_EQ(back.width(), 60);
    EXPECT_EQ(back.point(5, 5), 0x00FF00);
}

// The temporary picture of the board is gone before the first chunk leaves, so a program that
// ends during the exchange (a quit while the server is slow) leaves nothing in the data folder.
TEST_F(exchange, temporarypictureisgonewhiletheexchangeruns) {
    board::bitmaps.papier = platform::Surface(60, 40, 0x00FF00);
    srv.kind = boardsserver::delayed;
    srv.delayms = 300;
    int looks = 0, seen = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!boardfiles::server.busy) return;
        ++looks;
        if (std::filesystem::exists(t.path / "tmp.png")) ++seen;
    });
    timer.start();
    EXPECT_EQ(boardfiles::shareboard(), "x7Qk");
    ASSERT_GT(looks, 3) << "the exchange was not watched";
    EXPECT_EQ(seen, 0);
    EXPECT_FALSE(std::filesystem::exists(t.path / "tmp.png"));
}

TEST_F(exchange, badanswerssharenothing) {
    board::bitmaps.papier = platform::Surface(60, 40, 0x00FF00);
    const std::string big = noisepng("big.png", 80);
    boardfiles::server.timeoutms = 300;
    struct row {
        const char* what;
        boardsserver::scenario kind;
        QByteArray id;
        bool bigfile;
    };
    for (const row& r :
         {row{"unmarked second chunk", boardsserver::unmarkedsecond, "", true},
          row{"lower-case marker", boardsserver::lowercasemarker, "", false},
          row{"150-byte answer", boardsserver::longanswer, "", false},
          row{"climbing id", boardsserver::badid, "../x.png", false},
          row{"form characters", boardsserver::badid, "a&b=c.png", false},
          row{"no dot", boardsserver::badid, "x7Qk", false}, row{"status 500", boardsserver::status500, "", false},
          row{"no answer", boardsserver::noanswer, "", false}}) {
        SCOPED_TRACE(r.what);
        srv.kind = r.kind;
        srv.badanswer = r.id;
        srv.requests.clear();
        if (r.bigfile) {
            EXPECT_EQ(boardfiles::uploadfile(big), "");
            EXPECT_EQ(srv.requests.size(), 2u); // the upload stopped at the unanswered chunk
        } else {
            EXPECT_EQ(boardfiles::shareboard(), "");
            EXPECT_EQ(srv.requests.size(), 1u);
        }
        EXPECT_FALSE(boardfiles::server.busy);
    }
}

// An answer that sends the board elsewhere (another port, another host) is a failed upload:
// nothing of the board reaches the address it names.
TEST_F(exchange, redirectsarenotfollowed) {
    board::bitmaps.papier = platform::Surface(60, 40, 0x00FF00);
    boardsserver elsewhere;
    const QByteArray there = "http://127.0.0.1:" + QByteArray::number(elsewhere.port());
    srv.kind = boardsserver::redirect;
    for (const QByteArray& location : {there + "/vimrano.asp", there + "/", QByteArray("/other.asp")}) {
        SCOPED_TRACE(location.toStdString());
        srv.location = location;
        srv.requests.clear();
        EXPECT_EQ(boardfiles::shareboard(), "");
        EXPECT_EQ(srv.requests.size(), 1u);
        EXPECT_EQ(boardfiles::latestversion(), "");
        EXPECT_FALSE(boardfiles::server.busy);
        EXPECT_FALSE(std::filesystem::exists(t.path / "tmp.png"));
    }
    // Give a follower time to arrive: the other server never hears of the board.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(elsewhere.requests.empty());
    EXPECT_EQ(srv.requests.size(), 2u); // the board once, the version question once, both unfollowed
}

TEST_F(exchange, unreachableorinvalidservers) {
    board::bitmaps.papier = platform::Surface(20, 20);
    boardfiles::server.timeoutms = 2000;
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        boardfiles::server.serverport = closed.serverPort();
    }
    EXPECT_EQ(boardfiles::shareboard(), "");
    boardfiles::server.serverport = srv.port();
    for (const char* host : {"", "bad host", "a/b", "x?y"}) {
        services::config.serverhost = host;
        EXPECT_EQ(boardfiles::shareboard(), "") << host;
        EXPECT_EQ(boardfiles::httpsession(true), nullptr);
        boardfiles::httpsession(false);
    }
    services::config.serverhost = "127.0.0.1";
    for (const char* app : {"a b.asp", "x.asp?y=1", "x#y", "a\\b"}) {
        services::config.serverapp = app;
        EXPECT_EQ(boardfiles::latestversion(), "") << app;
    }
    EXPECT_TRUE(srv.requests.empty());
}

TEST(serversite, hostandport) {
    struct {
        const char* site;
        const char* host; // "" when the site names no server
        int port;
    } cases[] = {
        {"boards.school.example", "boards.school.example", 80},
        {"  boards.school.example  ", "boards.school.example", 80},
        {"boards.school.example:8080", "boards.school.example", 8080},
        {"127.0.0.1:1", "127.0.0.1", 1},
        {"127.0.0.1:65535", "127.0.0.1", 65535},
        {"[fd00::5]", "fd00::5", 80},
        {"[::1]:8080", "::1", 8080},
        {"", "", 0},
        {"   ", "", 0},
        {"boards.school.example:", "", 0},
        {"boards.school.example:0", "", 0},
        {"boards.school.example:65536", "", 0},
        {"boards.school.example:099999", "", 0},
        {"boards.school.example:80a", "", 0},
        {"boards.school.example:-1", "", 0},
        {"boards.school.example: 80", "", 0},
        {":8080", "", 0},
        {"fd00::5", "", 0},   // an IPv6 address needs its brackets, as in the pupils' address
        {"[fd00::5", "", 0},
        {"[]:80", "", 0},
        {"[fd00::5]8080", "", 0},
        {"[fd00::5]:", "", 0},
        {"[boards.school.example]", "", 0},
        {"a:1:2", "", 0},
    };
    for (const auto& c : cases) {
        const boardfiles::siteendpoint e = boardfiles::endpointofsite(c.site, 80);
        EXPECT_EQ(e.host, c.host) << c.site;
        if (*c.host) {
            EXPECT_EQ(e.port, c.port) << c.site;
        }
    }
}

// A "site" with a port: the exchange goes there, whatever port is the default, and says so in
// its Host header.
TEST_F(exchange, asitewithaportisreachedthere) {
    boardfiles::server.serverport = 9; // nothing listens there
    services::config.serverhost = "127.0.0.1:" + std::to_string(srv.port());
    EXPECT_EQ(boardfiles::latestversion(), "3.2.1");
    ASSERT_EQ(srv.requests.size(), 1u);
    EXPECT_EQ(srv.requests[0].headers.at("host"), services::config.serverhost);
    EXPECT_EQ(srv.requests[0].line, "POST /vimrano.asp HTTP/1.1");
    srv.requests.clear();
    board::bitmaps.papier = platform::Surface(20, 20);
    EXPECT_EQ(boardfiles::shareboard(), "x7Qk");
    for (const char* site : {"127.0.0.1:0", "127.0.0.1:", "127.0.0.1:99999"}) {
        services::config.serverhost = site;
        EXPECT_EQ(boardfiles::latestversion(), "") << site;
    }
    EXPECT_EQ(srv.requests.size(), 1u);
}

TEST_F(exchange, emptyormissingfilessendnothing) {
    EXPECT_EQ(boardfiles::uploadfile(file("empty.png", "")), "");
    EXPECT_EQ(boardfiles::uploadfile((t.path / "missing.png").string()), "");
    EXPECT_TRUE(srv.requests.empty());
}

TEST_F(exchange, versionquery) {
    EXPECT_EQ(boardfiles::latestversion(), "3.2.1");
    ASSERT_EQ(srv.requests.size(), 1u);
    EXPECT_EQ(srv.requests[0].body, "version=?");
    EXPECT_EQ(srv.requests[0].headers.at("content-length"), "9");
    srv.kind = boardsserver::badid;
    for (const char* answer : {"3.2.1; echo", "", "1.2.3.4.5.6.7.8.9.10.11", "v3"}) {
        srv.badanswer = answer;
        EXPECT_EQ(boardfiles::latestversion(), "") << answer;
    }
}

TEST_F(exchange, onlythefirsthundredbytesareread) {
    srv.kind = boardsserver::longanswer;
    ASSERT_NE(boardfiles::httpsession(true), nullptr);
    QByteArray reply;
    ASSERT_TRUE(boardfiles::sendrequest("version=?", reply));
    EXPECT_EQ(reply.size(), 100);
    EXPECT_EQ(reply, ("<VIMRANO>" + QByteArray(70, 'a') + ".png" + QByteArray(67, 'b')).left(100));
}

TEST_F(exchange, windowkeepsrunningwhiletheserverwaits) {
    srv.kind = boardsserver::delayed;
    srv.delayms = 300;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    const std::string big = noisepng("big.png", 60);
    EXPECT_FALSE(boardfiles::uploadfile(big).empty());
    EXPECT_GE(ticks, 5);
}

// Servers that drip, never finish or answer oddly. Each exchange, waited for or answered later,
// ends within its deadline with a failure, or with the answer when one came whole (after a
// "100 Continue") or its first bytes were read out of a flood. Long after the deadline a cut-off
// closes the server's side, so an exchange that outlives it fails the test instead of hanging
// it. A client that takes in more of a flood than it reads shows in the bytes the server got
// away: the floods have a long deadline, so such a client would take in far more than the
// buffers of the connection hold.
TEST_F(exchange, hostileserversendwithinthedeadline) {
    srv.dripms = 200; // the drips alone would hold an exchange for minutes
    const std::string path = file("a.bin", QByteArray(100, '\x11'));
    struct row {
        const char* what;
        boardsserver::scenario kind;
        int deadlinems;
        bool answered;
    };
    for (const row& r : {row{"401 asking for a password", boardsserver::unauthorized, 1000, false},
                         row{"100 Continue first", boardsserver::continuefirst, 1000, true},
                         row{"body dripped", boardsserver::dripbody, 1000, false},
                         row{"headers dripped", boardsserver::dripheaders, 1000, false},
                         row{"endless chunked body", boardsserver::endlesschunked, 1000, false},
                         row{"gigantic length", boardsserver::giganticlength, 10000, false},
                         row{"endless flood after the answer", boardsserver::endlessflood, 10000, true},
                         row{"endless header", boardsserver::headerflood, 10000, false},
                         row{"endless header lines", boardsserver::headerlines, 10000, false}}) {
        SCOPED_TRACE(r.what);
        srv.kind = r.kind;
        boardfiles::server.timeoutms = r.deadlinems;
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE(way == 0 ? "version, waiting" : way == 1 ? "version, answered later" : "upload");
            srv.written = 0;
            srv.requests.clear();
            bool cut = false;
            QTimer cutoff;
            cutoff.setSingleShot(true);
            QObject::connect(&cutoff, &QTimer::timeout, [&] {
                cut = true;
                for (auto& s : srv.sockets)
                    if (s) s->abort();
            });
            cutoff.start(r.deadlinems + 14000);
            std::string result;
            if (way == 0) {
                result = boardfiles::latestversion();
            } else if (way == 1) {
                QObject context; // no answer after the question is given up
                bool called = false;
                boardfiles::latestversion(&context, [&](const std::string& v) {
                    called = true;
                    result = v;
                });
                while (!called && !cut) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                if (!called) QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
                EXPECT_TRUE(called);
            } else {
                result = boardfiles::uploadfile(path);
            }
            EXPECT_FALSE(cut) << "the exchange outlived its deadline";
            EXPECT_EQ(result, !r.answered ? "" : way == 2 ? "x7Qk.png" : "3.2.1");
            EXPECT_LT(srv.written, qint64(16) << 20);
            EXPECT_FALSE(boardfiles::server.busy);
        }
    }
}

// The desktop's HTTP proxy carries the exchange: it is sent the whole address, and the
// server's own address is never tried (here nothing listens there).
TEST_F(exchange, anhttpproxycarriestheexchange) {
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        boardfiles::server.serverport = closed.serverPort();
    }
    const std::string address = "http://127.0.0.1:" + std::to_string(boardfiles::server.serverport) + "/vimrano.asp";
    for (const char* v : {"no_proxy", "NO_PROXY"}) unsetenv(v);
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(srv.port())).c_str(), 1);
    const std::string version = boardfiles::latestversion();
    const std::string id = boardfiles::uploadfile(file("a.bin", "ab"));
    unsetenv("http_proxy");
    EXPECT_EQ(version, "3.2.1");
    EXPECT_EQ(id, "x7Qk2.png");
    ASSERT_EQ(srv.requests.size(), 2u);
    for (const auto& r : srv.requests) {
        EXPECT_EQ(r.line, "POST " + QByteArray::fromStdString(address) + " HTTP/1.1");
        EXPECT_EQ(r.headers.at("content-type"), "application/x-www-form-urlencoded");
    }
    EXPECT_EQ(srv.requests[1].body, "file=*&data=6162");
}

namespace {

// Runs `what` from a timer inside the running event loop, as a press does, so that any wait it
// makes is a loop nested in another. A wait that outlives `cutoffms` is ended by giving up the
// exchange's client under it; then false.
bool endsfrominsidealoop(const std::function<void()>& what, int cutoffms) {
    QEventLoop outer;
    bool cut = false;
    QTimer cutoff;
    cutoff.setSingleShot(true);
    QObject::connect(&cutoff, &QTimer::timeout, [&] {
        cut = true;
        boardfiles::httpsession(false);
    });
    QTimer::singleShot(0, &outer, [&] {
        cutoff.start(cutoffms);
        what();
        cutoff.stop();
        outer.quit();
    });
    outer.exec();
    return !cut;
}

// The machine names itself "localhost" in its own hosts file.
bool knowslocalhost() {
    std::ifstream hosts("/etc/hosts");
    std::string address, names;
    while (hosts >> address && std::getline(hosts, names)) {
        std::replace(names.begin(), names.end(), '\t', ' ');
        if (address.rfind("127.", 0) == 0 && (" " + names + " ").find(" localhost ") != std::string::npos) return true;
    }
    return false;
}

} // namespace

// Connections that fail before the exchange has begun to wait for them: no route to the server
// or to the proxy (the loopback broadcast address is never routed, so nothing is sent anywhere),
// nothing listening, a name looked up a moment ago. Each exchange, started from inside the
// running event loop, comes back within its deadline with nothing, and the next one is not
// refused as if the first were still under way.
TEST_F(exchange, connectionsthatfailendinsidearunningloop) {
    boardfiles::server.timeoutms = 3000;
    int closedport = 0;
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        closedport = closed.serverPort();
    }
    const std::string path = file("a.bin", QByteArray(20000, '\x11'));
    struct row {
        const char* what;
        const char* host;
        bool closed;       // to the closed port instead of the server's
        const char* proxy; // the desktop's proxy for http addresses
    };
    for (const row& r :
         {row{"no route", "127.255.255.255", false, nullptr}, row{"nothing listening", "127.0.0.1", true, nullptr},
          row{"a name looked up, nothing listening", "localhost", true, nullptr},
          row{"an HTTP proxy with no route", "127.0.0.1", false, "http://127.255.255.255:3128"},
          row{"a SOCKS proxy with no route", "127.0.0.1", false, "socks5://127.255.255.255:1080"}}) {
        SCOPED_TRACE(r.what);
        // A name is only looked up where the machine itself knows it: no query leaves it.
        if (std::string(r.host) == "localhost" && !knowslocalhost()) continue;
        services::config.serverhost = r.host;
        boardfiles::server.serverport = r.closed ? closedport : srv.port();
        for (const char* v : {"no_proxy", "NO_PROXY"}) unsetenv(v);
        if (r.proxy) setenv("http_proxy", r.proxy, 1);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first" : "once more");
            std::string version = "none", id = "none";
            EXPECT_TRUE(endsfrominsidealoop([&] { version = boardfiles::latestversion(); }, 15000))
                << "the version question never came back";
            EXPECT_EQ(version, "");
            EXPECT_FALSE(boardfiles::server.busy);
            EXPECT_TRUE(endsfrominsidealoop([&] { id = boardfiles::uploadfile(path); }, 15000))
                << "the upload never came back";
            EXPECT_EQ(id, "");
            EXPECT_FALSE(boardfiles::server.busy);
            // The question answered later gets its empty answer too.
            QObject context;
            bool called = false;
            boardfiles::latestversion(&context, [&](const std::string& v) {
                called = true;
                version = v;
            });
            QElapsedTimer clock;
            clock.start();
            while (!called && clock.elapsed() < 15000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            EXPECT_TRUE(called);
            EXPECT_EQ(version, "");
        }
        unsetenv("http_proxy");
    }
    EXPECT_TRUE(srv.requests.empty());
    // The exchange works again afterwards.
    services::config.serverhost = "127.0.0.1";
    boardfiles::server.serverport = srv.port();
    std::string version;
    EXPECT_TRUE(endsfrominsidealoop([&] { version = boardfiles::latestversion(); }, 15000));
    EXPECT_EQ(version, "3.2.1");
}

// A server that answers every chunk just inside the deadline of one exchange cannot hold the
// upload as a whole beyond its own bound: it ends with nothing shared, the progress window gone,
// the board as it was and no temporary picture left behind.
TEST_F(exchange, awholeuploadendswithinitsbound) {
    board::bitmaps.papier = platform::Surface(120, 120);
    std::mt19937 random(11);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x) board::bitmaps.papier.setpixel(x, y, int(random() & 0xFFFFFF));
    const platform::Surface before = board::bitmaps.papier;
    const std::string big = noisepng("big.png", 120);
    const std::size_t chunks = std::size_t((filebytes(big).size() + 8191) / 8192);
    ASSERT_GE(chunks, 5u);
    srv.kind = boardsserver::delayed;
    srv.delayms = 600; // every chunk answered in time...
    boardfiles::server.timeoutms = 1500;
    boardfiles::server.uploadms = 2000; // ...but no more than four of them within the whole bound
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "a file" : "the board");
        srv.requests.clear();
        std::string id = "none";
        EXPECT_TRUE(endsfrominsidealoop([&] { id = way == 0 ? boardfiles::uploadfile(big) : boardfiles::shareboard(); },
                                        30000));
        EXPECT_EQ(id, "");
        EXPECT_GE(srv.requests.size(), 1u);
        EXPECT_LT(srv.requests.size(), chunks) << "the upload went on past its bound";
        EXPECT_FALSE(boardfiles::server.busy);
        EXPECT_FALSE(controls::progresswindow().isVisible());
    }
    EXPECT_FALSE(std::filesystem::exists(t.path / "tmp.png"));
    ASSERT_EQ(board::bitmaps.papier.width(), before.width());
    ASSERT_EQ(board::bitmaps.papier.height(), before.height());
    int changed = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x) changed += board::bitmaps.papier.point(x, y) != before.point(x, y);
    EXPECT_EQ(changed, 0);
    // Within the bound the same server has the whole board.
    boardfiles::server.uploadms = 60000;
    boardfiles::server.timeoutms = 5000;
    srv.requests.clear();
    EXPECT_EQ(boardfiles::uploadfile(big), "x7Qk" + std::to_string(chunks) + ".png");
    EXPECT_EQ(srv.requests.size(), chunks);
}

TEST(hextext, sameasthelibrary) {
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(char(i));
    EXPECT_EQ(QByteArray::fromStdString(boardfiles::hextext(all)), all.toHex().toUpper());
    EXPECT_EQ(boardfiles::hextext(QByteArray("\x0A", 1)), "0A");
    EXPECT_EQ(boardfiles::hextext({}), "");
}

// A server that answers, but not as a boards server does, is named as such: never as a missing
// connection, which would send the administrator to the network.
TEST_F(exchange, ananswerthatisnotaboardsserversissaidtobeso) {
    board::bitmaps.papier = platform::Surface(60, 40, 0x00FF00);
    struct row {
        const char* what;
        boardsserver::scenario kind;
    };
    for (const row& r : {row{"status 500", boardsserver::status500}, row{"a redirect", boardsserver::redirect},
                         row{"a password asked for", boardsserver::unauthorized},
                         row{"no marker", boardsserver::lowercasemarker}, row{"garbage", boardsserver::badid}}) {
        SCOPED_TRACE(r.what);
        srv.kind = r.kind;
        srv.location = "/elsewhere";
        const boardfiles::shareresult shared = boardfiles::sharevisibleboard();
        EXPECT_EQ(shared.id, "");
        EXPECT_EQ(shared.failure, boardfiles::sharefailure::notboardsserver);
    }
    // The same server answering well: an older one's plain answer gives the id, no removal day.
    srv.kind = boardsserver::marked;
    srv.requests.clear();
    const boardfiles::shareresult shared = boardfiles::sharevisibleboard();
    EXPECT_EQ(shared.id, "x7Qk");
    EXPECT_EQ(shared.until, 0);
    EXPECT_EQ(shared.failure, boardfiles::sharefailure::none);
}

// The picture sent is exact and as small as the board allows: a board of few colours goes with a
// palette, smaller than the plain encoding of the same pixels.
TEST(smallestpng, exactandsmallerwithfewcolours) {
    platform::Surface board(400, 300, 0xFFFFFF);
    for (int i = 0; i < 50; ++i) board.box(10 + i * 7, 20 + i * 5, 30 + i * 7, 25 + i * 5, 0x0000FF + i * 0x000400, true);
    // A budget no machine misses: what is tried does not hang on the machine's load.
    const QByteArray png = boardfiles::smallestpng(board, 600000);
    const QImage back = QImage::fromData(png, "png");
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.format(), QImage::Format_Indexed8);
    const QImage original = board.image().convertToFormat(QImage::Format_RGB32);
    int differ = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) differ += (back.pixel(x, y) & 0xFFFFFF) != (original.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differ, 0);
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    original.save(&buffer, "png");
    EXPECT_LT(png.size(), plain.size());
    // A board of more than 256 colours keeps every one of them.
    platform::Surface colourful(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) colourful.setpixel(x, y, x * 4 + y * 1024 + 0x10000 * ((x + y) & 7));
    const QImage many = QImage::fromData(boardfiles::smallestpng(colourful, 600000), "png").convertToFormat(QImage::Format_RGB32);
    const QImage manyoriginal = colourful.image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(many.size(), QSize(64, 64));
    int manydiffer = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) manydiffer += many.pixel(x, y) != manyoriginal.pixel(x, y);
    EXPECT_EQ(manydiffer, 0);
}
