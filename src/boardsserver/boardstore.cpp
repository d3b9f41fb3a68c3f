#include "boardsserver/boardstore.h"

#include <algorithm>
#include <ctime>
#include <fstream>

#include "boardsserver/ids.h"
#include "boardsserver/pngcheck.h"

namespace boardsserver {

namespace {

chunkresult::outcome refusal(pngverdict v) {
    switch (v) {
    case pngverdict::toolarge: return chunkresult::toolarge;
    case pngverdict::toomany: return chunkresult::toomany;
    default: return chunkresult::notpng;
    }
}

chunkresult outcomeof(chunkresult::outcome what) {
    chunkresult r;
    r.what = what;
    return r;
}

} // namespace

boardstore::boardstore(std::unique_ptr<connectionpool> pool, storelimits limits)
    : pool_(std::move(pool)), limits_(limits) {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::getline(in, boot_);
}

long long boardstore::monotonicms() {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void boardstore::prepare() {
    auto c = pool_->take();
    const std::string bytes = c->bytestype();
    c->maketables([&] {
        // A board: while its upload is under way its pieces are in `pieces`, `secret` lets
        // only its sender add to it and `walk` follows its chunk structure; once whole, its
        // picture is in `data`, `whole` is 1 and only then is it served. `removes` is the
        // date it goes, fixed when it became whole; `cost` what it holds counted with its
        // rows; `begun` when its upload began on the monotonic clock of the run `boot`.
        c->query("CREATE TABLE IF NOT EXISTS boards (id TEXT PRIMARY KEY, secret TEXT, created BIGINT NOT NULL, "
                 "touched BIGINT NOT NULL, size BIGINT NOT NULL, parts BIGINT NOT NULL, walk TEXT NOT NULL, "
                 "whole BIGINT NOT NULL, data " + bytes + ", removes BIGINT, cost BIGINT NOT NULL DEFAULT 0, "
                 "begun BIGINT, boot TEXT)");
        c->query("CREATE TABLE IF NOT EXISTS pieces (board TEXT NOT NULL, seq BIGINT NOT NULL, data " + bytes +
                 " NOT NULL, PRIMARY KEY (board, seq))");
        c->query("CREATE INDEX IF NOT EXISTS boards_created ON boards (created)");
        // A store of an older server: the new columns are added, its boards keep the date
        // they would have gone then and count what they hold.
        const auto have = c->columns("boards");
        const auto missing = [&](const char* name) { return std::find(have.begin(), have.end(), name) == have.end(); };
        if (missing("removes")) {
            c->query("ALTER TABLE boards ADD COLUMN removes BIGINT");
            c->query("UPDATE boards SET removes = created + $1 WHERE whole = 1", {value::of(limits_.keepms)});
        }
        if (missing("cost")) {
            c->query("ALTER TABLE boards ADD COLUMN cost BIGINT NOT NULL DEFAULT 0");
            c->query("UPDATE boards SET cost = size + $1 * (CASE WHEN whole = 1 THEN 1 ELSE parts + 1 END)",
                     {value::of(rowcost)});
        }
        if (missing("begun")) c->query("ALTER TABLE boards ADD COLUMN begun BIGINT");
        if (missing("boot")) c->query("ALTER TABLE boards ADD COLUMN boot TEXT");
        c->query("CREATE INDEX IF NOT EXISTS boards_removes ON boards (removes)");
        // What every request for a board and every piece of an upload reads lies in the row after
        // the picture's bytes: read from these indexes, it costs the same for a board of 16 MB as
        // for one of 10 KB, and the store's size is summed without reading the pictures.
        c->query("CREATE INDEX IF NOT EXISTS boards_serving ON boards (id, whole, removes)");
        c->query("CREATE INDEX IF NOT EXISTS boards_cost ON boards (cost)");
        // How many times a whole board was deleted or changed, by any server or tool: a server
        // that holds boards' removal dates reads this number, not the boards.
        c->query("CREATE TABLE IF NOT EXISTS removals (n BIGINT NOT NULL)");
        if (c->query("SELECT n FROM removals").empty()) c->query("INSERT INTO removals (n) VALUES (0)");
        c->counttakedowns();
    });
    c->keepreserve();
    watch_ = c->watchcommits();
}

long long boardstore::heldbytes() {
    auto c = pool_->take();
    const auto rows = c->query("SELECT CAST(COALESCE(SUM(cost), 0) AS BIGINT) FROM boards");
    return rows.empty() ? 0 : rows[0][0].i;
}

long long boardstore::freespace() { return pool_->take()->freespace(); }

void boardstore::drop(connection& c, const std::string& id) {
    c.query("DELETE FROM pieces WHERE board = $1", {value::textof(id)});
    c.query("DELETE FROM boards WHERE id = $1", {value::textof(id)});
}

bool boardstore::hasroom(connection& c, long long more) {
    const long long held = c.query("SELECT CAST(COALESCE(SUM(cost), 0) AS BIGINT) FROM boards")[0][0].i;
    if (held + more > limits_.maxstorebytes) return false;
    const long long disk = c.freespace();
    return disk < 0 || disk + c.reusable() >= more + diskmargin;
}

bool boardstore::overdue(const row& r, long long nowms) const {
    // Columns: created, begun, boot. An upload this run of the machine began is timed on its
    // monotonic clock; one of another machine (or from before a restart of this one) only
    // once the wall clock says it is far older than any upload takes.
    if (!r[1].isnull() && !boot_.empty() && r[2].s == boot_) return r[1].i + limits_.uploadms < monotonicms();
    return r[0].i + 6 * limits_.uploadms < nowms;
}

template <class F> auto boardstore::removing(connection& c, F&& work) {
    // A removal writes a little (the freed pages' list, the log): on a full disk the reserve
    // makes that room, and is taken again from the room the removal gave back.
    bool released = false;
    for (;;) {
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                intransaction(c, work);
                if (released) c.keepreserve();
                return;
            } else {
                auto result = intransaction(c, work);
                if (released) c.keepreserve();
                return result;
            }
        } catch (const fullerror&) {
            if (released || !(released = c.usereserve())) throw;
        }
    }
}

