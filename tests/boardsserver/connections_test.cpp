// Clients that hold the server's connections, requests at the edges of HTTP, a front server's
// X-Forwarded-For and the limit on wrong ids: what a server on the open internet meets. The
// slow clients come from addresses of 127.0.0.0/8 of their own (Linux routes the whole block to
// the loopback device); the IPv6 blocks live in a network namespace of the test's own.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <netinet/in.h>
#include <sys/wait.h>

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include "boardsfixture.h"
#include "boardsserver/connguard.h"
#include "boardsserver/database.h"
#include "boardsserver/ratelimit.h"
#include "boardsserver/refusallog.h"

namespace {

using connections = boardsfixture;
using clock_type = std::chrono::steady_clock;

// A connection to `to` (127.0.0.1 unless told) from the address `from`; -1 when it cannot be made.
int connectfrom(int port, const std::string& from, const std::string& to = "127.0.0.1") {
    const bool six = from.find(':') != std::string::npos;
    const int fd = socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage here{}, there{};
    socklen_t length = 0;
    if (six) {
        auto* h = reinterpret_cast<sockaddr_in6*>(&here);
        auto* t = reinterpret_cast<sockaddr_in6*>(&there);
        h->sin6_family = t->sin6_family = AF_INET6;
        inet_pton(AF_INET6, from.c_str(), &h->sin6_addr);
        inet_pton(AF_INET6, to.c_str(), &t->sin6_addr);
        t->sin6_port = htons(uint16_t(port));
        length = sizeof(sockaddr_in6);
    } else {
        auto* h = reinterpret_cast<sockaddr_in*>(&here);
        auto* t = reinterpret_cast<sockaddr_in*>(&there);
        h->sin_family = t->sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &h->sin_addr);
        inet_pton(AF_INET, to.c_str(), &t->sin_addr);
        t->sin_port = htons(uint16_t(port));
        length = sizeof(sockaddr_in);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&here), length) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&there), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendall(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += std::size_t(n);
    }
    return true;
}

// One request from `from`, whole, and its answer.
httpanswer askfrom(int port, const std::string& from, const std::string& request, const std::string& to = "127.0.0.1") {
    const int fd = connectfrom(port, from, to);
    if (fd < 0) return {};
    sendall(fd, request);
    const std::string raw = readall(fd);
    close(fd);
    return parseanswer(raw);
}

std::string getrequest(const std::string& target, const std::string& headers = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers + "\r\n";
}

// Half a request on each connection; how many of them the server closes within a few seconds
// (well within the deadline for headers: a connection refused is closed at once).
std::size_t closedsoon(const std::vector<int>& held) {
    for (int fd : held) sendall(fd, "GET / HTTP/1.1\r\n");
    std::vector<bool> closed(held.size(), false);
    char buffer[4096];
    for (const auto until = clock_type::now() + std::chrono::seconds(3); clock_type::now() < until;) {
        std::vector<pollfd> open;
        for (std::size_t i = 0; i < held.size(); ++i)
            if (!closed[i]) open.push_back({held[i], POLLIN, 0});
        if (open.empty() || poll(open.data(), open.size(), 100) <= 0) continue;
        for (const pollfd& p : open)
            if (p.revents && recv(p.fd, buffer, sizeof buffer, 0) <= 0)
                closed[std::size_t(std::find(held.begin(), held.end(), p.fd) - held.begin())] = true;
    }
    return std::size_t(std::count(closed.begin(), closed.end(), true));
}

// Slow connections: each sends its start and then a little more every `everyms`, never
// finishing; the server's closes are watched.
struct slowclients {
    std::vector<int> fds;
    std::vector<bool> closed;
    std::vector<int> sent;
    std::string start, more;

