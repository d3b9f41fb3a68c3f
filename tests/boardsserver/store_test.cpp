// The store on the open internet: no client removes another's board or fills the store past its
// bound (also with empty pieces), one address uploads a day's share, a board keeps the removal
// date it got when it came (also in a store of an older server), an upload under way outlives
// a change of the wall clock, a picture is held once however many readers it has, and a full
// disk still lets the administrator and the sweep free room.
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "boardsfixture.h"
#include "boardsserver/boardstore.h"
#include "boardsserver/database.h"
#include "boardsserver/pages.h"

namespace {

using store = boardsfixture;
using boardsserver::value;


// One request from another loopback address (127.0.0.0/8 is all this machine's).
httpanswer postfrom(const char* source, int port, const std::string& body) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return {};
    }
    const std::string request = "POST /vimrano.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
                                "application/x-www-form-urlencoded\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    return exchangeon(fd, request);
}

// Uploads from `source`; the last answer (the board's name when all went well).
httpanswer uploadfrom(const char* source, int port, const std::string& png) {
    std::string token = "*";
    httpanswer a;
    for (std::size_t at = 0; at < png.size(); at += 8192) {
        a = postfrom(source, port, "file=" + token + "&data=" + hexof(png.substr(at, 8192)));
        token = answerof(a);
        if (token.empty()) break;
    }
    return a;
}


long long folderbytes(const std::string& folder) {
    long long n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename() != "boards.reserve") n += static_cast<long long>(e.file_size());
    return n;
}

long long rsskib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
    return -1;
}

// Each descriptor the server holds on a file in memory, with what the file is.
void formemoryfiles(pid_t pid, const std::function<void(const struct stat&)>& each) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
        std::error_code lec;
        if (std::filesystem::read_symlink(e.path(), lec).string().rfind("/memfd:", 0) != 0) continue;
        struct stat st{};
        if (stat(e.path().c_str(), &st) == 0) each(st);
    }
}

// The memory the server holds: its resident pages and the files in memory it has open (each
// counted once however many descriptors name it), which are not part of the resident pages
// until mapped.
long long heldkib(pid_t pid) {
    long long kib = rsskib(pid);
    std::set<ino_t> seen;
    formemoryfiles(pid, [&](const struct stat& st) {
        if (seen.insert(st.st_ino).second) kib += static_cast<long long>(st.st_blocks) / 2;
    });
    return kib;
}

// The descriptors the server holds on files in memory, and how many files they name.
std::pair<int, int> memorydescriptors(pid_t pid) {
    int descriptors = 0;
    std::set<ino_t> files;
    formemoryfiles(pid, [&](const struct stat& st) {
        ++descriptors;
        files.insert(st.st_ino);
    });
    return {descriptors, int(files.size())};
}

