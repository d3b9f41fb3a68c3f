// Several servers on one PostgreSQL database, as a school board or a region runs them: the
// database is started by the test in its own folder (as a user of its own: PostgreSQL does not
// run as root), reached through a Unix socket there, and removed with the folder.
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <pwd.h>

#include "boardsfixture.h"
#include "boardsserver/boardstore.h"
#include "boardsserver/database.h"
#include "boardsserver/pages.h"

namespace {

// Runs a program to its end (at most two minutes), as `user` when the test runs as root; its
// exit status, -1 when it did not end.
int runas(const std::vector<std::string>& command, const std::string& user, const std::string& log) {
    std::vector<std::string> all;
    if (getuid() == 0) all = {"/usr/bin/setpriv", "--reuid=" + user, "--regid=nogroup", "--clear-groups", "--"};
    all.insert(all.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        dup2(out, 1);
        dup2(out, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out);
    int status = 0;
    for (int i = 0; i < 2400; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string postgresbin() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
        if (std::filesystem::exists(e.path() / "bin/initdb")) return (e.path() / "bin").string();
    return "";
}

// A PostgreSQL server of the test's own in `folder`, stopped with the test.
struct postgresserver {
    std::string bin, folder, data, sockets, log, user;
    bool started = false;

    explicit postgresserver(const std::string& in) : bin(postgresbin()), folder(in + "/pg") {
        data = folder + "/data";
        sockets = folder + "/s";
        log = folder + "/log";
        std::filesystem::create_directories(sockets);
        user = getuid() == 0 ? "nobody" : "";
        if (getuid() == 0) {
            const passwd* pw = getpwnam(user.c_str());
            if (!pw) return;
            for (const std::string& p : {folder, sockets}) chown(p.c_str(), pw->pw_uid, pw->pw_gid);
        }
        if (bin.empty()) return;
        if (runas({bin + "/initdb", "-D", data, "-A", "trust", "-U", "boards", "-E", "UTF8", "--locale=C", "--no-sync"},
                  user, log) != 0)
            return;
        started = runas({bin + "/pg_ctl", "-D", data, "-l", log + ".server", "-w", "-t", "90", "-o",
                         "-k " + sockets + " -c listen_addresses= -c fsync=off", "start"},
                        user, log) == 0;
    }
    ~postgresserver() {
        if (!bin.empty() && std::filesystem::exists(data + "/postmaster.pid"))
            runas({bin + "/pg_ctl", "-D", data, "-m", "immediate", "-w", "-t", "60", "stop"}, user, log);
    }
    std::string url() const { return "postgresql:///postgres?host=" + sockets + "&user=boards"; }
    std::string logs() const { return serverprocessdetail::slurp(log) + serverprocessdetail::slurp(log + ".server"); }
};

using postgres = boardsfixture;

// Two servers start together on an empty database (each makes the tables when they are not
// there); a board one takes in, the other serves, also when the pieces of one upload go to
// both; the administrator's tools reach the same boards.
TEST_F(postgres, twoserverssharetheboards) {
    postgresserver pg(t.str());
    ASSERT_FALSE(pg.bin.empty()) << "PostgreSQL is not installed (scripts/setup tests installs it)";
    ASSERT_TRUE(pg.started) << pg.logs();
    const std::vector<std::string> args = {"--config", t.str() + "/empty.conf", "--listen", "127.0.0.1:0", "--database", pg.url()};
    auto a = std::make_unique<serverprocess>(args, t.str(), "a", std::vector<std::string>{}, false);
    auto b = std::make_unique<serverprocess>(args, t.str(), "b", std::vector<std::string>{}, false);
    a->waitforport();
    b->waitforport();
    ASSERT_GT(a->port, 0) << a->errors();
    ASSERT_GT(b->port, 0) << b->errors();

    // The board program shares with one server; pupils open the board on the other.
    boardfiles::server.serverport = a->port;
    boardfiles::server.timeoutms = 60000;
    boardfiles::server.uploadms = 600000;
    const std::string shared = noisepng(120, 120, 5); // several pieces
    const std::string answer = upload(shared);
    ASSERT_TRUE(looksliketheanswer(answer)) << answer << a->errors();
    const std::string id = boardfiles::boardidof(answer);
    EXPECT_TRUE(get(b->port, "/" + id + ".png").body == shared) << b->errors();
    EXPECT_EQ(get(b->port, "/?" + id).status, 200);

    // One upload's pieces, by turns to each server.
    const std::string png = noisepng(100, 100, 6);
    std::string token = "*";
    for (std::size_t at = 0, turn = 0; at < png.size() && !token.empty(); at += 8192, ++turn)
        token = answerof(post(turn % 2 ? b->port : a->port, "file=" + token + "&data=" + hexof(png.substr(at, 8192))));
    ASSERT_TRUE(looksliketheanswer(token)) << a->errors() << b->errors();
    const std::string mixed = token.substr(0, 8);
    EXPECT_EQ(get(a->port, "/" + mixed + ".png").body, png);
    EXPECT_EQ(get(b->port, "/" + mixed + ".png").body, png);

    const programrun list = runboards({"--config", t.str() + "/empty.conf", "--database", pg.url(), "--list"}, t.str());
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(id), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(mixed), std::string::npos) << list.out;
    // Both servers have read the board when the administrator takes it down: neither serves it
    // at the next request.
    for (const int port : {a->port, b->port}) {
        EXPECT_EQ(get(port, "/?" + id).status, 200);
        EXPECT_EQ(get(port, "/" + id + ".png").body, shared);
    }
    const programrun removed =
        runboards({"--config", t.str() + "/empty.conf", "--database", pg.url(), "--delete", id}, t.str());
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(get(a->port, "/" + id + ".png").status, 404);
    EXPECT_EQ(get(b->port, "/?" + id).status, 404);
    EXPECT_EQ(get(a->port, "/?" + id).status, 404);
    EXPECT_EQ(get(b->port, "/" + id + ".png", "If-None-Match: \"" + id + "\"\r\n").status, 404);
    EXPECT_EQ(get(b->port, "/" + mixed + ".png").body, png);
    EXPECT_EQ(a->end(), 0);
    EXPECT_EQ(b->end(), 0);
}

// A store an older server wrote, in either kind of database: it opens, its board is served
// with the date it would have gone then, and a later start with other keep days keeps it.
TEST_F(postgres, astoreofanolderserveropens) {
    postgresserver pg(t.str());
    ASSERT_FALSE(pg.bin.empty()) << "PostgreSQL is not installed (scripts/setup tests installs it)";
    ASSERT_TRUE(pg.started) << pg.logs();
    const std::string png = noisepng(30, 30, 71);
    const long long created =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
        86400000;
    struct kind {
        std::string option, where;
        std::function<std::unique_ptr<boardsserver::connection>()> open;
    };
    const std::vector<kind> kinds = {
        {"--store", t.str() + "/store", [&] { return boardsserver::opensqlite(t.str() + "/store"); }},
        {"--database", pg.url(), [&] { return boardsserver::openpostgres(pg.url()); }},
    };
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.option);
        auto db = k.open();
        const std::string bytes = db->bytestype();
        db->query("CREATE TABLE boards (id TEXT PRIMARY KEY, secret TEXT, created BIGINT NOT NULL, touched BIGINT NOT NULL, "
                  "size BIGINT NOT NULL, parts BIGINT NOT NULL, walk TEXT NOT NULL, whole BIGINT NOT NULL, data " +
                      bytes + ")",
                  {});
        db->query("CREATE TABLE pieces (board TEXT NOT NULL, seq BIGINT NOT NULL, data " + bytes +
                      " NOT NULL, PRIMARY KEY (board, seq))",
                  {});
        db->query("CREATE INDEX boards_created ON boards (created)", {});
        db->query("INSERT INTO boards VALUES ('abcd2345', NULL, $1, $1, $2, 1, '', 1, $3)",
                  {boardsserver::value::of(created), boardsserver::value::of(static_cast<long long>(png.size())),
                   boardsserver::value::bytesof(png)});
        db.reset();
        for (const char* days : {"10", "3"}) {
            srv = std::make_unique<serverprocess>(
                std::vector<std::string>{"--config", t.str() + "/empty.conf", "--listen", "127.0.0.1:0", k.option, k.where,
                                         "--keep-days", days},
                t.str());
            ASSERT_GT(srv->port, 0) << srv->errors();
            EXPECT_EQ(get(srv->port, "/abcd2345.png").body, png) << days << srv->errors();
            EXPECT_EQ(get(srv->port, "/?abcd2345", "Accept-Language: en\r\n").body,
                      boardsserver::boardpage("en", "", "abcd2345", created + 10LL * 86400000));
            EXPECT_EQ(srv->end(), 0);
            db = k.open();
            const auto r = db->query("SELECT removes, cost FROM boards WHERE id = 'abcd2345'", {});
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0][0].i, created + 10LL * 86400000);
            EXPECT_EQ(r[0][1].i, static_cast<long long>(png.size()) + boardsserver::rowcost);
            db.reset();
        }
    }
}

} // namespace
