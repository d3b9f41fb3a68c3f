#include "boardsserver/boardstore.h"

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
    : pool_(std::move(pool)), limits_(limits) {}

void boardstore::prepare() {
    auto c = pool_->take();
    const std::string bytes = c->bytestype();
    c->maketables({
        // A board: while its upload is under way its pieces are in `pieces`, `secret` lets
        // only its sender add to it and `walk` follows its chunk structure; once whole, its
        // picture is in `data`, `whole` is 1 and only then is it served.
        "CREATE TABLE IF NOT EXISTS boards (id TEXT PRIMARY KEY, secret TEXT, created BIGINT NOT NULL, "
        "touched BIGINT NOT NULL, size BIGINT NOT NULL, parts BIGINT NOT NULL, walk TEXT NOT NULL, "
        "whole BIGINT NOT NULL, data " + bytes + ")",
        "CREATE TABLE IF NOT EXISTS pieces (board TEXT NOT NULL, seq BIGINT NOT NULL, data " + bytes +
            " NOT NULL, PRIMARY KEY (board, seq))",
        "CREATE INDEX IF NOT EXISTS boards_created ON boards (created)",
    });
}

long long boardstore::heldbytes() {
    auto c = pool_->take();
    const auto rows = c->query("SELECT CAST(COALESCE(SUM(size), 0) AS BIGINT) FROM boards");
    return rows.empty() ? 0 : rows[0][0].i;
}

long long boardstore::freespace() { return pool_->take()->freespace(); }

void boardstore::drop(connection& c, const std::string& id) {
    c.query("DELETE FROM pieces WHERE board = $1", {value::textof(id)});
    c.query("DELETE FROM boards WHERE id = $1", {value::textof(id)});
}

bool boardstore::makeroom(connection& c, long long more, long long nowms) {
    long long held = c.query("SELECT CAST(COALESCE(SUM(size), 0) AS BIGINT) FROM boards")[0][0].i;
    while (held + more > limits_.maxstorebytes) {
        const auto oldest = c.query("SELECT id, size FROM boards WHERE whole = 1 AND created < $1 ORDER BY created LIMIT 20",
                                    {value::of(nowms - limits_.youngms)});
        if (oldest.empty()) return false;
        for (const row& r : oldest) {
            if (held + more <= limits_.maxstorebytes) break;
            drop(c, r[0].s);
            held -= r[1].i;
        }
    }
    return true;
}

chunkresult boardstore::startupload(const std::string& bytes, long long nowms) {
    pngwalk walk;
    const pngverdict v = feedpng(walk, bytes, limits_.maxboardbytes);
    if (v != pngverdict::more && v != pngverdict::whole) return outcomeof(refusal(v));
    std::string id, secret;
    {
        auto c = pool_->take();
        c->durable(false);
        bool made = false, room = true;
        // An id already taken (one chance in billions) gets another one.
        for (int attempt = 0; attempt < 8 && !made && room; ++attempt) {
            id = newboardid();
            secret = newsecret();
            intransaction(*c, [&] {
                if (!(room = makeroom(*c, walk.size, nowms))) return;
                const auto inserted = c->query(
                    "INSERT INTO boards (id, secret, created, touched, size, parts, walk, whole) "
                    "VALUES ($1, $2, $3, $3, $4, 1, $5, 0) ON CONFLICT (id) DO NOTHING RETURNING id",
                    {value::textof(id), value::textof(secret), value::of(nowms), value::of(walk.size), value::textof(walk.save())});
                if (inserted.empty()) return;
                c->query("INSERT INTO pieces (board, seq, data) VALUES ($1, 0, $2)", {value::textof(id), value::bytesof(bytes)});
                made = true;
            });
        }
        if (!room) return outcomeof(chunkresult::full);
        if (!made) return outcomeof(chunkresult::busy);
    }
    if (v == pngverdict::whole) return finish(id, nowms);
    chunkresult r = outcomeof(chunkresult::taken);
    r.answer = id + "." + secret;
    r.board = id;
    r.size = walk.size;
    return r;
}