// Waits (a generous bound) until `done` holds.
template <class F> bool eventually(F done, int tenths = 600) {
    for (int i = 0; i < tenths; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// Empty pieces each cost a row: thousands of them fill the store's bound and no more; the
// folder stays near the bound, and a teacher's upload from elsewhere is not refused for them
// once the pieces' upload is gone.
TEST_F(store, emptypiecesarecountedwithinthebound) {
    const long long bound = 120000;
    startserver({"--max-store-bytes", std::to_string(bound)});
    const std::string png = noisepng(40, 40, 31);
    const long long before = folderbytes(t.str() + "/store");
    std::string token = answerof(post(srv->port, "file=*&data=" + hexof(png.substr(0, 100))));
    ASSERT_FALSE(token.empty());
    int taken = 0, full = 0, other = 0;
    for (int i = 0; i < 3000; ++i) {
        const httpanswer a = post(srv->port, "file=" + token + "&data=");
        if (a.status == 200) ++taken;
        else if (a.status == 507) ++full;
        else ++other;
        if (a.status != 200) break;
    }
    EXPECT_EQ(full, 1);
    EXPECT_EQ(other, 0);
    EXPECT_LE(taken, bound / boardsserver::rowcost);
    EXPECT_GE(taken, bound / boardsserver::rowcost / 2);
    // The refused upload was let go of: nothing of it is left in the store.
    auto db = boardsserver::opensqlite(t.str() + "/store");
    EXPECT_EQ(db->query("SELECT COUNT(*) FROM pieces", {})[0][0].i, 0);
    EXPECT_EQ(db->query("SELECT COUNT(*) FROM boards", {})[0][0].i, 0);
    // The log of changes included (copied into the database every thousand pages): the folder
    // grew by what the pieces counted and that log, not by the number of pieces sent.
    EXPECT_LT(folderbytes(t.str() + "/store") - before, 4 * bound + (5 << 20));
    const std::string good = noisepng(60, 60, 32);
    const std::string id = rawupload(srv->port, good);
    EXPECT_EQ(get(srv->port, "/" + id + ".png").body, good);
}

// One address uploads its day's share and then is refused (429), whatever it sends; another
// address is not.
TEST_F(store, anaddressuploadsitsdaysshare) {
    startserver({"--upload-bytes-per-address", "40000"});
    const std::string a = noisepng(90, 90, 41), b = noisepng(90, 90, 42), c = noisepng(90, 90, 43);
    ASSERT_LT(a.size(), 40000u);
    ASSERT_GT(a.size() + b.size(), 40000u);
    const httpanswer first = uploadfrom("127.0.0.5", srv->port, a);
    EXPECT_TRUE(looksliketheanswer(answerof(first))) << first.body;
    const httpanswer second = uploadfrom("127.0.0.5", srv->port, b);
    EXPECT_EQ(second.status, 429);
    EXPECT_EQ(second.body, "Too many uploads today");
    EXPECT_EQ(postfrom("127.0.0.5", srv->port, "file=*&data=" + hexof(c.substr(0, 100))).status, 429);
    const httpanswer elsewhere = uploadfrom("127.0.0.6", srv->port, c);
    EXPECT_TRUE(looksliketheanswer(answerof(elsewhere))) << elsewhere.body;
}

// The removal date is fixed when the board comes: a server started later with other keep days
// serves it until that date and shows it on the pupils' page.
TEST_F(store, theremovaldateisfixedwhentheboardcomes) {
    startserver({"--keep-days", "30"});
    const std::string png = noisepng(30, 30, 51);
    const long long before = wallclockms();
    const std::string id = rawupload(srv->port, png);
    ASSERT_EQ(id.size(), 8u);
    const long long after = wallclockms();
    srv->end();
    long long removes = 0;
    {
        auto db = boardsserver::opensqlite(t.str() + "/store");
        removes = db->query("SELECT removes FROM boards WHERE id = $1", {value::textof(id)})[0][0].i;
    }
    EXPECT_GE(removes, before + 30LL * 86400000);
    EXPECT_LE(removes, after + 30LL * 86400000);
    startserver({"--keep-days", "2"});
    const httpanswer page = get(srv->port, "/?" + id, "Accept-Language: en\r\n");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, boardsserver::boardpage("en", "", id, removes));
    EXPECT_NE(page.body, boardsserver::boardpage("en", "", id, after + 2LL * 86400000));
    const httpanswer picture = get(srv->port, "/" + id + ".png");
    EXPECT_EQ(picture.body, png);
    // A browser keeps it until then.
    const std::string cache = picture.headers.count("cache-control") ? picture.headers.at("cache-control") : "";
    const long long maxage = std::atoll(cache.c_str() + cache.find("max-age=") + 8);
    EXPECT_GT(maxage, 29LL * 86400);
    EXPECT_LE(maxage, 30LL * 86400);
}

// An upload under way is timed on the monotonic clock: a jump of the wall clock (its begin
// seen 15 minutes earlier) leaves it going; ten minutes on the monotonic clock end it, named
// once in the log.
TEST_F(store, anuploadoutlivesachangeofthewallclock) {
    startserver();
    const std::string png = noisepng(100, 100, 61);
    ASSERT_GT(png.size(), 3 * 8192u);
    std::string token = answerof(post(srv->port, "file=*&data=" + hexof(png.substr(0, 8192))));
    ASSERT_FALSE(token.empty());
    const std::string id = token.substr(0, 8);
    auto db = boardsserver::opensqlite(t.str() + "/store");
    db->query("UPDATE boards SET created = created - 900000, touched = touched - 900000", {});
    for (std::size_t at = 8192; at < png.size() && !token.empty(); at += 8192)
        token = answerof(post(srv->port, "file=" + token + "&data=" + hexof(png.substr(at, 8192))));
    // The last piece's answer: the picture's name, then its removal date.
    EXPECT_EQ(token.rfind(id + ".png.until-", 0), 0u) << token;
    EXPECT_EQ(get(srv->port, "/" + id + ".png").body, png);

    std::string late = answerof(post(srv->port, "file=*&data=" + hexof(png.substr(0, 8192))));
    ASSERT_FALSE(late.empty());
    db->query("UPDATE boards SET begun = begun - 660000 WHERE whole = 0", {});
    const httpanswer gone = post(srv->port, "file=" + late + "&data=" + hexof(png.substr(8192, 8192)));
    EXPECT_EQ(gone.status, 404);
    srv->end();
    EXPECT_EQ(occurrences(srv->errors(), "board " + late.substr(0, 8) + ": removed (an upload not whole in time)"), 1u)
        << srv->errors();
}

// A picture is held once for all its readers: a thousand requests for a 16 MB board whose
// answers nobody reads take the server's memory up by little more than the one copy. A
// browser that has it is told it has not changed.
TEST_F(store, readersshareonecopyofapicture) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    const int readers = int(std::min<rlim_t>(1000, files.rlim_cur > 200 ? files.rlim_cur - 100 : 100));
    startserver();
    std::string big(16000000, '\0');
    std::mt19937 random(3);
    for (char& c : big) c = char(random());
    {
        auto db = boardsserver::opensqlite(t.str() + "/store");
        db->query("INSERT INTO boards (id, created, touched, size, parts, walk, whole, data, removes, cost) "
                  "VALUES ('zzzz2345', $1, $1, $2, 1, '', 1, $3, $4, $2)",
                  {value::of(wallclockms()), value::of(static_cast<long long>(big.size())), value::bytesof(big),
                   value::of(wallclockms() + 86400000)});
    }
    const httpanswer whole = get(srv->port, "/zzzz2345.png");
    ASSERT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == big);
    EXPECT_EQ(whole.headers.at("etag"), "\"zzzz2345\"");
    EXPECT_NE(whole.headers.at("cache-control").find("immutable"), std::string::npos);
    const httpanswer same = get(srv->port, "/zzzz2345.png", "If-None-Match: \"other\", \"zzzz2345\"\r\n");
    EXPECT_EQ(same.status, 304);
    EXPECT_TRUE(same.body.empty());
    EXPECT_EQ(get(srv->port, "/zzzz2345.png", "If-None-Match: \"other\"\r\n").status, 200);

    const long long before = heldkib(srv->pid);
    std::vector<int> held;
    const auto begun = std::chrono::steady_clock::now();
    for (int i = 0; i < readers; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // A class of readers from a few addresses, each within its share of the connections.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 10 + uint32_t(i % 4));
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << i;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(srv->port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << i;
        const std::string request = "GET /zzzz2345.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        held.push_back(fd);
    }
    // Each answer has begun (the first bytes are read, the rest is left).
    int answered = 0;
    for (int fd : held) {
        char head[12] = {};
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 60000) > 0 && recv(fd, head, sizeof head, MSG_WAITALL) == 12 && std::string(head, 12) == "HTTP/1.1 200")
            ++answered;
    }
    EXPECT_EQ(answered, readers);
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begun).count();
    // The readers are sent from one copy through a few descriptors: the copy's own and, for
    // each second the answers began in, one for each of the server's threads (at most 16),
    // never one for each reader.
    const auto [descriptors, copies] = memorydescriptors(srv->pid);
    EXPECT_EQ(copies, 1);
    EXPECT_GE(descriptors, 2);
    EXPECT_LE(descriptors, 1 + 16 * (seconds + 2)) << readers << " readers in " << seconds << " s";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long during = heldkib(srv->pid);
    for (int fd : held) close(fd);
    EXPECT_LT(during - before, 150 * 1024) << "KiB: " << before << " before, " << during << " with " << readers << " readers";
    EXPECT_EQ(get(srv->port, "/zzzz2345.png").status, 200);
}

