// What a public server must hold against clients that are not the board program: bodies that
// are not the form, pictures that are not what they claim, ids guessed or taken over, clients
// that hold connections, too many uploads.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "boardsfixture.h"

namespace {

using attacks = boardsfixture;

// Sends `png` in pieces of `piece` bytes with raw requests; the answers, in order.
std::vector<httpanswer> sendpieces(int port, const std::string& png, std::size_t piece = 8192) {
    std::vector<httpanswer> answers;
    std::string token = "*";
    for (std::size_t at = 0; at < png.size(); at += piece) {
        answers.push_back(post(port, "file=" + token + "&data=" + hexof(png.substr(at, piece))));
        token = answerof(answers.back());
        if (token.empty()) break;
    }
    return answers;
}

// A real picture with one of its chunks made other, its CRC made right again: the structure
// holds, the content does not.
std::string withchunk(const std::string& png, const std::string& type, const std::function<std::string(std::string)>& change) {
    std::string out = png.substr(0, 8);
    for (const std::string& c : pngchunks(png)) {
        const std::string kind = c.substr(4, 4);
        out += kind == type ? pngchunk(kind, change(c.substr(8, c.size() - 12))) : c;
    }
    return out;
}

// Pictures that are refused, at the piece that shows what they are, and never served.
TEST_F(attacks, badpicturesarerefusedandneverserved) {
    startserver({"--max-board-bytes", "60000"});
    const std::string good = noisepng(100, 100); // about 30 kB: four pieces
    std::string header9000 = good;
    header9000.replace(16, 4, be32bytes(9000));
    header9000.replace(29, 4, be32bytes(pngcrc(header9000.substr(12, 17))));
    struct row {
        const char* name;
        std::string png;
        int status;
        std::size_t pieces; // how many pieces were sent before the refusal
    };
    const std::vector<row> rows = {
        {"not a PNG", std::string(20000, 'x'), 400, 1},
        {"wider than 8192 pixels", header9000, 413, 1},
        {"more bytes than --max-board-bytes", noisepng(160, 160), 413, 0},
        {"a chunk that claims more bytes than the limit",
         good.substr(0, 33) + be32bytes(1000000) + "IDAT" + std::string(100, '\0'), 413, 1},
        {"a chunk type that is not letters", good.substr(0, 33) + be32bytes(4) + "ID@T" + std::string(8, '\0'), 400, 1},
        {"bytes after the end", good + std::string(10, '\0'), 400, 4},
        {"a second picture after the first", good + good, 400, 4},
        {"picture data that does not decode",
         withchunk(good, "IDAT", [](std::string d) { return d.substr(0, d.size() / 2); }), 400, 0},
        {"the head cut short", good.substr(0, 20), 400, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<httpanswer> answers = sendpieces(srv->port, r.png);
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.back().status, r.status) << answers.back().body;
        if (r.pieces) {
            EXPECT_EQ(answers.size(), r.pieces);
        }
        // None of the ids given before the refusal opens anything.
        for (const httpanswer& a : answers) {
            const std::string id = answerof(a).substr(0, 8);
            if (!id.empty()) {
                EXPECT_EQ(get(srv->port, "/" + id + ".png").status, 404) << id;
            }
        }
    }
    // The same server takes a good picture.
    const std::vector<httpanswer> answers = sendpieces(srv->port, good);
    EXPECT_TRUE(looksliketheanswer(answerof(answers.back()))) << answers.back().body;
}

// A board id alone (what every pupil sees) or a wrong secret never adds to a board, and
// nothing can be added to a whole board.
TEST_F(attacks, aboardidalonechangesnothing) {
    startserver();
    const std::string png = noisepng(60, 60);
    const httpanswer first = post(srv->port, "file=*&data=" + hexof(png.substr(0, 8192)));
    const std::string token = answerof(first);
    ASSERT_EQ(token.size(), 8u + 1 + 22) << first.body;
    const std::string id = token.substr(0, 8), rest = hexof(png.substr(8192));
    std::string othersecret = token;
    othersecret.back() = othersecret.back() == 'A' ? 'B' : 'A';
    for (const std::string& wrong : {id, id + ".", id + ".png", othersecret, id + "." + std::string(22, 'A')}) {
        SCOPED_TRACE(wrong);
        const httpanswer a = post(srv->port, "file=" + wrong + "&data=" + rest);
        EXPECT_EQ(a.status, 404) << a.body;
    }
    const httpanswer last = post(srv->port, "file=" + token + "&data=" + rest);
    ASSERT_EQ(answerof(last).substr(0, id.size() + 4), id + ".png") << last.body;
    // Whole: the sender's own id adds nothing either.
    EXPECT_EQ(post(srv->port, "file=" + token + "&data=" + hexof(png.substr(8192))).status, 409);
    EXPECT_EQ(get(srv->port, "/" + id + ".png").body, png);
}

// Bodies that are not the form are refused on what they are, before the server keeps them.
TEST_F(attacks, bodiesthatarenottheform) {
    startserver();
    struct row {
        const char* name;
        std::string request;
        int status; // 0: the connection is closed without an answer
    };
    const std::string head = "POST /vimrano.asp HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::vector<row> rows = {
        // Claims 100 MB: refused on the headers, no byte of the body sent.
        {"a length beyond any piece", head + form + "Content-Length: 104857600\r\n\r\n", 413},
        {"a length of digits without end", head + form + "Content-Length: 99999999999999999999999\r\n\r\n", 413},
        {"a multipart body", head + "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 5\r\n\r\n--x--", 415},
        {"no content type", head + "Content-Length: 9\r\n\r\nversion=?", 415},
        {"text, not a form", head + "Content-Type: text/plain\r\nContent-Length: 9\r\n\r\nversion=?", 415},
        {"a piece longer than 16384 digits", head + form + "Content-Length: 16400\r\n\r\nfile=*&data=" + std::string(16388, 'A'), 413},
        // A body of unknown length that goes on: the connection is closed as it passes the bound.
        {"chunked without end", head + form + "Transfer-Encoding: chunked\r\n\r\n" + [] {
             std::string chunks;
             for (int i = 0; i < 40; ++i) chunks += "400\r\n" + std::string(1024, 'A') + "\r\n";
             return chunks;
         }(), 0},
        {"an odd number of digits", head + form + "Content-Length: 15\r\n\r\nfile=*&data=ABC", 400},
        {"the version asked oddly", head + form + "Content-Length: 10\r\n\r\nversion=??", 400},
        {"another script", "POST /other.asp HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + form + "Content-Length: 9\r\n\r\nversion=?", 404},
        {"a page's request with a body", "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 104857600\r\n\r\n", 400},
        {"another method", "PUT /vimrano.asp HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", 405},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const httpanswer a = exchangeraw(srv->port, r.request);
        EXPECT_EQ(a.status, r.status) << a.body;
        EXPECT_EQ(a.body.find("<VIMRANO>"), std::string::npos);
    }
    // Still serving.
    EXPECT_EQ(post(srv->port, "version=?").status, 200);
}

// Guessing ids is held off per address, and so are uploads; a server of a school behind one
// address still takes a class's worth.
TEST_F(attacks, guessesanduploadsperaddressarelimited) {
    startserver();
    int missing = 0, held = 0;
    for (int i = 0; i < 400 && held < 5; ++i) {
        const int status = get(srv->port, "/?zzzzz" + std::string(1, char('a' + i % 20)) + std::string(1, "23456789"[i % 8]) +
                                              std::string(1, "23456789"[i / 160])).status;
        (status == 404 ? missing : status == 429 ? held : held += 1000) += 1;
    }
    EXPECT_GE(missing, 105);
    EXPECT_GE(held, 5);
    EXPECT_LT(held, 1000);
    int begun = 0, refused = 0;
    for (int i = 0; i < 70; ++i) {
        const int status = post(srv->port, "file=*&data=" + hexof(plainpng(8, 8, 0xFF000000u + unsigned(i)))).status;
        (status == 200 ? begun : status == 429 ? refused : refused += 1000) += 1;
    }
    EXPECT_GE(begun, 30);
    EXPECT_GE(refused, 5);
    EXPECT_LT(refused, 1000);
    EXPECT_EQ(post(srv->port, "version=?").status, 200);
}

// Clients that hold connections: an idle one is closed, and one address gets no more than
// its share.
TEST_F(attacks, idleandsurplusconnectionsareclosed) {
    startserver({"--max-connections-per-address", "4"});
    // Five connections at once from one address: whichever the server took last is closed at
    // once (the system may hand them to the server in any order).
    std::vector<int> held;
    for (int i = 0; i < 5; ++i) held.push_back(connectto(srv->port));
    // Half a request on each, then nothing.
    for (int fd : held) send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
    std::vector<bool> closed(held.size(), false);
    auto closeduntil = [&](int waitms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitms);
        char buffer[4096];
        while (std::chrono::steady_clock::now() < until &&
               std::count(closed.begin(), closed.end(), true) < std::ptrdiff_t(closed.size())) {
            std::vector<pollfd> open;
            for (std::size_t i = 0; i < held.size(); ++i)
                if (!closed[i]) open.push_back({held[i], POLLIN, 0});
            if (poll(open.data(), open.size(), 200) <= 0) continue;
            for (const pollfd& p : open)
                if (p.revents && recv(p.fd, buffer, sizeof buffer, 0) <= 0)
                    closed[std::size_t(std::find(held.begin(), held.end(), p.fd) - held.begin())] = true;
        }
        return std::count(closed.begin(), closed.end(), true);
    };
    EXPECT_EQ(closeduntil(8000), 1) << "the server kept more than four connections from the address, or fewer";
    // The idle ones are closed by the deadline for their headers (10 s), which a test waits for
    // with room to spare.
    EXPECT_EQ(closeduntil(90000), 5);
    for (int fd : held) close(fd);
    // The address's share comes back once the server has put the closed connections away, a
    // moment after it closed them: a page is served again within a bound.
    int status = 0;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         (status = get(srv->port, "/").status) != 200 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(status, 200);
}

} // namespace