chunkresult boardstore::addchunk(const std::string& token, const std::string& bytes, long long nowms) {
    const auto dot = token.find('.');
    if (dot == std::string::npos) return outcomeof(chunkresult::unknown);
    const std::string id = token.substr(0, dot), secret = token.substr(dot + 1);
    if (typedboardid(id) != id || secret.empty()) return outcomeof(chunkresult::unknown);
    pngverdict v = pngverdict::more;
    long long size = 0;
    chunkresult::outcome what = chunkresult::taken;
    {
        auto c = pool_->take();
        c->durable(false);
        what = intransaction(*c, [&] {
            const auto found = c->query("SELECT secret, parts, walk, whole, created FROM boards WHERE id = $1" + c->lockrows(),
                                        {value::textof(id)});
            if (found.empty()) return chunkresult::unknown;
            const row& r = found[0];
            // A whole board keeps no secret: nothing can be added to it by anyone.
            if (r[3].i == 1) return chunkresult::finished;
            if (r[0].isnull() || !sametext(r[0].s, secret)) return chunkresult::unknown;
            std::optional<pngwalk> walk = pngwalk::load(r[2].s);
            if (!walk || r[4].i + limits_.uploadms < nowms) {
                drop(*c, id);
                return chunkresult::unknown;
            }
            // A piece after the end chunk began was refused when it came: the walk's end is
            // where the last piece stopped, and nothing follows it.
            v = feedpng(*walk, bytes, limits_.maxboardbytes);
            if (v != pngverdict::more && v != pngverdict::whole) {
                drop(*c, id);
                return refusal(v);
            }
            if (!makeroom(*c, static_cast<long long>(bytes.size()), nowms)) {
                drop(*c, id);
                return chunkresult::full;
            }
            c->query("INSERT INTO pieces (board, seq, data) VALUES ($1, $2, $3)",
                     {value::textof(id), value::of(r[1].i), value::bytesof(bytes)});
            c->query("UPDATE boards SET size = $2, parts = $3, walk = $4, touched = $5 WHERE id = $1",
                     {value::textof(id), value::of(walk->size), value::of(r[1].i + 1), value::textof(walk->save()),
                      value::of(nowms)});
            size = walk->size;
            return chunkresult::taken;
        });
    }
    if (what != chunkresult::taken) {
        chunkresult r = outcomeof(what);
        r.board = id;
        return r;
    }
    if (v == pngverdict::whole) return finish(id, nowms);
    chunkresult r = outcomeof(chunkresult::taken);
    r.answer = token;
    r.board = id;
    r.size = size;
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
        intransaction(*c, [&] { drop(*c, id); });
        chunkresult r = outcomeof(busy ? chunkresult::busy : chunkresult::nodecode);
        r.board = id;
        return r;
    }
    const bool served = intransaction(*c, [&] {
        const auto marked = c->query("UPDATE boards SET whole = 1, data = $2, secret = NULL, walk = '', touched = $3 "
                                     "WHERE id = $1 AND whole = 0 RETURNING id",
                                     {value::textof(id), value::bytesof(picture), value::of(nowms)});
        c->query("DELETE FROM pieces WHERE board = $1", {value::textof(id)});
        return !marked.empty();
    });
    chunkresult r = outcomeof(served ? chunkresult::whole : chunkresult::unknown);
    r.board = id;
    r.size = static_cast<long long>(picture.size());
    if (served) r.answer = id + ".png";
    return r;
}

std::optional<std::string> boardstore::picture(const std::string& id, long long nowms, long long* createdms) {
    auto c = pool_->take();
    auto rows = c->query("SELECT data, created FROM boards WHERE id = $1 AND whole = 1", {value::textof(id)});
    if (rows.empty() || rows[0][1].i + limits_.keepms <= nowms) return std::nullopt;
    if (createdms) *createdms = rows[0][1].i;
    return std::move(rows[0][0].s);
}

std::optional<long long> boardstore::created(const std::string& id, long long nowms) {
    auto c = pool_->take();
    const auto rows = c->query("SELECT created FROM boards WHERE id = $1 AND whole = 1", {value::textof(id)});
    if (rows.empty() || rows[0][0].i + limits_.keepms <= nowms) return std::nullopt;
    return rows[0][0].i;
}

std::vector<boardinfo> boardstore::list() {
    auto c = pool_->take();
    std::vector<boardinfo> out;
    for (const row& r : c->query("SELECT id, size, created FROM boards WHERE whole = 1 ORDER BY created"))
        out.push_back({r[0].s, r[1].i, r[2].i});
    return out;
}

bool boardstore::remove(const std::string& id) {
    auto c = pool_->take();
    c->durable(true);
    return intransaction(*c, [&] {
        c->query("DELETE FROM pieces WHERE board = $1", {value::textof(id)});
        return !c->query("DELETE FROM boards WHERE id = $1 RETURNING id", {value::textof(id)}).empty();
    });
}

std::pair<int, int> boardstore::sweep(long long nowms) {
    auto c = pool_->take();
    int expired = 0, abandoned = 0;
    // In small transactions, so that uploads and pupils never wait long behind a sweep.
    for (;;) {
        const int n = intransaction(*c, [&] {
            const auto rows = c->query("SELECT id, whole FROM boards WHERE (whole = 1 AND created <= $1) OR "
                                       "(whole = 0 AND created <= $2) LIMIT 100",
                                       {value::of(nowms - limits_.keepms), value::of(nowms - limits_.uploadms)});
            for (const row& r : rows) {
                drop(*c, r[0].s);
                (r[1].i == 1 ? expired : abandoned) += 1;
            }
            return int(rows.size());
        });
        if (n < 100) break;
    }
    return {expired, abandoned};
}

} // namespace boardsserver
