// The teacher's side and the pupils' side against the real server: the board program's own
// share and version check, the pages and the pictures a browser gets.
#include <QImage>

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

} // namespace