chunkresult boardstore::startupload(const std::string& bytes, long long nowms) {
    pngwalk walk;
    const pngverdict v = feedpng(walk, bytes, limits_.maxboardbytes);
    if (v != pngverdict::more && v != pngverdict::whole) return outcomeof(refusal(v));
    // The board's row and its first piece's.
    const long long cost = static_cast<long long>(bytes.size()) + 2 * rowcost;
    std::string id, secret;
    try {
        auto c = pool_->take();
        c->durable(false);
        bool made = false, room = true;
        // An id already taken (one chance in billions) gets another one.
        for (int attempt = 0; attempt < 8 && !made && room; ++attempt) {
            id = newboardid();
            secret = newsecret();
            intransaction(*c, [&] {
                if (!(room = hasroom(*c, cost))) return;
                const auto inserted = c->query(
                    "INSERT INTO boards (id, secret, created, touched, size, parts, walk, whole, cost, begun, boot) "
                    "VALUES ($1, $2, $3, $3, $4, 1, $5, 0, $6, $7, $8) ON CONFLICT (id) DO NOTHING RETURNING id",
                    {value::textof(id), value::textof(secret), value::of(nowms), value::of(walk.size), value::textof(walk.save()),
                     value::of(cost), value::of(monotonicms()), value::textof(boot_)});
                if (inserted.empty()) return;
                c->query("INSERT INTO pieces (board, seq, data) VALUES ($1, 0, $2)", {value::textof(id), value::bytesof(bytes)});
                made = true;
            });
        }
        if (!room) return outcomeof(chunkresult::full);
        if (!made) return outcomeof(chunkresult::busy);
    } catch (const fullerror&) {
        return outcomeof(chunkresult::full);
    }
    if (v == pngverdict::whole) {
        chunkresult r = finish(id, nowms);
        r.cost = cost;
        return r;
    }
    chunkresult r = outcomeof(chunkresult::taken);
    r.answer = id + "." + secret;
    r.board = id;
    r.size = walk.size;
    r.cost = cost;
    return r;
}

