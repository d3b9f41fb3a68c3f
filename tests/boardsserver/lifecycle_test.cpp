// A board's life in the store: it survives a crash of the server once whole and is never
// served half, it goes when its removal date has come (never earlier to make room), and the
// administrator lists and removes boards.
#include <atomic>
#include <ctime>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "boardsfixture.h"
#include "boardsserver/boardstore.h"
#include "boardsserver/database.h"

namespace {

using lifecycle = boardsfixture;
using boardsserver::value;



// A kill -9 in the middle of an upload: after the restart the board that was whole is served
// as it was, the one under way is not served at all, and the store takes new boards.
TEST_F(lifecycle, akillduringanuploadlosesnowholeboardandservesnohalfone) {
    startserver();
    const std::string kept = noisepng(200, 200, 1);
    const std::string keptid = rawupload(srv->port, kept);
    ASSERT_EQ(keptid.size(), 8u);
    const std::string big = noisepng(820, 820, 2); // about 250 pieces
    std::atomic<int> answered{0};
    std::string cut;
    const int port = srv->port;
    std::thread uploader([&] {
        // The first answer names the board; the pieces go on until the server is gone.
        const std::string first = answerof(post(port, "file=*&data=" + hexof(big.substr(0, 8192))));
        cut = first.substr(0, first.find('.'));
        ++answered;
        std::string token = first;
        for (std::size_t at = 8192; at < big.size() && !token.empty(); at += 8192) {
            token = answerof(post(port, "file=" + token + "&data=" + hexof(big.substr(at, 8192))));
            if (!token.empty()) ++answered;
        }
    });
    for (int i = 0; i < 2400 && answered < 40; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    srv->end(SIGKILL);
    uploader.join();
    ASSERT_GE(answered.load(), 40);
    ASSERT_EQ(cut.size(), 8u);
    startserver();
    EXPECT_EQ(get(srv->port, "/" + keptid + ".png").body, kept);
    EXPECT_EQ(get(srv->port, "/?" + keptid).status, 200);
    EXPECT_EQ(get(srv->port, "/" + cut + ".png").status, 404);
    EXPECT_EQ(get(srv->port, "/?" + cut).status, 404);
    const std::string after = noisepng(90, 90, 3);
    const std::string afterid = rawupload(srv->port, after);
    EXPECT_EQ(get(srv->port, "/" + afterid + ".png").body, after);
    srv->end();
    auto db = boardsserver::opensqlite(t.str() + "/store");
    const auto check = db->query("PRAGMA integrity_check", {});
    ASSERT_FALSE(check.empty());
    EXPECT_EQ(check[0][0].s, "ok");
}

// Boards past --keep-days answer 404 and are removed from the store.
TEST_F(lifecycle, boardspasttheirdaysareremoved) {
    startserver({"--keep-days", "0.0001"}); // 8.64 seconds
    const std::string png = plainpng(30, 30, 0xFF112233);
    const std::string id = rawupload(srv->port, png);
    ASSERT_EQ(id.size(), 8u);
    EXPECT_EQ(get(srv->port, "/?" + id).status, 200);
    int status = 200;
    for (int i = 0; i < 600 && status == 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        status = get(srv->port, "/" + id + ".png").status;
    }
    EXPECT_EQ(status, 404);
    EXPECT_EQ(get(srv->port, "/?" + id).status, 404);
    // The sweep takes it out of the store as well.
    auto db = boardsserver::opensqlite(t.str() + "/store");
    long long left = 1;
    for (int i = 0; i < 600 && left; ++i) {
        left = db->query("SELECT COUNT(*) FROM boards", {})[0][0].i;
        if (left) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(left, 0);
}

// An upload never finished is dropped once it is older than any upload takes (ten minutes):
// its pieces leave the store and its id adds nothing more.
TEST_F(lifecycle, anuploadneverfinishedisdropped) {
    startserver();
    const std::string png = noisepng(80, 80, 21);
    const std::string token = answerof(post(srv->port, "file=*&data=" + hexof(png.substr(0, 8192))));
    ASSERT_FALSE(token.empty());
    auto db = boardsserver::opensqlite(t.str() + "/store");
    ASSERT_EQ(db->query("SELECT COUNT(*) FROM pieces", {})[0][0].i, 1);
    // Begun eleven minutes ago.
    db->query("UPDATE boards SET begun = begun - 660000", {});
    long long left = 1;
    for (int i = 0; i < 600 && left; ++i) {
        left = db->query("SELECT COUNT(*) FROM pieces", {})[0][0].i + db->query("SELECT COUNT(*) FROM boards", {})[0][0].i;
        if (left) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(left, 0);
    EXPECT_EQ(post(srv->port, "file=" + token + "&data=" + hexof(png.substr(8192, 8192))).status, 404);
}

// A full store refuses uploads and removes no board for them, however old; a board goes only
// when its removal date has come, named once in the log with why.
TEST_F(lifecycle, afullstorerefusesuploadsandremovesnoboard) {
    startserver({"--max-store-bytes", "40000"});
    const std::string a = noisepng(70, 70, 11), b = noisepng(70, 70, 12), c = noisepng(70, 70, 13);
    ASSERT_LT(a.size() + b.size() + 4 * boardsserver::rowcost, 40000u);
    ASSERT_GT(a.size() + b.size() + c.size(), 40000u);
    const std::string ida = rawupload(srv->port, a), idb = rawupload(srv->port, b);
    ASSERT_FALSE(ida.empty());
    ASSERT_FALSE(idb.empty());
    // Board a is two days old: it makes no room either, at any try.
    {
        auto db = boardsserver::opensqlite(t.str() + "/store");
        db->query("UPDATE boards SET created = created - 172800000 WHERE id = $1", {value::textof(ida)});
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const httpanswer first = post(srv->port, "file=*&data=" + hexof(c.substr(0, 8192)));
        ASSERT_EQ(first.status, 200) << "the first piece fits";
        const httpanswer full = post(srv->port, "file=" + answerof(first) + "&data=" + hexof(c.substr(8192)));
        EXPECT_EQ(full.status, 507);
        EXPECT_EQ(full.body, "The store is full");
    }
    EXPECT_EQ(get(srv->port, "/" + ida + ".png").body, a);
    EXPECT_EQ(get(srv->port, "/" + idb + ".png").body, b);
    // Board a's date has come: the sweep removes it, and then c fits.
    {
        auto db = boardsserver::opensqlite(t.str() + "/store");
        db->query("UPDATE boards SET removes = $2 WHERE id = $1", {value::textof(ida), value::of(wallclockms() - 1000)});
    }
    EXPECT_EQ(get(srv->port, "/" + ida + ".png").status, 404);
    bool named = false;
    for (int i = 0; i < 600 && !named; ++i) {
        named = srv->errors().find("board " + ida + ": removed") != std::string::npos;
        if (!named) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(named);
    const std::string idc = rawupload(srv->port, c);
    EXPECT_EQ(get(srv->port, "/" + idc + ".png").body, c);
    EXPECT_EQ(get(srv->port, "/" + idb + ".png").body, b);
    srv->end();
    const std::string log = srv->errors();
    EXPECT_EQ(occurrences(log, "board " + ida + ": removed (its keep days are over)"), 1u) << log;
    EXPECT_EQ(occurrences(log, "board " + idb + ": removed"), 0u) << log;
}

// The administrator's tools run against the store of the running server.
TEST_F(lifecycle, listanddelete) {
    startserver();
    const std::string a = plainpng(50, 20, 0xFF445566), b = noisepng(40, 40);
    // A board's removal date, as the list writes it (UTC, to the minute).
    const auto dateof = [](long long seconds) {
        const std::time_t at = std::time_t(seconds);
        std::tm utc{};
        gmtime_r(&at, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
        return std::string(text);
    };
    const long long keep = 93LL * 86400;
    const long long before = std::time(nullptr);
    const std::string ida = rawupload(srv->port, a), idb = rawupload(srv->port, b);
    const long long after = std::time(nullptr);
    ASSERT_EQ(ida.size(), 8u);
    ASSERT_EQ(idb.size(), 8u);
    // Listed by a run told of other keep days: each board's date is the one fixed as it came.
    programrun list = runboards({"--config", t.str() + "/empty.conf", "--store", t.str() + "/store", "--keep-days", "2",
                                 "--list"},
                                t.str());
    EXPECT_EQ(list.status, 0) << list.err;
    for (const auto& [id, bytes] : {std::pair{ida, a.size()}, std::pair{idb, b.size()}}) {
        const auto at = list.out.find(id);
        ASSERT_NE(at, std::string::npos) << list.out;
        std::istringstream line(list.out.substr(at + 8, list.out.find('\n', at) - at - 8));
        unsigned long long size = 0;
        std::string day, minute, zone;
        line >> size >> day >> minute >> zone;
        EXPECT_EQ(size, bytes) << list.out;
        const std::string date = day + " " + minute + " " + zone;
        EXPECT_GE(date, dateof(before + keep)) << list.out;
        EXPECT_LE(date, dateof(after + keep)) << list.out;
    }
    const programrun removed = runboards({"--config", t.str() + "/empty.conf", "--store", t.str() + "/store", "--delete", ida}, t.str());
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(get(srv->port, "/?" + ida).status, 404);
    EXPECT_EQ(get(srv->port, "/" + ida + ".png").status, 404);
    EXPECT_EQ(get(srv->port, "/" + idb + ".png").body, b);
    list = runboards({"--config", t.str() + "/empty.conf", "--store", t.str() + "/store", "--list"}, t.str());
    EXPECT_EQ(list.out.find(ida), std::string::npos);
    EXPECT_NE(list.out.find(idb), std::string::npos);
    const programrun again = runboards({"--config", t.str() + "/empty.conf", "--store", t.str() + "/store", "--delete", ida}, t.str());
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find(ida), std::string::npos);
}

} // namespace