// The reads of the store's file (read system calls, counted by the kernel) a request for a
// board and an upload's piece cost do not grow with the size of the pictures in the store: a
// board's removal date and the store's size are read without walking a picture's bytes.
TEST_F(store, arequestcoststhesameforalargeboard) {
    startserver();
    const auto readcalls = [&] {
        std::ifstream in("/proc/" + std::to_string(srv->pid) + "/io");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("syscr:", 0) == 0) return std::atoll(line.c_str() + 6);
        return -1LL;
    };
    std::mt19937 random(11);
    const auto noise = [&](std::size_t n) {
        std::string bytes(n, '\0');
        for (char& c : bytes) c = char(random());
        return bytes;
    };
    {
        auto db = boardsserver::opensqlite(t.str() + "/store");
        for (const auto& [id, size] : {std::pair{"zzzz2345", 16000000}, std::pair{"zzzz2346", 10000}}) {
            const std::string bytes = noise(std::size_t(size));
            db->query("INSERT INTO boards (id, created, touched, size, parts, walk, whole, data, removes, cost) "
                      "VALUES ($1, $2, $2, $3, 1, '', 1, $4, $5, $3)",
                      {value::textof(id), value::of(wallclockms()), value::of(static_cast<long long>(bytes.size())),
                       value::bytesof(bytes), value::of(wallclockms() + 86400000)});
        }
    }
    std::map<std::string, long long> reads;
    for (const std::string id : {"zzzz2346", "zzzz2345"}) {
        // Once each, so that both are read and the picture is held.
        ASSERT_EQ(get(srv->port, "/?" + id).status, 200);
        ASSERT_EQ(exchangeraw(srv->port, "HEAD /" + id + ".png HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").status, 200);
        const long long before = readcalls();
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(get(srv->port, "/?" + id).status, 200);
            ASSERT_EQ(exchangeraw(srv->port, "HEAD /" + id + ".png HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").status, 200);
        }
        reads[id] = readcalls() - before;
    }
    // A 16 MB picture's bytes are some 4,000 pages of the store: reading past them took that many
    // reads per request.
    EXPECT_LE(reads["zzzz2345"], reads["zzzz2346"] + 40) << reads["zzzz2345"] << " against " << reads["zzzz2346"];
    // Pieces of an upload beside the large board.
    const std::string png = noisepng(100, 100, 5);
    const long long before = readcalls();
    std::string token = answerof(post(srv->port, "file=*&data=" + hexof(png.substr(0, 8192))));
    for (std::size_t at = 8192; at < png.size() && !token.empty(); at += 8192)
        token = answerof(post(srv->port, "file=" + token + "&data=" + hexof(png.substr(at, 8192))));
    EXPECT_EQ(token.rfind(".png"), 8u) << token;
    const long long pieces = static_cast<long long>((png.size() + 8191) / 8192);
    const long long piecereads = readcalls() - before;
    EXPECT_LT(piecereads, 100 * pieces) << piecereads << " reads for " << pieces << " pieces";
    std::printf("reads for 20 pages and pictures: %lld (16 MB board), %lld (10 KB board); for %lld pieces: %lld\n",
                reads["zzzz2345"], reads["zzzz2346"], pieces, piecereads);
}