chunkresult boardstore::addchunk(const std::string& token, const std::string& bytes, long long nowms) {
    const auto dot = token.find('.');
    if (dot == std::string::npos) return outcomeof(chunkresult::unknown);
    const std::string id = token.substr(0, dot), secret = token.substr(dot + 1);
    if (typedboardid(id) != id || secret.empty()) return outcomeof(chunkresult::unknown);
    pngverdict v = pngverdict::more;
    long long size = 0;
    const long long cost = static_cast<long long>(bytes.size()) + rowcost;
    bool dropped = false;
    chunkresult::outcome what = chunkresult::taken;
    try {
        auto c = pool_->take();
        c->durable(false);
        what = intransaction(*c, [&] {
            const auto found = c->query("SELECT secret, parts, walk, whole, created, begun, boot FROM boards WHERE id = $1" +
                                            c->lockrows(),
                                        {value::textof(id)});
            if (found.empty()) return chunkresult::unknown;
            const row& r = found[0];
            // A whole board keeps no secret: nothing can be added to it by anyone.
            if (r[3].i == 1) return chunkresult::finished;
            if (r[0].isnull() || !sametext(r[0].s, secret)) return chunkresult::unknown;
            std::optional<pngwalk> walk = pngwalk::load(r[2].s);
            if (!walk || overdue({r[4], r[5], r[6]}, nowms)) {
                drop(*c, id);
                dropped = walk.has_value();
                return chunkresult::unknown;
            }
            // A piece after the end chunk began was refused when it came: the walk's end is
            // where the last piece stopped, and nothing follows it.
            v = feedpng(*walk, bytes, limits_.maxboardbytes);
            if (v != pngverdict::more && v != pngverdict::whole) {
                drop(*c, id);
                return refusal(v);
            }
            if (!hasroom(*c, cost)) {
                drop(*c, id);
                return chunkresult::full;
            }
            c->query("INSERT INTO pieces (board, seq, data) VALUES ($1, $2, $3)",
                     {value::textof(id), value::of(r[1].i), value::bytesof(bytes)});
            c->query("UPDATE boards SET size = $2, parts = $3, walk = $4, touched = $5, cost = cost + $6 WHERE id = $1",
                     {value::textof(id), value::of(walk->size), value::of(r[1].i + 1), value::textof(walk->save()),
                      value::of(nowms), value::of(cost)});
            size = walk->size;
            return chunkresult::taken;
        });
    } catch (const fullerror&) {
        // The piece is not taken; the upload goes with the sweep.
        what = chunkresult::full;
    }
    if (what != chunkresult::taken) {
        chunkresult r = outcomeof(what);
        r.board = id;
        r.dropped = dropped;
        return r;
    }
    if (v == pngverdict::whole) {
        chunkresult r = finish(id, nowms);
        r.cost = cost;
        return r;
    }
    chunkresult r = outcomeof(chunkresult::taken);
    r.answer = token;
    r.board = id;
    r.size = size;
    r.cost = cost;
    return r;
}

