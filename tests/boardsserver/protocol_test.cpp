// The teacher's side and the pupils' side against the real server: the board program's own
// share and version check, the pages and the pictures a browser gets.
#include <algorithm>
#include <thread>

#include <QImage>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "boardsfixture.h"
#include "services/helpers.h"

namespace {

using protocol = boardsfixture;

// The uploads of the board program, from one piece to many: each answer's board id opens the
// very bytes that were sent, and the page shows them.
TEST_F(protocol, uploadsarriveastheyweresent) {
    startserver();
    struct row {
        const char* name;
        std::string png;
        std::size_t pieces;
    };
    const std::vector<row> rows = {
        {"one piece", plainpng(40, 30, 0xFF00FF00), 1},
        {"8192 bytes, one piece", pngofsize(8192), 1},
        {"8193 bytes, the second piece one byte", pngofsize(8193), 2},
        {"a board of 2 MB", noisepng(820, 820), 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.pieces) {
            EXPECT_EQ((r.png.size() * 2 + 16383) / 16384, r.pieces);
        }
        const std::string answer = upload(r.png);
        ASSERT_TRUE(looksliketheanswer(answer)) << answer;
        const std::string id = boardfiles::boardidof(answer);
        const httpanswer picture = get(srv->port, "/" + id + ".png");
        EXPECT_EQ(picture.status, 200);
        EXPECT_EQ(picture.headers.count("content-type") ? picture.headers.at("content-type") : "", "image/png");
        EXPECT_TRUE(picture.body == r.png) << picture.body.size() << " bytes served of " << r.png.size();
        const httpanswer page = get(srv->port, "/?" + id);
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("<img src=\"/" + id + ".png\""), std::string::npos) << page.body;
    }
    EXPECT_GE(noisepng(820, 820).size(), 2000000u);
}

// The share button's whole road: the visible board saved, sent and opened by its id.
TEST_F(protocol, theshareboardsidopensthevisibleboard) {
    startserver();
    board::bitmaps.papier = platform::Surface(320, 200, 0x0000FF);
    const std::string id = boardfiles::shareboard();
    ASSERT_EQ(id.size(), 8u) << id;
    const httpanswer picture = get(srv->port, "/" + id + ".png");
    ASSERT_EQ(picture.status, 200);
    const QImage shown = QImage::fromData(QByteArray::fromStdString(picture.body), "png");
    EXPECT_EQ(shown.size(), QSize(320, 200));
    EXPECT_EQ(shown.pixel(10, 10) & 0xFFFFFF, 0xFF0000u); // the program's colour numbers are BGR
}

// The version check: the program's own version by default, the administrator's when set.
TEST_F(protocol, versionquery) {
    startserver();
    EXPECT_EQ(boardfiles::latestversion(), services::versiontext());
    srv->end();
    startserver({"--newest-version", "3.2.1"});
    EXPECT_EQ(boardfiles::latestversion(), "3.2.1");
    // What goes on the wire: exactly the marker and the version.
    const httpanswer raw = post(srv->port, "version=?");
    EXPECT_EQ(raw.status, 200);
    EXPECT_EQ(raw.body, "<VIMRANO>3.2.1");
    // As an HTTP/1.0 client asks, with nothing but the form's type and length.
    const httpanswer old = exchangeraw(srv->port, "POST /vimrano.asp HTTP/1.0\r\nContent-Type: "
                                                  "application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\nversion=?");
    EXPECT_EQ(old.body, "<VIMRANO>3.2.1");
}

// Only a good answer carries the marker, always written in capitals; a refusal carries none,
// so the board program never takes a refusal for an id.
TEST_F(protocol, markeronlyongoodanswersandalwaysincapitals) {
    startserver();
    const std::string png = plainpng(16, 16, 0xFFFFFFFF);
    struct row {
        const char* name;
        std::string body;
        bool marked;
    };
    const std::vector<row> rows = {
        {"version", "version=?", true},
        {"first piece", "file=*&data=" + hexof(png), true},
        {"lower-case hexadecimal", "file=*&data=" + QByteArray::fromStdString(png).toHex().toStdString(), true},
        {"not hexadecimal", "file=*&data=89504G", false},
        {"no data", "file=*", false},
        {"not a PNG", "file=*&data=" + hexof(std::string(100, 'a')), false},
        {"unknown upload", "file=abcdefgh.xyz&data=00", false},
        {"another field", "name=x", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const httpanswer a = post(srv->port, r.body);
        EXPECT_EQ(a.body.rfind("<VIMRANO>", 0) == 0, r.marked) << a.status << " " << a.body;
        EXPECT_EQ(a.status == 200, r.marked) << a.body;
        std::string lower = a.body.substr(0, 9);
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!r.marked) {
            EXPECT_NE(lower, "<vimrano>") << a.body;
        }
    }
}