// The store on a small file system of its own (a tmpfs in a mount namespace of the test's, as
// root or not): uploads fill it to 507 "The store is full", then a file fills the disk to the
// last byte; the administrator's list and removal still work, the sweep removes a board past
// its date, and once the disk has room again uploads are taken.
TEST_F(store, afulldiskletstheadministratorandthesweepfreeroom) {
    const std::string mount = t.str() + "/disk", ready = t.str() + "/mounted";
    std::filesystem::create_directories(mount);
    const pid_t holder = fork();
    if (holder == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execlp("unshare", "unshare", "-rm", "sh", "-c",
               "mount -t tmpfs -o size=12m vimranotest \"$0\" && : > \"$1\" && exec sleep 600", mount.c_str(), ready.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    struct reaper {
        pid_t pid;
        ~reaper() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{holder};
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ready); })) << "no mount namespace";
    const std::vector<std::string> inside = {"nsenter", "-t", std::to_string(holder), "-U", "-m", "--preserve-credentials", "--"};
    const std::string folder = mount + "/store";
    const std::vector<std::string> base = {"--config", t.str() + "/empty.conf", "--store", folder};
    auto startin = [&](const std::string& keepdays) {
        std::vector<std::string> args = base;
        args.insert(args.end(), {"--listen", "127.0.0.1:0", "--max-store-bytes", "1000000000", "--keep-days", keepdays});
        srv = std::make_unique<serverprocess>(args, t.str(), "server", std::vector<std::string>{}, true, -1, inside);
        ASSERT_GT(srv->port, 0) << srv->errors();
    };
    // A board that goes in 20 seconds, then boards that stay, until the store is full.
    startin("0.00023");
    const std::string soon = rawupload(srv->port, noisepng(300, 300, 80));
    ASSERT_EQ(soon.size(), 8u) << srv->errors();
    srv->end();
    startin("93");
    std::vector<std::string> kept;
    httpanswer refused;
    for (unsigned seed = 81; seed < 150 && refused.status == 0; ++seed) {
        const std::string png = noisepng(300, 300, seed);
        std::string token = "*";
        for (std::size_t at = 0; at < png.size(); at += 8192) {
            const httpanswer a = post(srv->port, "file=" + token + "&data=" + hexof(png.substr(at, 8192)));
            token = answerof(a);
            if (token.empty()) {
                refused = a;
                break;
            }
        }
        if (!token.empty()) kept.push_back(token.substr(0, 8));
    }
    EXPECT_EQ(refused.status, 507) << refused.body;
    EXPECT_EQ(refused.body, "The store is full");
    ASSERT_GE(kept.size(), 2u);
    // The disk to the last byte.
    const std::string shell = "nsenter -t " + std::to_string(holder) + " -U -m --preserve-credentials -- sh -c ";
    EXPECT_NE(std::system((shell + "'cat /dev/zero > " + mount + "/filler' 2>/dev/null").c_str()), 0);
    EXPECT_EQ(post(srv->port, "file=*&data=" + hexof(noisepng(20, 20, 9))).body, "The store is full");
    const programrun list = runboards([&] {
        std::vector<std::string> a = base;
        a.push_back("--list");
        return a;
    }(), t.str(), {}, inside);
    EXPECT_EQ(list.status, 0) << list.err;
    for (const std::string& id : kept) EXPECT_NE(list.out.find(id), std::string::npos) << list.out;
    const programrun removed = runboards([&] {
        std::vector<std::string> a = base;
        a.insert(a.end(), {"--delete", kept[0]});
        return a;
    }(), t.str(), {}, inside);
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(get(srv->port, "/" + kept[0] + ".png").status, 404);
    EXPECT_EQ(get(srv->port, "/" + kept[1] + ".png").status, 200);
    EXPECT_TRUE(eventually([&] { return srv->errors().find("board " + soon + ": removed") != std::string::npos; }, 900))
        << srv->errors();
    EXPECT_EQ(get(srv->port, "/" + soon + ".png").status, 404);
    // Room again: the filler goes, and an upload is taken.
    EXPECT_EQ(std::system((shell + "'rm " + mount + "/filler'").c_str()), 0);
    const std::string small = noisepng(40, 40, 7);
    const std::string id = rawupload(srv->port, small);
    EXPECT_EQ(get(srv->port, "/" + id + ".png").body, small) << srv->errors();
    srv->end();
}

