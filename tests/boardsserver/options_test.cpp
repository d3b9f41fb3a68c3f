// The administrator's side of the program: its options and configuration file, and the parts
// of the server that are pure logic (the pages' language, the walk of a PNG's chunks).
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include "boardsfixture.h"
#include "boardsserver/pages.h"
#include "boardsserver/pngcheck.h"

namespace {

using options = boardsfixture;

// A wrong value ends the program at once with one line on its error output and status 2.
TEST_F(options, wrongvaluesendwithstatustwo) {
    const std::string conf = t.str() + "/empty.conf";
    // Several rows sit just past a limit: port 65536 is one above the highest port, /33 and /129
    // are one bit more than an IPv4 and an IPv6 address have, and " , " is a list with nothing in
    // it. Two rows have one element: an option with its value left out, and a name without its
    // dashes.
    const std::vector<std::vector<std::string>> rows = {
        {"--listen", "localhost:80"},
        {"--listen", "127.0.0.1"},
        {"--listen", "127.0.0.1:65536"},
        {"--listen", "[::1]80"},
        {"--keep-days", "0"},
        {"--keep-days", "-3"},
        {"--keep-days", "ten"},
        {"--keep-days", "1e3"},
        {"--newest-version", "1.0-beta"},
        {"--newest-version", "123456789012345678901"},
        {"--max-board-bytes", "12k"},
        {"--max-board-bytes", "-1"},
        {"--script", "/vimrano.asp"},
        {"--script", "../x"},
        {"--script", "a b"},
        {"--database", "mysql://x"},
        {"--title", "a\nb"},
        {"--max-connections", "0"},
        {"--trusted-proxy", "localhost"},
        {"--trusted-proxy", "10.0.0.0/33"},
        {"--trusted-proxy", "10.0.0.1, ::1/129"},
        {"--trusted-proxy", " , "},
        {"--unknown", "1"},
        {"--keep-days"},
        {"keep-days=3"},
        {"--config", t.str() + "/missing.conf"},
    };
    for (const auto& args : rows) {
        // The row follows a --config and a --store that every run gets, so the last row gives
        // --config twice and must still be refused for its missing file.
        std::vector<std::string> all = {"--config", conf, "--store", t.str() + "/store"};
        all.insert(all.end(), args.begin(), args.end());
        const programrun r = runboards(all, t.str());
        // A row without a value has no args[1], hence the size check. The trace comes after the
        // run because it only labels the expectations below.
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        EXPECT_EQ(r.status, 2) << r.err;
        // Exactly one newline means one line: a message that repeated the title "a\nb" as it
        // stands would count two and fail here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // A search backwards from position 0 can match only at the very start, so a result of 0
        // means the line begins with the program's name.
        EXPECT_EQ(r.err.rfind("vimrano-boards: ", 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // One check after the loop is enough, since every run names the same store folder.
    EXPECT_FALSE(std::filesystem::exists(t.path / "store")) << "a wrong option made the store";
}

TEST_F(options, helpnameseveryoption) {
    // Unlike a refused option, help is a success: its text goes to standard output and the status
    // is 0.
    const programrun r = runboards({"--help"}, t.str());
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--listen", "--store", "--database", "--script", "--keep-days", "--newest-version",
                               "--max-board-bytes", "--max-store-bytes", "--title", "--config", "--list", "--delete",
                               "--max-connections", "--max-connections-per-address"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// The configuration file sets what the command line does not; the command line wins.
TEST_F(options, configurationfileandcommandline) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the server reads it. The extra spaces around the title must be gone in the page
    // below.
    std::ofstream(t.str() + "/boards.conf") << "# the school's server\n"
                                               "newest-version = 4.5\n"
                                               "  title =  Het Lyceum  \n"
                                               "script = share/upload.php\n";
    // Port 0 lets the system choose a free port; srv->port holds the one it chose. Title, script
    // and newest version are left out here, so their values can come only from the file.
    srv = std::make_unique<serverprocess>(
        std::vector<std::string>{"--config", t.str() + "/boards.conf", "--listen", "127.0.0.1:0", "--store", t.str() + "/store"},
        t.str());
    ASSERT_GT(srv->port, 0) << srv->errors();
    EXPECT_EQ(post(srv->port, "version=?", "share/upload.php").body, "<VIMRANO>4.5");
    // Without a path, post uses its default one, which no longer answers once the file has set
    // another script.
    EXPECT_EQ(post(srv->port, "version=?").status, 404);
    EXPECT_NE(get(srv->port, "/").body.find("<h1>Het Lyceum</h1>"), std::string::npos);
    srv->end();
    // This run opens the same store, so the first server is ended before it. It sets the version
    // as one word with "=" and the title as two, while the script still comes from the file. The
    // title is made of markup characters to show that the page escapes them.
    srv = std::make_unique<serverprocess>(std::vector<std::string>{"--config", t.str() + "/boards.conf", "--listen",
                                                                   "127.0.0.1:0", "--store", t.str() + "/store",
                                                                   "--newest-version=5.0", "--title", "<b>&"},
                                          t.str());
    ASSERT_GT(srv->port, 0) << srv->errors();
    EXPECT_EQ(post(srv->port, "version=?", "share/upload.php").body, "<VIMRANO>5.0");
    EXPECT_NE(get(srv->port, "/").body.find("<h1>&lt;b&gt;&amp;</h1>"), std::string::npos);
    std::ofstream(t.str() + "/bad.conf") << "keep-days = 30\nsecret-option = 1\n";
    const programrun bad = runboards({"--config", t.str() + "/bad.conf", "--list"}, t.str());
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bad.conf:2"), std::string::npos) << bad.err;
}

TEST(pagelanguage, browserslanguagesamongtheprogramsnine) {
    struct row {
        const char* accept;
        const char* language;
    };
    // The weights decide, not the order: "en;q=0.2, fr;q=0.7" gives fr. A language without pages
    // is passed over, so "ja,de;q=0.5" gives de, and q=0 rules a language out. Regions are dropped
    // except for Portuguese, where plain pt means pt-PT. When nothing fits, the answer is en.
    const row rows[] = {
        {"", "en"},
        {"nl-BE,nl;q=0.9,en;q=0.8", "nl"},
        {"de-CH", "de"},
        {"fr-CA,fr;q=0.9", "fr"},
        {"es-419", "es"},
        {"hr", "hr"},
        {"it-IT", "it"},
        {"pt-BR,pt;q=0.9", "pt-BR"},
        {"pt-PT", "pt-PT"},
        {"pt", "pt-PT"},
        {"ja,de;q=0.5", "de"},
        {"en;q=0.2, fr;q=0.7", "fr"},
        {"DE-de", "de"},
        {"sv, fi", "en"},
        {"de;q=0", "en"},
        {"*", "en"},
    };
    for (const row& r : rows) EXPECT_EQ(boardsserver::pagelanguage(r.accept), r.language) << r.accept;
}

// Every page says its language, keeps to the pages' one style sheet (the policy names its
// hash) and loads nothing from elsewhere.
TEST(pages, languagestylesheetandnothingfromelsewhere) {
    for (const char* language : {"nl", "en", "de", "fr", "es", "hr", "it", "pt-PT", "pt-BR"}) {
        for (const std::string& page : {boardsserver::boardpage(language, "", "abcdefgh", 1800000000000LL),
                                        boardsserver::missingpage(language, "x"), boardsserver::frontpage(language, "")}) {
            EXPECT_NE(page.find("<html lang=\"" + std::string(language) + "\">"), std::string::npos) << page;
            EXPECT_EQ(page.find("<script"), std::string::npos);
            EXPECT_EQ(page.find("http"), std::string::npos) << "an address elsewhere: " << page;
            // A hash in style-src covers the text of a style element, not style attributes, so a
            // browser would ignore an attribute like this.
            EXPECT_EQ(page.find("style=\""), std::string::npos) << "a style the policy does not allow";
        }
    }
    // The time is in milliseconds since 1970 and falls at 08:00 UTC, so the date is the same in
    // time zones from UTC-8 eastward.
    const std::string page = boardsserver::boardpage("en", "", "abcdefgh", 1800000000000LL); // 15 January 2027
    EXPECT_NE(page.find("15 January 2027"), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"/abcdefgh.png?download\" download="), std::string::npos) << page;
    // The browser hashes the exact text between the tags, so the 7 characters of "<style>" are
    // skipped and nothing is trimmed; a single changed space would give another hash and an
    // unstyled page.
    const std::string style = page.substr(page.find("<style>") + 7, page.find("</style>") - page.find("<style>") - 7);
    const std::string hash =
        QCryptographicHash::hash(QByteArray::fromStdString(style), QCryptographicHash::Sha256).toBase64().toStdString();
    EXPECT_NE(boardsserver::pagepolicy().find("style-src 'sha256-" + hash + "'"), std::string::npos);
    EXPECT_NE(boardsserver::pagepolicy().find("default-src 'none'"), std::string::npos);
}

// The walk over a picture's chunks gives the same verdict however its bytes are cut into
// pieces (a piece may end inside a chunk's length or type), and its state survives being
// written down between pieces, as a shared database keeps it.
TEST(pngwalk, sameverdictwhereverthepiecesend) {
    const std::string good = noisepng(30, 30);
    struct row {
        const char* name;
        std::string png;
        boardsserver::pngverdict verdict;
    };
    const std::vector<row> rows = {
        {"whole", good, boardsserver::pngverdict::whole},
        {"cut short", good.substr(0, good.size() - 1), boardsserver::pngverdict::more},
        {"one byte after", good + "x", boardsserver::pngverdict::trailing},
        {"a broken chunk type", good.substr(0, 33) + be32bytes(4) + "I#AT" + std::string(16, 'z'), boardsserver::pngverdict::notpng},
    };
    for (const row& r : rows) {
        // The signature (8 bytes) and the IHDR chunk (25) end at 33. The first piece therefore
        // stops before the next chunk, inside its length (34), between length and type (37),
        // inside the type (40) or right after it (41).
        for (std::size_t first : {std::size_t(33), std::size_t(34), std::size_t(37), std::size_t(40), std::size_t(41)}) {
            for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(7), std::size_t(8192)}) {
                boardsserver::pngwalk walk;
                boardsserver::pngverdict v = boardsserver::feedpng(walk, std::string_view(r.png).substr(0, first), 1 << 20);
                std::size_t at = first;
                // The walk stops at the first verdict other than more. By then at has already
                // moved past the piece just fed, so it shows whether bytes are left over.
                for (; at < r.png.size() && v == boardsserver::pngverdict::more; at += piece) {
                    const auto kept = boardsserver::pngwalk::load(walk.save());
                    ASSERT_TRUE(kept);
                    walk = *kept;
                    v = boardsserver::feedpng(walk, std::string_view(r.png).substr(at, piece), 1 << 20);
                }
                // Bytes left after a whole picture are refused by the server as added to a
                // finished board.
                if (v == boardsserver::pngverdict::whole && at < r.png.size()) v = boardsserver::pngverdict::trailing;
                // The row with one byte after reaches trailing in two ways. In pieces of 1 the
                // walk says whole with the "x" still unread, and the line above turns that into
                // trailing; in one piece of 8192 the walk sees the "x" itself and must say so.
                EXPECT_EQ(v, r.verdict) << r.name << ", first " << first << ", pieces of " << piece;
            }
        }
    }
    // The size each way is read from the head.
    boardsserver::pngwalk walk;
    EXPECT_EQ(boardsserver::feedpng(walk, good, 1 << 20), boardsserver::pngverdict::whole);
    EXPECT_EQ(walk.width, 30);
    EXPECT_EQ(walk.height, 30);
    EXPECT_TRUE(boardsserver::pngdecodes(good, 30, 30, 1000));
    // The same bytes are refused when the width asked for is 31 instead of the picture's 30.
    EXPECT_FALSE(boardsserver::pngdecodes(good, 31, 30, 1000));
}

} // namespace
