// Sharing over a slow link: the board program's own share, through a relay on the loopback that
// holds every byte 20 or 50 ms each way, to the real server. A board goes in one request (one
// connection, whatever its size), every way the server refuses it reaches the teacher as what
// it is, and a stop ends the upload at once with the server dropping what it had.
#include <random>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QTcpServer>
#include <QTimer>

#include "boardsfixture.h"
#include "boardsserver/database.h"
#include "controls/progress.h"
#include "support/delayrelay.h"

namespace {

using boardfiles::sharefailure;

struct slowlink : boardsfixture {
    // A colourful board: noise in every pixel, which barely compresses.
    static void colourfulboard(int w, int h) {
        board::bitmaps.papier = platform::Surface(w, h);
        std::mt19937 random(5);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) board::bitmaps.papier.setpixel(x, y, int(random() & 0xFFFFFF));
    }
    // Lines on paper: few colours.
    static void typicalboard(int w, int h) {
        board::bitmaps.papier = platform::Surface(w, h, 0xFFFFFF);
        for (int y = 40; y < h; y += 40) board::bitmaps.papier.box(0, y, w, y + 1, 0xE0C0A0, true);
        for (int i = 0; i < 200; ++i) board::bitmaps.papier.box(100 + i * 3, 100 + i, 110 + i * 3, 104 + i, 0x0000FF, true);
    }
};

TEST_F(slowlink, aboardgoesinonerequestandcomesbackwhole) {
    startserver();
    boardfiles::server.timeoutms = 20000;
    struct row {
        int delayms, w, h;
        bool colourful;
    };
    for (const row r : {row{20, 1920, 1080, false}, row{50, 1920, 1080, false}, row{20, 800, 600, true},
                        row{50, 800, 600, true}}) {
        SCOPED_TRACE(std::to_string(r.delayms) + " ms, " + (r.colourful ? "colourful" : "lines on paper"));
        delayrelay relay(srv->port, r.delayms);
        boardfiles::server.serverport = relay.port();
        r.colourful ? colourfulboard(r.w, r.h) : typicalboard(r.w, r.h);
        const boardfiles::shareresult shared = boardfiles::sharevisibleboard();
        ASSERT_EQ(shared.failure, sharefailure::none) << srv->errors();
        ASSERT_EQ(shared.id.size(), 8u);
        EXPECT_EQ(relay.connections(), 1) << "one request for the whole board";
        // The server says when it removes the board: its keep period (93 days) from now.
        const long long now = QDateTime::currentSecsSinceEpoch();
        EXPECT_NEAR(double(shared.until - now), 93.0 * 86400, 600.0);
        const httpanswer picture = get(srv->port, "/" + shared.id + ".png");
        ASSERT_EQ(picture.status, 200);
        const QImage image = QImage::fromData(QByteArray::fromStdString(picture.body), "png").convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.size(), QSize(r.w, r.h));
        const QImage board = board::bitmaps.papier.image().convertToFormat(QImage::Format_RGB32);
        int differ = 0;
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) differ += (image.pixel(x, y) & 0xFFFFFF) != (board.pixel(x, y) & 0xFFFFFF);
        EXPECT_EQ(differ, 0);
    }
}

TEST_F(slowlink, theteacherlearnswhytheserverrefused) {
    // Noise: some 30 KB however well it is packed.
    colourfulboard(100, 100);
    struct row {
        const char* name;
        std::vector<std::string> options;
        sharefailure expected;
    };
    const std::vector<row> rows = {
        {"a board over --max-board-bytes", {"--max-board-bytes", "2000"}, sharefailure::toobig},
        {"a full store", {"--max-store-bytes", "3000"}, sharefailure::storefull},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        startserver(r.options, std::string("store-") + std::to_string(&r - rows.data()));
        delayrelay relay(srv->port, 20);
        boardfiles::server.serverport = relay.port();
        const boardfiles::shareresult shared = boardfiles::sharevisibleboard();
        EXPECT_EQ(shared.id, "");
        EXPECT_EQ(shared.failure, r.expected) << srv->errors();
        srv->end(SIGTERM);
    }
}