// A whole board written straight into the store (as a store an older server wrote holds
// them), going at `removes`.
void insertboard(boardsserver::connection& db, const std::string& id, const std::string& bytes, long long removes) {
    db.query("INSERT INTO boards (id, created, touched, size, parts, walk, whole, data, removes, cost) "
             "VALUES ($1, $2, $2, $3, 1, '', 1, $4, $5, $3)",
             {value::textof(id), value::of(wallclockms()), value::of(static_cast<long long>(bytes.size())), value::bytesof(bytes),
              value::of(removes)});
}

// A board pupils have read, taken down by another process, is gone at the very next request
// (its page, its picture, a browser's question whether its copy is current), whatever took it
// down: the administrator's tool, or a statement of another program on the store. The other
// boards are still served.
TEST_F(store, aboardtakendownelsewhereisgoneatthenextrequest) {
    startserver();
    const auto bysql = [&](const std::string& sql) {
        return [&, sql](const std::string& id) {
            boardsserver::opensqlite(t.str() + "/store")->query(sql, {value::textof(id)});
        };
    };
    const struct {
        const char* name;
        std::function<void(const std::string&)> takedown;
    } ways[] = {
        {"--delete",
         [&](const std::string& id) {
             const programrun r = runboards({"--config", t.str() + "/empty.conf", "--store", t.str() + "/store", "--delete", id}, t.str());
             EXPECT_EQ(r.status, 0) << r.err;
         }},
        {"deleted by another program", bysql("DELETE FROM boards WHERE id = $1")},
        {"its date moved back by another program",
         bysql("UPDATE boards SET removes = removes - 31536000000 WHERE id = $1")},
        {"made unserved by another program", bysql("UPDATE boards SET whole = 0 WHERE id = $1")},
    };
    const std::string stays = noisepng(30, 30, 81);
    const std::string kept = rawupload(srv->port, stays);
    ASSERT_EQ(kept.size(), 8u);
    unsigned seed = 82;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const std::string png = noisepng(40, 40, seed++);
        const std::string id = rawupload(srv->port, png);
        ASSERT_EQ(id.size(), 8u);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(get(srv->port, "/?" + id).status, 200);
            ASSERT_EQ(get(srv->port, "/" + id + ".png").body, png);
            ASSERT_EQ(get(srv->port, "/" + id + ".png", "If-None-Match: \"" + id + "\"\r\n").status, 304);
        }
        way.takedown(id);
        EXPECT_EQ(get(srv->port, "/" + id + ".png", "If-None-Match: \"" + id + "\"\r\n").status, 404);
        EXPECT_EQ(get(srv->port, "/?" + id).status, 404);
        EXPECT_EQ(get(srv->port, "/" + id + ".png").status, 404);
        EXPECT_EQ(get(srv->port, "/" + id + ".png?download").status, 404);
        EXPECT_EQ(get(srv->port, "/" + kept + ".png").body, stays);
        EXPECT_EQ(get(srv->port, "/?" + kept).status, 200);
    }
    srv->end();
}