    slowclients(int port, int count, int firstaddress, int addresses, std::string start_, std::string more_)
        : start(std::move(start_)), more(std::move(more_)) {
        for (int i = 0; i < count; ++i) {
            const int fd = connectfrom(port, "127.0.0." + std::to_string(firstaddress + i % addresses));
            fds.push_back(fd);
            closed.push_back(fd < 0);
            sent.push_back(0);
            if (fd >= 0) sendall(fd, start);
        }
    }
    ~slowclients() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    std::size_t count() const { return std::size_t(std::count(closed.begin(), closed.end(), true)); }
    // Reads what came within `waitms`, marking the connections the server closed.
    void watch(int waitms) {
        const auto until = clock_type::now() + std::chrono::milliseconds(waitms);
        char buffer[4096];
        while (clock_type::now() < until) {
            std::vector<pollfd> open;
            for (std::size_t i = 0; i < fds.size(); ++i)
                if (!closed[i]) open.push_back({fds[i], POLLIN, 0});
            if (open.empty()) return;
            if (poll(open.data(), open.size(), 100) <= 0) continue;
            for (const pollfd& p : open)
                if (p.revents && recv(p.fd, buffer, sizeof buffer, 0) <= 0)
                    closed[std::size_t(std::find(fds.begin(), fds.end(), p.fd) - fds.begin())] = true;
        }
    }
    // A little more on every connection still open.
    void drip() {
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (!closed[i]) sendall(fds[i], more), ++sent[i];
    }
};

// Connections that send a header line every second, never a whole request, from ten
// addresses: each is closed by the deadline for its headers (the idle cut never comes, as the
// lines keep coming), and a pupil from another address is answered all along.
TEST_F(connections, slowheadersareclosedwhileapupilisanswered) {
    startserver();
    slowclients slow(srv->port, 300, 11, 10, "GET / HTTP/1.1\r\nHost: x\r\n", "X-Slow: 1\r\n");
    EXPECT_EQ(slow.count(), 0u) << "connections refused at once";
    int asked = 0, answered = 0;
    // Generous: the deadline is 10 s, the bound 120 s.
    for (const auto until = clock_type::now() + std::chrono::seconds(120); clock_type::now() < until && slow.count() < 300;) {
        slow.drip();
        slow.watch(1000);
        ++asked;
        answered += askfrom(srv->port, "127.0.0.2", getrequest("/")).status == 200;
    }
    EXPECT_EQ(slow.count(), 300u);
    EXPECT_EQ(answered, asked);
    EXPECT_GE(asked, 5) << "the slow connections went before their headers' deadline";
    // The closes are written once each minute's first time, not once per connection.
    const std::string log = srv->errors();
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = log.find("no whole request in time", at)) != std::string::npos; ++at) ++lines;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 4u) << log;
}

// Bodies that come a few bytes a second are closed once they fall behind the least rate; a
// quick upload from another address is answered meanwhile.
TEST_F(connections, slowbodiesareclosed) {
    startserver();
    const std::string head = "POST /vimrano.asp HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: 16000\r\n\r\nfile=*&data=";
    slowclients slow(srv->port, 100, 11, 10, head, "AB");
    int asked = 0, answered = 0;
    for (const auto until = clock_type::now() + std::chrono::seconds(120); clock_type::now() < until && slow.count() < 100;) {
        slow.drip();
        slow.watch(1000);
        ++asked;
        const httpanswer a = askfrom(srv->port, "127.0.0.2",
                                     "POST /vimrano.asp HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                                     "application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\nversion=?");
        answered += a.status == 200 && a.body.rfind("<VIMRANO>", 0) == 0;
    }
    EXPECT_EQ(slow.count(), 100u);
    EXPECT_EQ(answered, asked);
}

// At its limit the server closes the connection that has waited longest for its request to
// take a new one; a quick client is never the one turned away.
TEST_F(connections, atthelimittheslowestgiveway) {
    startserver({"--max-connections", "60"});
    slowclients slow(srv->port, 60, 11, 10, "GET / HTTP/1.1\r\n", "X-Slow: 1\r\n");
    slow.watch(300);
    ASSERT_EQ(slow.count(), 0u);
    // Quick clients that keep their connections (as a browser does) after their answer.
    int answered = 0;
    std::vector<int> quick;
    for (int i = 0; i < 20; ++i) {
        const int fd = connectfrom(srv->port, "127.0.0.2");
        quick.push_back(fd);
        if (fd < 0 || !sendall(fd, "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n")) continue;
        std::string head;
        char buffer[4096];
        for (pollfd p{fd, POLLIN, 0}; head.find("\r\n\r\n") == std::string::npos && poll(&p, 1, 30000) > 0;) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, std::size_t(n));
        }
        answered += parseanswer(head).status == 200;
    }
    EXPECT_EQ(answered, 20);
    slow.watch(1000);
    for (int fd : quick)
        if (fd >= 0) close(fd);
    // Each quick client took the place of one slow connection, the oldest first.
    EXPECT_GE(slow.count(), 15u);
    std::size_t lastclosed = 0;
    for (std::size_t i = 0; i < slow.closed.size(); ++i)
        if (slow.closed[i]) lastclosed = i;
    EXPECT_LT(lastclosed, 40u) << "a connection newer than the oldest waiting ones was closed";
}