chunkresult boardstore::finish(const std::string& id, long long nowms) {
    std::string picture;
    std::optional<pngwalk> walk;
    {
        auto c = pool_->take();
        const auto board = c->query("SELECT walk FROM boards WHERE id = $1 AND whole = 0", {value::textof(id)});
        if (board.empty()) return outcomeof(chunkresult::unknown);
        walk = pngwalk::load(board[0][0].s);
        const auto pieces = c->query("SELECT data FROM pieces WHERE board = $1 ORDER BY seq", {value::textof(id)});
        for (const row& p : pieces) picture += p[0].s;
    }
    bool busy = false;
    // No connection is held while the picture is decoded.
    const bool decodes = walk && static_cast<long long>(picture.size()) == walk->size &&
                         pngdecodes(picture, walk->width, walk->height, 20000, &busy);
    auto c = pool_->take();
    // The answer that announces the board leaves only once the board is on the disk.
    c->durable(true);
    if (!decodes) {
        removing(*c, [&] { drop(*c, id); });
        chunkresult r = outcomeof(busy ? chunkresult::busy : chunkresult::nodecode);
        r.board = id;
        return r;
    }
    const long long size = static_cast<long long>(picture.size());
    bool served = false, full = false;
    try {
        served = intransaction(*c, [&] {
            // The picture is written whole before its pieces go: for a moment it is there twice.
            const long long disk = c->freespace();
            if (disk >= 0 && disk + c->reusable() < size + diskmargin) {
                full = true;
                return false;
            }
            const auto marked = c->query("UPDATE boards SET whole = 1, data = $2, secret = NULL, walk = '', touched = $3, "
                                         "removes = $4, cost = $5 WHERE id = $1 AND whole = 0 RETURNING id",
                                         {value::textof(id), value::bytesof(picture), value::of(nowms),
                                          value::of(nowms + limits_.keepms), value::of(size + rowcost)});
            c->query("DELETE FROM pieces WHERE board = $1", {value::textof(id)});
            return !marked.empty();
        });
    } catch (const fullerror&) {
        full = true;
    }
    if (full) {
        try {
            removing(*c, [&] { drop(*c, id); });
        } catch (const dberror&) {
            // The sweep takes it later.
        }
        chunkresult r = outcomeof(chunkresult::full);
        r.board = id;
        return r;
    }
    chunkresult r = outcomeof(served ? chunkresult::whole : chunkresult::unknown);
    r.board = id;
    r.size = size;
    if (served) r.answer = id + ".png";
    return r;
}

std::optional<std::string> boardstore::picture(const std::string& id, long long nowms) {
    auto c = pool_->take();
    auto rows = c->query("SELECT data FROM boards WHERE id = $1 AND whole = 1 AND removes > $2",
                         {value::textof(id), value::of(nowms)});
    if (rows.empty()) return std::nullopt;
    return std::move(rows[0][0].s);
}

long long boardstore::readtakedowns(connection& c, const std::optional<commitmark>& mark) {
    const auto rows = c.query("SELECT n FROM removals");
    const long long n = rows.empty() ? -1 : rows[0][0].i;
    std::lock_guard<std::mutex> hold(datesguard_);
    // The count only grows: a thread that read an older one never brings old dates back.
    if (n > takedowns_ || n < 0) {
        dates_.clear();
        takedowns_ = n;
    }
    // The count was read after the mark: while the mark stays, no commit came since.
    if (n == takedowns_) seenmark_ = mark;
    return n;
}

void boardstore::tookdown(connection& c) {
    try {
        readtakedowns(c, std::nullopt);
    } catch (const dberror&) {
        // The dates go all the same; the next look reads the count again.
        std::lock_guard<std::mutex> hold(datesguard_);
        dates_.clear();
        takedowns_ = -1;
        seenmark_.reset();
    }
}