// The pupils' side as a browser gets it: the page in the browser's language, the picture as a
// download, the unknown id's page in the same language with 404, each under the strict policy.
TEST_F(protocol, pupilspagesandpicture) {
    startserver({"--title", "Lyceum"});
    const std::string png = plainpng(64, 48, 0xFFFFFFFF);
    const std::string id = rawupload(srv->port, png);
    ASSERT_EQ(id.size(), 8u);
    auto header = [](const httpanswer& a, const std::string& name) {
        return a.headers.count(name) ? a.headers.at(name) : std::string();
    };
    const httpanswer page = get(srv->port, "/?" + id, "Accept-Language: fr-BE,fr;q=0.9,en;q=0.5\r\n");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(header(page, "content-type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<html lang=\"fr\">"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("Télécharger l’image"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("<h1>Lyceum</h1>"), std::string::npos);
    // A pupil who types the id in capitals gets the same board.
    std::string typed = id;
    for (char& c : typed) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(get(srv->port, "/?" + typed).status, 200);
    const httpanswer missing = get(srv->port, "/?zzzzzzzz", "Accept-Language: fr\r\n");
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("<html lang=\"fr\">"), std::string::npos);
    EXPECT_NE(missing.body.find("Ce tableau n’existe pas"), std::string::npos) << missing.body;
    // The picture opens in the browser; the page's download link saves it.
    const httpanswer picture = get(srv->port, "/" + id + ".png");
    EXPECT_EQ(header(picture, "content-disposition"), "inline; filename=\"vimrano-" + id + ".png\"");
    const std::string lead = "class=\"download\" href=\"";
    const auto link = page.body.find(lead);
    ASSERT_NE(link, std::string::npos);
    const auto from = link + lead.size();
    const std::string target = page.body.substr(from, page.body.find('"', from) - from);
    const httpanswer saved = get(srv->port, target);
    EXPECT_EQ(header(saved, "content-disposition"), "attachment; filename=\"vimrano-" + id + ".png\"") << target;
    EXPECT_EQ(saved.body, png);
    for (const httpanswer* a : {&page, &missing, &picture, &saved}) {
        EXPECT_EQ(header(*a, "x-content-type-options"), "nosniff");
        EXPECT_EQ(header(*a, "content-security-policy").rfind("default-src 'none'; img-src 'self'; style-src 'sha256-", 0), 0u);
        EXPECT_EQ(header(*a, "set-cookie"), "");
    }
    const httpanswer front = get(srv->port, "/", "Accept-Language: sv\r\n");
    EXPECT_EQ(front.status, 200);
    EXPECT_NE(front.body.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(front.body.find("<h1>Lyceum</h1>"), std::string::npos);
}

// Teachers share at the same moment: each upload gets a board of its own with its own bytes,
// and pupils are served meanwhile.
TEST_F(protocol, uploadsatthesametimestayapart) {
    startserver();
    constexpr int teachers = 6;
    std::vector<std::string> pngs, ids(teachers);
    for (int i = 0; i < teachers; ++i) pngs.push_back(noisepng(90 + i, 90, unsigned(100 + i))); // several pieces each
    const int port = srv->port;
    std::vector<std::thread> uploads;
    for (int i = 0; i < teachers; ++i) uploads.emplace_back([&, i] { ids[std::size_t(i)] = rawupload(port, pngs[std::size_t(i)]); });
    int front = 0;
    for (int i = 0; i < 20; ++i) front += get(port, "/").status == 200;
    for (std::thread& u : uploads) u.join();
    EXPECT_EQ(front, 20);
    for (int i = 0; i < teachers; ++i) {
        ASSERT_EQ(ids[std::size_t(i)].size(), 8u) << i;
        EXPECT_TRUE(get(port, "/" + ids[std::size_t(i)] + ".png").body == pngs[std::size_t(i)]) << i;
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

// A browser's connection is kept for its next requests (the page, then its picture): each
// answer on it comes whole without the connection being closed.
TEST_F(protocol, connectionsarekeptforthenextrequest) {
    startserver();
    const std::string png = plainpng(20, 20, 0xFF808080);
    const std::string id = rawupload(srv->port, png);
    ASSERT_EQ(id.size(), 8u);
    const int fd = connectto(srv->port);
    ASSERT_GE(fd, 0);
    for (const std::string& target : {"/?" + id, "/" + id + ".png", std::string("/")}) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size())) << target;
        // The answer's head and its body, by its length.
        std::string in;
        std::size_t whole = std::string::npos;
        char buffer[4096];
        while (whole == std::string::npos || in.size() < whole) {
            pollfd p{fd, POLLIN, 0};
            ASSERT_GT(poll(&p, 1, 30000), 0) << target << ": no answer";
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            ASSERT_GT(n, 0) << target << ": the connection was closed";
            in.append(buffer, std::size_t(n));
            const httpanswer a = parseanswer(in);
            if (a.status && a.headers.count("content-length"))
                whole = in.find("\r\n\r\n") + 4 + std::stoul(a.headers.at("content-length"));
        }
        const httpanswer a = parseanswer(in);
        EXPECT_EQ(a.status, 200) << target;
        EXPECT_EQ(a.headers.count("connection") ? a.headers.at("connection") : "", "") << target;
    }
    close(fd);
}

// Under systemd the server takes the socket it is handed (so that port 80 needs no root),
// not its --listen address; one handed to another process is not its own.
TEST_F(protocol, takesthesocketsystemdhandsover) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 16), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    // A --listen address no process here can take: only the handed socket can serve.
    const std::vector<std::string> args = {"--config", t.str() + "/empty.conf", "--listen", "192.0.2.1:80", "--store",
                                           t.str() + "/store"};
    srv = std::make_unique<serverprocess>(args, t.str(), "activated", std::vector<std::string>{}, true, fd);
    close(fd);
    ASSERT_EQ(srv->port, port) << srv->errors();
    EXPECT_EQ(post(port, "version=?").body.rfind("<VIMRANO>", 0), 0u);
    srv->end();
    // The same variables meant for another process: the server binds its own address, which
    // here fails.
    const programrun other = runboards({"--config", t.str() + "/empty.conf", "--listen", "192.0.2.1:80", "--store",
                                        t.str() + "/store"},
                                       t.str(), {"LISTEN_PID=1", "LISTEN_FDS=1"});
    EXPECT_EQ(other.status, 1) << other.err;
    EXPECT_NE(other.err.find("192.0.2.1:80"), std::string::npos) << other.err;
}

} // namespace