// One address gets its share of connections and no more, an IPv6 client counted by its
// address alone (::1 here); a trusted proxy's connections are not counted against it.
TEST_F(connections, anaddressgetsitsshare) {
    std::vector<std::string> args = baseargs();
    args[3] = "[::]:0";
    args.insert(args.end(), {"--max-connections-per-address", "4", "--trusted-proxy", "127.0.0.3"});
    serverprocess server(args, t.str(), "v6", {}, false);
    int port = 0;
    for (int i = 0; i < 1200 && !port; ++i) {
        const std::string out = serverprocessdetail::slurp(server.outfile);
        const auto at = out.find("http://[::]:");
        if (at != std::string::npos && out.find("/\n", at) != std::string::npos) port = std::atoi(out.c_str() + at + 12);
        else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(port, 0) << server.errors();
    struct row {
        const char* name;
        std::string from, to;
        std::size_t closed;
    };
    const std::vector<row> rows = {
        {"IPv4", "127.0.0.11", "127.0.0.1", 1},
        {"IPv6 ::1", "::1", "::1", 1},
        {"a trusted proxy", "127.0.0.3", "127.0.0.1", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<int> held;
        for (int i = 0; i < 5; ++i) held.push_back(connectfrom(port, r.from, r.to));
        EXPECT_EQ(closedsoon(held), r.closed);
        // Another address is served meanwhile.
        EXPECT_EQ(askfrom(port, "127.0.0.2", getrequest("/")).status, 200);
        for (int fd : held) close(fd);
    }
}

// The IPv6 block of a home (a /64) counts as one address: five addresses of one block share
// one share, another block has its own. Runs in a network namespace of the test's own (a
// normal user's too), where the blocks live on the loopback device.
TEST_F(connections, anipv6blockcountsasoneaddress) {
    if (const char* inside = std::getenv("VIMRANO_BOARDS_NAMESPACE"); inside && *inside) {
        std::vector<std::string> args = baseargs();
        args[3] = "[fd00:1::1]:0";
        args.insert(args.end(), {"--max-connections-per-address", "4"});
        serverprocess server(args, t.str(), "ns", {}, false);
        int port = 0;
        for (int i = 0; i < 1200 && !port; ++i) {
            const std::string out = serverprocessdetail::slurp(server.outfile);
            const auto at = out.find("http://[fd00:1::1]:");
            if (at != std::string::npos && out.find("/\n", at) != std::string::npos) port = std::atoi(out.c_str() + at + 19);
            else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_GT(port, 0) << server.errors();
        std::vector<int> held;
        for (int i = 2; i <= 6; ++i) held.push_back(connectfrom(port, "fd00:1::" + std::to_string(i), "fd00:1::1"));
        for (int fd : held) ASSERT_GE(fd, 0);
        EXPECT_EQ(closedsoon(held), 1u) << "five addresses of one /64 held more than its share";
        EXPECT_EQ(askfrom(port, "fd00:2::1", getrequest("/"), "fd00:1::1").status, 200);
        for (int fd : held) close(fd);
        return;
    }
    // The test program again, in the namespace, for this test alone.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string script =
        "ip link set lo up && for a in fd00:1::1 fd00:1::2 fd00:1::3 fd00:1::4 fd00:1::5 fd00:1::6 fd00:2::1; do "
        "ip -6 addr add $a/128 dev lo nodad || exit 77; done && exec \"$0\" "
        "--gtest_filter=connections.anipv6blockcountsasoneaddress";
    const programrun probe = [&] {
        programrun r;
        const std::string out = t.str() + "/ns.run";
        const std::string command = "VIMRANO_BOARDS_NAMESPACE=1 unshare -rn /bin/sh -c '" + script + "' '" + self +
                                    "' >" + out + " 2>&1";
        const int status = std::system(command.c_str());
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = serverprocessdetail::slurp(out);
        return r;
    }();
    if (probe.status == 77 || probe.out.find("unshare:") != std::string::npos)
        GTEST_SKIP() << "NO IPv6 NAMESPACE: the /64 case did not run here (" << probe.out.substr(0, 300) << ")";
    EXPECT_EQ(probe.status, 0) << probe.out;
    EXPECT_NE(probe.out.find("[  PASSED  ] 1 test"), std::string::npos) << probe.out;
}

// Requests at the edges of HTTP, refused on their headers: a body of two lengths, a transfer
// coding the server does not take (answered at once, no body sent), a byte no path may hold.
TEST_F(connections, requestsattheedgesofhttp) {
    startserver();
    const std::string post = "POST /vimrano.asp HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\n";
    struct row {
        const char* name;
        std::string request;
        int status;
    };
    const std::vector<row> rows = {
        {"two lengths", post + "Content-Length: 9\r\nContent-Length: 12\r\n\r\nversion=?", 400},
        {"the same length twice", post + "Content-Length: 9\r\nContent-Length: 9\r\n\r\nversion=?", 200},
        {"a length and a transfer coding", post + "Content-Length: 9\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"gzip, chunked (no body sent)", post + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
        {"gzip and chunked in two lines (no body sent)", post + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"an unknown coding (no body sent)", post + "Transfer-Encoding: x-slow\r\n\r\n", 501},
        {"chunked", post + "Transfer-Encoding: chunked\r\n\r\n9\r\nversion=?\r\n0\r\n\r\n", 200},
        {"Chunked", post + "Transfer-Encoding: Chunked\r\n\r\n9\r\nversion=?\r\n0\r\n\r\n", 200},
        {"a NUL in the path", getrequest(std::string("/\0abcdefgh.png", 14)), 400},
        {"a NUL in the query", getrequest(std::string("/?\0abcdefgh", 11)), 400},
        {"a control byte in the path", getrequest("/\x01" "abcdefgh.png"), 400},
        {"a DEL in the path", getrequest("/\x7f" "abcdefgh.png"), 400},
        {"an escaped NUL in the path", getrequest("/%00abcdefgh.png"), 400},
        {"an escaped control byte in the path", getrequest("/%1Fabcdefgh.png"), 400},
        {"an escaped DEL in the path", getrequest("/%7fabcdefgh.png"), 400},
        {"an escaped letter in the path", getrequest("/%61bcdefgh.png"), 404},
        {"the front page", getrequest("/"), 200},
        {"an unknown id", getrequest("/?abcdefgh"), 404},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const httpanswer a = exchangeraw(srv->port, r.request);
        EXPECT_EQ(a.status, r.status) << a.body;
    }
}

// The log stays short: many refusals of one kind make one line (and one summary a minute).
TEST_F(connections, repeatedrefusalsmakeoneline) {
    startserver();
    const std::string request = "POST /vimrano.asp HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                                "application/x-www-form-urlencoded\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nx";
    int refused = 0;
    for (int i = 0; i < 300; ++i) refused += exchangeraw(srv->port, request).status == 400;
    EXPECT_EQ(refused, 300);
    const std::string log = srv->errors();
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = log.find("Two lengths", at)) != std::string::npos; ++at) ++lines;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 2u) << log;
    EXPECT_LT(log.size(), 2000u) << log;
}

// Wrong ids from one address: a class of 35 mistyping a few times each is never held off, an
// address that goes on guessing is, and a right id is answered whatever the address guessed.
TEST_F(connections, wrongidsalonecount) {
    startserver();
    const std::string png = plainpng(16, 16, 0xFF336699u);
    const std::string id = rawupload(srv->port, png);
    ASSERT_EQ(id.size(), 8u);
    auto wrong = [](int i) {
        std::string w = "zzzz";
        for (int k = 0; k < 4; ++k, i /= 23) w += "23456789abcdefghjkmnpqr"[i % 23];
        return w;
    };
    int missing = 0, held = 0, other = 0;
    for (int i = 0; i < 105; ++i) {
        const int status = get(srv->port, "/?" + wrong(i)).status;
        (status == 404 ? missing : status == 429 ? held : other) += 1;
        // Each pupil also opens the right board between mistypes.
        if (i % 3 == 2) {
            EXPECT_EQ(get(srv->port, "/?" + id).status, 200);
        }
    }
    EXPECT_EQ(missing, 105) << "a class's mistypes were held off";
    for (int i = 105; i < 400 && !held; ++i) {
        const int status = get(srv->port, i % 2 ? "/?" + wrong(i) : "/" + wrong(i) + ".png").status;
        (status == 404 ? missing : status == 429 ? held : other) += 1;
    }
    EXPECT_GE(held, 1) << "guessing from one address went on without end";
    EXPECT_EQ(other, 0);
    // Held off for wrong ids, the address still gets the right one, page and picture.
    int heldagain = 0;
    for (int i = 0; i < 3; ++i) heldagain += get(srv->port, "/?" + wrong(900 + i)).status == 429;
    EXPECT_GE(heldagain, 1);
    EXPECT_EQ(get(srv->port, "/?" + id).status, 200);
    EXPECT_EQ(get(srv->port, "/" + id + ".png").body, png);
    // Another address has turns of its own.
    EXPECT_EQ(askfrom(srv->port, "127.0.0.2", getrequest("/?" + wrong(998))).status, 404);
}

// Behind a front server: its X-Forwarded-For names the client for the limits, from a trusted
// proxy only; from any other peer the header is ignored.
TEST_F(connections, forwardedforfromtrustedproxiesonly) {
    startserver({"--trusted-proxy", "127.0.0.3, 127.0.0.4/32"});
    auto guesses = [&](const std::string& from, const std::string& forwarded, int most) {
        int missing = 0;
        for (int i = 0; i < most; ++i) {
            const std::string target = "/?zzzz" + std::string(1, "23456789abcdefgh"[i % 16]) +
                                       std::string(1, "23456789abcdefgh"[(i / 16) % 16]) + "zz";
            const int status =
                askfrom(srv->port, from, getrequest(target, forwarded.empty() ? "" : "X-Forwarded-For: " + forwarded + "\r\n"))
                    .status;
            if (status != 404) break;
            ++missing;
        }
        return missing;
    };
    // Through the proxy, one client guesses until it is held off.
    const int first = guesses("127.0.0.3", "198.51.100.7", 400);
    EXPECT_GE(first, 105);
    EXPECT_LT(first, 400);
    // The same client through the second proxy, named with the first proxy after it: held off
    // (a turn that came back meanwhile at most, not a client's fresh ten).
    EXPECT_LE(guesses("127.0.0.4", "198.51.100.7, 127.0.0.3", 10), 2);
    // Another client behind the same proxy has turns of its own; the proxy's own address too.
    EXPECT_EQ(guesses("127.0.0.3", "198.51.100.8", 5), 5);
    EXPECT_EQ(guesses("127.0.0.3", "2001:db8::1", 5), 5);
    EXPECT_EQ(guesses("127.0.0.3", "", 5), 5);
    // A peer that is no trusted proxy is itself the client, whatever it claims.
    const int untrusted = guesses("127.0.0.5", "198.51.100.9", 400);
    EXPECT_GE(untrusted, 105);
    EXPECT_LT(untrusted, 400);
    EXPECT_LE(guesses("127.0.0.5", "198.51.100.10", 10), 2);
}

// The client a connection stands for: the peer, or from a trusted proxy the last address its
// X-Forwarded-For names that is not a trusted proxy itself.
TEST(forwardedclient, fromtheheaderoftrustedpeersonly) {
    std::vector<boardsserver::addressrange> trusted;
    for (const char* t : {"10.0.0.1", "10.1.0.0/16", "2001:db8:1::/48", "::ffff:192.0.2.0/120"})
        trusted.push_back(*boardsserver::parserange(t));
    auto peer = [](const std::string& text) {
        sockaddr_storage a{};
        if (text.find(':') != std::string::npos) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
            v6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr);
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
            v4->sin_family = AF_INET;
            inet_pton(AF_INET, text.c_str(), &v4->sin_addr);
        }
        return a;
    };
    auto key = [&](const std::string& text) {
        const sockaddr_storage a = peer(text);
        return boardsserver::clientkey(reinterpret_cast<const sockaddr*>(&a));
    };
    struct row {
        const char* peer;
        const char* forwarded;
        const char* client;
    };
    const std::vector<row> rows = {
        {"10.0.0.1", "198.51.100.7", "198.51.100.7"},
        {"10.0.0.1", "", "10.0.0.1"},
        {"10.0.0.2", "198.51.100.7", "10.0.0.2"},                     // not trusted
        {"10.0.0.1", "203.0.113.5, 198.51.100.7", "198.51.100.7"},    // the last one counts
        {"10.0.0.1", "198.51.100.7, 10.1.2.3", "198.51.100.7"},       // a trusted proxy is passed over
        {"10.0.0.1", "10.1.2.3, 10.0.0.1", "10.1.2.3"},               // all trusted: the first
        {"10.0.0.1", "198.51.100.7, not-an-address", "10.0.0.1"},     // a broken chain: the last read
        {"10.0.0.1", "203.0.113.5, junk, 198.51.100.7", "198.51.100.7"},
        {"10.0.0.1", " 198.51.100.7:4711", "198.51.100.7"},           // with a port
        {"10.0.0.1", "[2001:db8:2::5]:443", "2001:db8:2::9"},         // the same /64
        {"10.0.0.1", "2001:db8:2::5", "2001:db8:2::1"},
        {"2001:db8:1:ff::1", "198.51.100.7", "198.51.100.7"},         // a trusted IPv6 block
        {"2001:db8:2::1", "198.51.100.7", "2001:db8:2::1"},
        {"::ffff:192.0.2.9", "198.51.100.7", "198.51.100.7"},         // IPv4 written as IPv6
        {"192.0.2.9", "198.51.100.7", "198.51.100.7"},
        {"10.0.0.1", "::ffff:198.51.100.7", "198.51.100.7"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.peer) + " / " + r.forwarded);
        const sockaddr_storage p = peer(r.peer);
        EXPECT_EQ(boardsserver::forwardedclient(reinterpret_cast<const sockaddr*>(&p), r.forwarded, trusted), key(r.client));
    }
    for (const char* wrong : {"", "10.0.0.0/33", "::1/129", "10.0.0.1:80", "[::1]", "host", "10.0.0.1/", "10.0.0.1/a", "1.2.3"})
        EXPECT_FALSE(boardsserver::parserange(wrong).has_value()) << wrong;
}