TEST_F(slowlink, noserverandnotaboardsserverarenamedassuch) {
    typicalboard(400, 300);
    // A port where nothing listens.
    int closed = 0;
    {
        QTcpServer gone;
        gone.listen(QHostAddress::LocalHost, 0);
        closed = gone.serverPort();
    }
    boardfiles::server.serverport = closed;
    EXPECT_EQ(boardfiles::sharevisibleboard().failure, sharefailure::noconnection);
    // A name no resolver knows.
    services::config.serverhost = "nosuchhost.invalid";
    EXPECT_EQ(boardfiles::sharevisibleboard().failure, sharefailure::nosuchhost);
    services::config.serverhost = "127.0.0.1";
    // A web server that is no boards server there: the real server asked at a script it does not
    // have answers 404 to both the one request and the pieces.
    startserver();
    services::config.serverapp = "nosuchscript";
    boardfiles::server.serverport = srv->port;
    EXPECT_EQ(boardfiles::sharevisibleboard().failure, sharefailure::notboardsserver);
    // An address that is not host[:port].
    services::config.serverapp = "vimrano.asp";
    services::config.serverhost = "http://127.0.0.1";
    EXPECT_EQ(boardfiles::sharevisibleboard().failure, sharefailure::badsite);
}

TEST_F(slowlink, astopendstheuploadatonceandtheserverdropsit) {
    startserver();
    boardfiles::server.timeoutms = 20000;
    delayrelay relay(srv->port, 50);
    // The link stalls after the first megabyte, so the stop always comes before the server has it all.
    relay.holdupafter(1 << 20);
    boardfiles::server.serverport = relay.port();
    colourfulboard(1600, 1000);
    // The stop comes once the upload is under way (its progress shown past 0 %).
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (controls::progresswindow().isVisible() && controls::progresswindow().label != "0%") {
            watch.stop();
            boardfiles::stopupload();
        }
    });
    watch.start();
    const boardfiles::shareresult shared = boardfiles::sharevisibleboard();
    EXPECT_EQ(shared.failure, sharefailure::stopped);
    EXPECT_EQ(shared.id, "");
    EXPECT_FALSE(controls::progresswindow().isVisible());
    EXPECT_FALSE(boardfiles::server.busy);
    // The server keeps no part of it: once the client ended its side of the connection, the store
    // holds no upload. The wait ends well before the HTTP library's own 20 s cut of a silent
    // connection, which would drop it too, only later.
    long long rows = -1;
    for (int i = 0; i < 300 && rows != 0; ++i) {
        const auto r = boardsserver::opensqlite(t.str() + "/store")->query("SELECT COUNT(*) FROM boards");
        rows = r.empty() ? -1 : r[0][0].i;
        if (rows != 0) usleep(50000);
    }
    EXPECT_EQ(rows, 0) << srv->errors();
    EXPECT_EQ(relay.connections(), 1);
}

} // namespace

namespace {

// Figures, not a test: the seconds a share takes through the relay, in one request and in the
// form pieces an older server takes (run with --gtest_also_run_disabled_tests).
TEST_F(slowlink, DISABLED_figures) {
    startserver();
    boardfiles::server.timeoutms = 20000;
    for (int colourful = 1; colourful >= 0; --colourful) {
        colourful ? colourfulboard(1920, 1080) : typicalboard(1920, 1080);
        const QByteArray png = boardfiles::smallestpng(board::bitmaps.papier, 1000);
        const std::string path = file("board.png", png.toStdString());
        for (int delay : {0, 20, 50}) {
            delayrelay relay(srv->port, delay);
            boardfiles::server.serverport = delay ? relay.port() : srv->port;
            QElapsedTimer clock;
            clock.start();
            const boardfiles::shareresult r = boardfiles::sharevisibleboard();
            const double one = clock.elapsed() / 1000.0;
            clock.restart();
            const std::string pieces = delay == 50 && colourful ? std::string("skipped") : boardfiles::uploadfile(path);
            const double many = clock.elapsed() / 1000.0;
            std::printf("figure: %s %lld bytes, %d ms each way: one request %.2f s (%s), pieces %.2f s (%s)\n",
                        colourful ? "colourful" : "typical", static_cast<long long>(png.size()), delay, one,
                        r.id.c_str(), many, pieces.c_str());
        }
    }
}

} // namespace