std::optional<long long> boardstore::removes(const std::string& id, long long nowms) {
    // Past its date a board is gone at once, whether or not the sweep has come by.
    const auto answer = [&](long long removes) { return removes > nowms ? std::optional<long long>(removes) : std::nullopt; };
    const std::optional<commitmark> mark = watch_ ? watch_->mark() : std::nullopt;
    long long seen = -1;
    if (mark) {
        // Nobody committed since the count was read: the held dates are as current as the store.
        std::lock_guard<std::mutex> hold(datesguard_);
        if (seenmark_ == mark) {
            seen = takedowns_;
            const auto at = dates_.find(id);
            if (at != dates_.end()) return answer(at->second);
        }
    }
    auto c = pool_->take();
    if (seen < 0) {
        seen = readtakedowns(*c, mark);
        std::lock_guard<std::mutex> hold(datesguard_);
        const auto at = dates_.find(id);
        if (at != dates_.end() && takedowns_ == seen) return answer(at->second);
    }
    const auto rows = c->query("SELECT removes FROM boards" + c->servingindex() + " WHERE id = $1 AND whole = 1 AND removes > $2",
                               {value::textof(id), value::of(nowms)});
    if (rows.empty()) return std::nullopt;
    const long long removes = rows[0][0].i;
    std::lock_guard<std::mutex> hold(datesguard_);
    // Kept only when no takedown came between the count's reading and now (the row read may
    // be older than it); a full table lets go of one date to take the new one.
    if (seen >= 0 && takedowns_ == seen) {
        if (dates_.size() >= limits_.helddates && !dates_.empty()) dates_.erase(dates_.begin());
        if (limits_.helddates > 0) dates_.emplace(id, removes);
    }
    return removes;
}

std::size_t boardstore::helddates() {
    std::lock_guard<std::mutex> hold(datesguard_);
    return dates_.size();
}

std::vector<boardinfo> boardstore::list() {
    auto c = pool_->take();
    std::vector<boardinfo> out;
    for (const row& r : c->query("SELECT id, size, created, removes FROM boards WHERE whole = 1 ORDER BY created"))
        out.push_back({r[0].s, r[1].i, r[2].i, r[3].i});
    return out;
}

bool boardstore::remove(const std::string& id) {
    auto c = pool_->take();
    c->durable(true);
    const bool removed = removing(*c, [&] {
        c->query("SELECT n FROM removals" + c->lockrows());
        c->query("DELETE FROM pieces WHERE board = $1", {value::textof(id)});
        return !c->query("DELETE FROM boards WHERE id = $1 RETURNING id", {value::textof(id)}).empty();
    });
    if (removed) tookdown(*c);
    return removed;
}

std::vector<removal> boardstore::sweep(long long nowms) {
    auto c = pool_->take();
    std::vector<removal> out;
    // In small transactions, so that uploads and pupils never wait long behind a sweep. Only
    // what this server itself deleted is named: two servers on one database name each once.
    for (;;) {
        const std::size_t before = out.size();
        bool more = false;
        removing(*c, [&] {
            out.resize(before);
            // Takedowns wait for each other at the count, before any board's row: two servers'
            // sweeps and an administrator's removal never hold what the other waits for.
            c->query("SELECT n FROM removals" + c->lockrows());
            const auto past = c->query("SELECT id FROM boards WHERE whole = 1 AND removes <= $1 LIMIT 100", {value::of(nowms)});
            const auto open = c->query("SELECT id, created, begun, boot FROM boards WHERE whole = 0 ORDER BY created LIMIT 1000");
            more = past.size() == 100;
            for (const row& r : past) {
                c->query("DELETE FROM pieces WHERE board = $1", {r[0]});
                if (!c->query("DELETE FROM boards WHERE id = $1 AND whole = 1 RETURNING id", {r[0]}).empty())
                    out.push_back({r[0].s, removal::expired});
            }
            int dropped = 0;
            for (const row& r : open) {
                if (dropped == 100) {
                    more = true;
                    break;
                }
                if (!overdue({r[1], r[2], r[3]}, nowms)) continue;
                ++dropped;
                c->query("DELETE FROM pieces WHERE board = $1", {r[0]});
                if (!c->query("DELETE FROM boards WHERE id = $1 AND whole = 0 RETURNING id", {r[0]}).empty())
                    out.push_back({r[0].s, removal::unfinished});
            }
        });
        if (out.size() > before) tookdown(*c);
        if (!more) break;
    }
    return out;
}

} // namespace boardsserver