// The guard's rules on connections of its own (socket pairs, the guard's end as the server's),
// its clock given: which connections a sweep closes, and which one gives way at the limit.
struct guardpair {
    int server = -1, client = -1;
    void* slot = nullptr;
    guardpair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) server = fds[0], client = fds[1];
    }
    ~guardpair() {
        close(server);
        close(client);
    }
    // Whether the guard shut the server's end (the client reads its end).
    bool closed() const {
        pollfd p{client, POLLIN, 0};
        char c;
        return poll(&p, 1, 0) > 0 && recv(client, &c, 1, MSG_DONTWAIT) == 0;
    }
};

sockaddr_in peerat(const char* address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

TEST(connectionguard, latecomersareclosedbytheirdeadlines) {
    using boardsserver::connectionguard;
    connectionguard guard({}, {}, {});
    const sockaddr_in peer = peerat("198.51.100.7");
    struct row {
        const char* name;
        std::function<void(void*)> stage;
        long long openat, closedat; // ms after the stage began; -1: never closed
        std::string unread = {};    // what the client sent that the server has not read yet
    };
    const std::vector<row> rows = {
        {"no whole headers", [](void*) {}, 9000, 20000},
        {"headers, no body", [&](void* s) { guard.request(s, true, 0); }, 9000, 20000},
        {"20000 bytes of a body: 20 s more",
         [&](void* s) {
             guard.request(s, true, 0);
             guard.request(s, false, 20000);
         },
         29000, 40000},
        {"a whole request being answered",
         [&](void* s) {
             guard.request(s, true, 0);
             guard.request(s, false, 0);
         },
         1000000, -1},
        // The server is behind (a loaded machine): what the client sent waits in the socket, and
        // the wait is not the client's. Once read, the deadline holds again.
        {"a whole request not yet read by the server",
         [](void*) {}, 20000, 20000, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"the rest of a body not yet read by the server",
         [&](void* s) {
             guard.request(s, true, 0, 50000);
             guard.request(s, false, 20000);
         },
         40000, 40000, std::string(30000, 'a')},
        {"answered, waiting for the next",
         [&](void* s) {
             guard.request(s, true, 0);
             guard.request(s, false, 0);
             guard.completed(s);
         },
         9000, 20000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        guardpair c;
        const long long began = connectionguard::nowms();
        guard.started(c.server, reinterpret_cast<const sockaddr*>(&peer), &c.slot);
        r.stage(c.slot);
        ASSERT_EQ(send(c.client, r.unread.data(), r.unread.size(), MSG_DONTWAIT), ssize_t(r.unread.size()));
        guard.sweep(began + r.openat);
        EXPECT_FALSE(c.closed());
        if (!r.unread.empty()) {
            // The server reads it all: nothing more comes.
            std::string read(r.unread.size(), '\0');
            ASSERT_EQ(recv(c.server, read.data(), read.size(), MSG_WAITALL), ssize_t(read.size()));
        }
        if (r.closedat >= 0) {
            guard.sweep(began + r.closedat);
            EXPECT_TRUE(c.closed());
        }
        guard.closed(&c.slot);
    }
    EXPECT_EQ(guard.open(), 0u);
}

TEST(connectionguard, atthelimittheslowestgiveway) {
    using boardsserver::connectionguard;
    boardsserver::guardlimits limits;
    limits.connections = 3;
    limits.peraddress = 2;
    connectionguard guard(limits, {*boardsserver::parserange("192.0.2.1")}, {});
    const sockaddr_in a = peerat("198.51.100.1"), b = peerat("198.51.100.2"), c = peerat("198.51.100.3"),
                      d = peerat("198.51.100.4"), proxy = peerat("192.0.2.1");
    auto at = [](const sockaddr_in& s) { return reinterpret_cast<const sockaddr*>(&s); };
    std::vector<std::unique_ptr<guardpair>> pairs;
    auto start = [&](const sockaddr_in& s) {
        pairs.push_back(std::make_unique<guardpair>());
        guard.started(pairs.back()->server, at(s), &pairs.back()->slot);
        return pairs.back().get();
    };
    guardpair* oldest = start(a);
    guardpair* answered = start(b);
    guard.request(answered->slot, true, 0);
    guard.request(answered->slot, false, 0);
    guardpair* newer = start(c);
    // Full: a new connection is taken, the one waiting longest for its request closed.
    EXPECT_TRUE(guard.admit(at(d)));
    EXPECT_TRUE(oldest->closed());
    EXPECT_FALSE(newer->closed());
    guardpair* newest = start(d);
    EXPECT_TRUE(guard.admit(at(d)));
    EXPECT_TRUE(newer->closed());
    EXPECT_FALSE(newest->closed());
    EXPECT_FALSE(answered->closed()) << "a connection being answered gave way";
    // An address with its share is refused; a trusted proxy has no share.
    start(d);
    EXPECT_FALSE(guard.admit(at(d)));
    EXPECT_TRUE(guard.admit(at(proxy)));
    for (auto& p : pairs) guard.closed(&p->slot);
    EXPECT_EQ(guard.open(), 0u);
}

// A board sent in one request whose client ends its side in the middle of the body (a teacher's
// stop, a program that went away): the server drops what it had taken at once, not when the
// HTTP library's 20 s cut of a silent connection comes. The end comes right after a piece was
// handed to the store, while the server is busy storing it, and at other moments.
TEST_F(connections, anuploadwhoseclientgoesmidbodyleavesnothing) {
    startserver();
    const std::string png = noisepng(700, 700, 3);
    ASSERT_GT(png.size(), 1200000u);
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(png), QCryptographicHash::Sha256);
    const std::string head = "POST /vimrano.asp/board HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: image/png\r\n"
                             "Content-Length: " + std::to_string(png.size()) + "\r\nContent-Digest: sha-256=:" +
                             digest.toBase64().toStdString() + ":\r\n\r\n";
    const auto sendall = [](int fd, const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += std::size_t(n);
        }
        return true;
    };
    const auto uploads = [&] {
        const auto r = boardsserver::opensqlite(t.str() + "/store")->query("SELECT COUNT(*) FROM boards");
        return r.empty() ? -1LL : r[0][0].i;
    };
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::size_t sent = round % 3 == 2 ? 600000 : 1000000;
        const int fd = connectto(srv->port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendall(fd, head + png.substr(0, sent)));
        // Half the clients end only their sending side (and still wait for an answer), the
        // others close the connection.
        if (round % 2) shutdown(fd, SHUT_WR);
        else close(fd);
        // Well within the library's cut, however loaded the machine.
        long long left = -1;
        for (int i = 0; i < 300 && left != 0; ++i) {
            left = uploads();
            if (left != 0) usleep(50000);
        }
        if (round % 2) close(fd);
        ASSERT_EQ(left, 0) << srv->errors();
    }
    // The same request sent whole makes a board: the ones above were cut, not refused.
    const int fd = connectto(srv->port);
    ASSERT_GE(fd, 0);
    const httpanswer whole = exchangeon(fd, head + png);
    EXPECT_EQ(whole.status, 200) << whole.body;
    EXPECT_TRUE(looksliketheanswer(answerof(whole))) << whole.body;
}

// Repeats of a refusal: the first at once, the rest as one line when the minute is over.
TEST(refusallog, repeatsmakeonelineaminute) {
    std::vector<std::string> lines;
    boardsserver::refusallog log([&](const std::string& l) { lines.push_back(l); });
    for (int i = 0; i < 100; ++i) log.note("request refused: Two lengths", 1000 + i);
    log.note("connection closed: no whole request in time", 2000);
    log.flush(60999);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "request refused: Two lengths");
    log.flush(61000);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "in the last minute, 99 more: request refused: Two lengths");
    // A new minute: its first is written at once again; a minute of no repeats writes nothing more.
    log.note("request refused: Two lengths", 70000);
    log.flush(200000);
    EXPECT_EQ(lines.size(), 4u);
    // Kinds without end (the library's texts vary) are bounded: 32 lines, the rest counted.
    lines.clear();
    for (int i = 0; i < 40; ++i) log.note("HTTP: text " + std::to_string(i), 300000);
    log.flush(400000);
    EXPECT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines.back(), "in the last minute, 8 more of other kinds");
}

} // namespace