// A board read many times answers 404 from the first request after its removal date, not
// only once the sweep (every ten seconds with these keep days) has taken it out.
TEST_F(store, aboardpastitsdateisgoneatonce) {
    startserver();
    const std::string png = noisepng(30, 30, 91);
    // Far enough ahead that a loaded machine reads it several times before.
    const long long removes = wallclockms() + 3000;
    insertboard(*boardsserver::opensqlite(t.str() + "/store"), "zzzz3456", png, removes);
    int served = 0, late = 0;
    for (int i = 0; i < 3000; ++i) {
        const long long sent = wallclockms();
        const httpanswer a = get(srv->port, i % 2 ? "/zzzz3456.png" : "/?zzzz3456");
        const long long back = wallclockms();
        if (sent > removes) {
            EXPECT_EQ(a.status, 404) << (sent - removes) << " ms after the date";
            if (++late == 40) break;
        } else if (back < removes) {
            ASSERT_EQ(a.status, 200);
            ++served;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(served, 2);
    EXPECT_EQ(late, 40);
    srv->end();
}

// The dates the server holds: only of boards that are there, never more than its bound however
// many ids are asked for, each answer the store's; a takedown on another connection is seen at
// the next look, one of the store's own at once, while an upload's pieces keep them.
TEST_F(store, theheldremovaldatesareboundedandfollowthestore) {
    auto pool = std::make_unique<boardsserver::connectionpool>([&] { return boardsserver::opensqlite(t.str() + "/store"); }, 4);
    boardsserver::storelimits limits;
    limits.helddates = 50;
    boardsserver::boardstore s(std::move(pool), limits);
    s.prepare();
    auto other = boardsserver::opensqlite(t.str() + "/store");
    const long long now = wallclockms();
    std::map<std::string, long long> dates;
    std::mt19937 random(5);
    const std::string alphabet = "23456789abcdefghjkmnpqrstuvwxyz";
    const auto someid = [&] {
        std::string id;
        for (int i = 0; i < 8; ++i) id += alphabet[random() % alphabet.size()];
        return id;
    };
    const std::string png = noisepng(8, 8, 1);
    while (dates.size() < 200) {
        const std::string id = someid();
        if (dates.emplace(id, now + 86400000 + long(dates.size())).second) insertboard(*other, id, png, dates[id]);
    }
    for (int i = 0; i < 20000; ++i) {
        const std::string id = someid();
        if (!dates.count(id)) {
            ASSERT_FALSE(s.removes(id, now).has_value()) << id;
        }
    }
    EXPECT_EQ(s.helddates(), 0u);
    for (int round = 0; round < 3; ++round)
        for (const auto& [id, date] : dates) ASSERT_EQ(s.removes(id, now), std::optional<long long>(date)) << id;
    EXPECT_EQ(s.helddates(), 50u);

    const std::string gone = dates.begin()->first, mine = std::next(dates.begin())->first;
    const std::string third = std::next(dates.begin(), 2)->first;
    ASSERT_TRUE(s.removes(gone, now));
    other->query("DELETE FROM boards WHERE id = $1", {value::textof(gone)});
    EXPECT_FALSE(s.removes(gone, now).has_value());
    ASSERT_TRUE(s.removes(mine, now));
    ASSERT_TRUE(s.remove(mine));
    EXPECT_FALSE(s.removes(mine, now).has_value());
    // Past its date by the clock alone.
    ASSERT_TRUE(s.removes(third, now));
    EXPECT_FALSE(s.removes(third, dates[third]).has_value());
    EXPECT_TRUE(s.removes(third, dates[third] - 1));

    // Writes that take nothing down (an upload's pieces, a new board from another program) leave
    // the dates: the next look reads the store's count of takedowns, not the boards.
    for (const auto& [id, date] : dates) {
        if (id == gone || id == mine) continue;
        ASSERT_EQ(s.removes(id, now), std::optional<long long>(date)) << id;
    }
    ASSERT_EQ(s.helddates(), 50u);
    const std::string picture = noisepng(100, 100, 2);
    const boardsserver::chunkresult first = s.startupload(picture.substr(0, 8192), now);
    ASSERT_EQ(first.what, boardsserver::chunkresult::taken);
    ASSERT_EQ(s.addchunk(first.answer, picture.substr(8192, 8192), now).what, boardsserver::chunkresult::taken);
    insertboard(*other, "zzzz9999", png, now + 86400000);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(s.removes(third, now));
    EXPECT_EQ(s.helddates(), 50u);
    EXPECT_TRUE(s.removes("zzzz9999", now));
}

} // namespace
