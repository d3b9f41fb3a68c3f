/*
 * Carries SQL to PostgreSQL through libpq and shares the connections among threads. Statements
 * pass through query(), which exchanges values in binary form and gives back rows or throws; most
 * other methods hand it fixed SQL. Two flags mirror the session (open transaction, durability) and
 * decide when a reconnect or a SET is due. The pool lends a connection to one lease at a time, so
 * a connection has no lock of its own.
 */
#include <cstring>

#include <libpq-fe.h>

#include "boardsserver/database.h"

namespace boardsserver {

namespace {

// PostgreSQL's type numbers of the columns and parameters used here.
constexpr Oid booltype = 16, byteatype = 17, int8type = 20, int2type = 21, int4type = 23, texttype = 25,
              varchartype = 1043, float8type = 701;

// Takes 1 to 8 bytes, most significant first. The bytes FF FE give 0xFFFE; bit 15 is set, so the
// upper 48 bits become ones and the result is -2. Eight bytes need no filling, and a shift by 64
// would be undefined.
long long bigendian(const char* p, int n) {
    unsigned long long v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    // The value's two's complement at its own width.
    if (n < 8 && (v >> (8 * n - 1)) & 1) v |= ~0ULL << (8 * n);
    return static_cast<long long>(v);
}

class postgresconnection : public connection {
public:
    explicit postgresconnection(const std::string& url) {
        // The address's own settings win over these defaults: a connection is tried for at
        // most ten seconds.
        const char* keys[] = {"connect_timeout", "dbname", nullptr};
        const char* values[] = {"10", url.c_str(), nullptr};
        c_ = PQconnectdbParams(keys, values, 1);
        if (!c_ || PQstatus(c_) != CONNECTION_OK) {
            const std::string why = c_ ? PQerrorMessage(c_) : "out of memory";
            PQfinish(c_);
            c_ = nullptr;
            throw dberror("cannot reach the database: " + trimmed(why));
        }
        settings();
    }
    ~postgresconnection() override { PQfinish(c_); }

    std::vector<row> query(const std::string& sql, const std::vector<value>& params) override {
        // A connection the server or the network dropped is made again between transactions.
        if (PQstatus(c_) != CONNECTION_OK && !intransaction_) {
            // A reset opens a new session without the earlier SETs, so settings() runs again.
            // Inside a transaction there is no reset: its earlier statements would be gone and the
            // rest would run outside it.
            PQreset(c_);
            if (PQstatus(c_) != CONNECTION_OK) throw dberror("database: " + trimmed(PQerrorMessage(c_)));
            settings();
        }
        std::vector<Oid> types;
        std::vector<std::string> held;
        std::vector<const char*> pointers;
        std::vector<int> lengths, formats;
        // The pointers collected below must stay valid until the call. Without this room a growing
        // vector would move short strings, whose characters can lie inside the string object.
        held.reserve(params.size());
        for (const value& v : params) {
            switch (v.k) {
            case value::null:
                types.push_back(0);
                held.emplace_back();
                pointers.push_back(nullptr);
                lengths.push_back(0);
                formats.push_back(0);
                continue;
            case value::integer: {
                std::string b(8, '\0');
                // Most significant byte first: 258 becomes six zero bytes, then 1 (shift 8) and 2
                // (shift 0).
                for (int i = 0; i < 8; ++i) b[std::size_t(i)] = char(static_cast<unsigned long long>(v.i) >> (56 - 8 * i));
                types.push_back(int8type);
                held.push_back(std::move(b));
                break;
            }
            case value::text:
                types.push_back(texttype);
                held.push_back(v.s);
                break;
            case value::bytes:
                types.push_back(byteatype);
                held.push_back(v.s);
                break;
            }
            pointers.push_back(held.back().data());
            lengths.push_back(int(held.back().size()));
            formats.push_back(1);
        }
        PGresult* r = PQexecParams(c_, sql.c_str(), int(params.size()), types.data(), pointers.data(), lengths.data(),
                                   formats.data(), 1);
        const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const std::string why = r ? PQresultErrorMessage(r) : PQerrorMessage(c_);
            const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
            // Class 53: the server's disk, memory or limits are exhausted (53100: disk full).
            const bool full = state && std::strcmp(state, "53100") == 0;
            PQclear(r);
            if (full) throw fullerror("PostgreSQL: " + trimmed(why));
            throw dberror("PostgreSQL: " + trimmed(why));
        }
        std::vector<row> rows;
        const int n = PQntuples(r), columns = PQnfields(r);
        rows.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i) {
            row out;
            for (int c = 0; c < columns; ++c) {
                // Asked first because PQgetvalue() gives an empty string for NULL, which could not
                // be told from an empty text.
                if (PQgetisnull(r, i, c)) {
                    out.push_back({});
                    continue;
                }
                const char* p = PQgetvalue(r, i, c);
                const int len = PQgetlength(r, i, c);
                switch (PQftype(r, c)) {
                case int8type:
                case int4type:
                case int2type: out.push_back(value::of(bigendian(p, len))); break;
                case booltype: out.push_back(value::of(len > 0 && p[0] ? 1 : 0)); break;
                case float8type: {
                    // The eight bytes are the double's bit pattern, brought into this machine's
                    // order and copied over. The cast drops the fraction: 2.9 gives 2.
                    const long long bits = bigendian(p, 8);
                    double d = 0;
                    std::memcpy(&d, &bits, sizeof d);
                    out.push_back(value::of(static_cast<long long>(d)));
                    break;
                }
                case texttype:
                case varchartype: out.push_back(value::textof(std::string(p, std::size_t(len)))); break;
                // Other types, numeric included, come back as their raw binary form: a query that
                // wants a number must cast to a type listed above.
                default: out.push_back(value::bytesof(std::string(p, std::size_t(len))));
                }
            }
            rows.push_back(std::move(out));
        }
        PQclear(r);
        return rows;
    }

    void begin() override {
        query("BEGIN", {});
        intransaction_ = true;
    }
    void commit() override {
        intransaction_ = false;
        query("COMMIT", {});
    }
    // Bypasses query(), which may throw or reconnect. A lost connection needs no ROLLBACK, as the
    // server ends the transaction with its session; a transaction in error is not idle and gets
    // one.
    void rollback() noexcept override {
        intransaction_ = false;
        if (PQstatus(c_) == CONNECTION_OK && PQtransactionStatus(c_) != PQTRANS_IDLE) PQclear(PQexec(c_, "ROLLBACK"));
    }
    // Sends a SET only on a change and notes it once the server took it. When off, a commit
    // returns before its log is on disk, so a server crash can lose the latest commits.
    void durable(bool on) override {
        if (on != durable_) query(on ? "SET synchronous_commit = on" : "SET synchronous_commit = off", {});
        durable_ = on;
    }
    std::string lockrows() const override { return " FOR UPDATE"; }
    // A picture's bytes are kept apart from the row (TOAST): the row's other columns are read
    // without them; the planner picks the index itself.
    std::string servingindex() const override { return ""; }
    std::string bytestype() const override { return "BYTEA"; }

    // The trigger runs once per row: deleting three boards, two of them with whole = 1, adds 2 to
    // n. The count needs a row in removals to stand in. A repeated call leaves an existing trigger
    // alone.
    void counttakedowns() override {
        query("CREATE OR REPLACE FUNCTION boards_takedown() RETURNS trigger LANGUAGE plpgsql AS "
              "$f$ BEGIN UPDATE removals SET n = n + 1; RETURN NULL; END $f$",
              {});
        if (query("SELECT 1 FROM pg_trigger WHERE tgname = 'boards_takedown' AND tgrelid = 'boards'::regclass", {}).empty())
            query("CREATE TRIGGER boards_takedown AFTER DELETE OR UPDATE ON boards FOR EACH ROW "
                  "WHEN (OLD.whole = 1) EXECUTE FUNCTION boards_takedown()",
                  {});
    }

    // Another server's commit is known to this one only by asking the database.
    std::unique_ptr<commitwatch> watchcommits() override { return nullptr; }

    // The lock is taken before work() looks at the tables and ends with the transaction, by commit
    // or rollback. Waiting for it counts towards the statement timeout.
    void maketables(const std::function<void()>& work) override {
        intransaction(*this, [&] {
            // Servers that start together on an empty database take turns: the first makes
            // the tables, the others find them.
            query("SELECT pg_advisory_xact_lock(7308415127450913)", {});
            work();
        });
    }

    std::vector<std::string> columns(const std::string& table) override {
        std::vector<std::string> names;
        // The catalogue's own name type is not one that query() decodes as text, hence the cast.
        // An unknown table gives an empty list.
        for (const row& r : query("SELECT CAST(column_name AS TEXT) FROM information_schema.columns "
                                  "WHERE table_schema = current_schema() AND table_name = $1",
                                  {value::textof(table)}))
            names.push_back(r[0].s);
        return names;
    }

    long long freespace() const override { return -1; }
    long long reusable() override { return 0; }
    bool usereserve() noexcept override { return false; }
    void keepreserve() noexcept override {}

private:
    static std::string trimmed(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        return s;
    }
    // Needs a good connection, since its queries would otherwise try a reset themselves. durable_
    // returns to true because a new session has forgotten any earlier SET.
    void settings() {
        // No statement and no wait for a lock runs without end.
        query("SET statement_timeout = 15000", {});
        query("SET lock_timeout = 15000", {});
        durable_ = true;
    }

    PGconn* c_ = nullptr;
    bool intransaction_ = false;
    bool durable_ = true;
};

} // namespace

std::unique_ptr<connection> openpostgres(const std::string& url) { return std::make_unique<postgresconnection>(url); }

// The pool is the same for both kinds of connection.
connectionpool::connectionpool(std::function<std::unique_ptr<connection>()> make, int most)
    : make_(std::move(make)), most_(most) {}

connectionpool::~connectionpool() = default;

// A lease without its connection gives up its place in made_, so that a later take() may make a
// new one. The pool must outlive its leases.
connectionpool::lease::~lease() {
    if (pool_ && c_) pool_->giveback(std::move(c_));
    else if (pool_) {
        std::lock_guard<std::mutex> hold(pool_->m_);
        --pool_->made_;
        pool_->freed_.notify_one();
    }
}

// made_ counts the connections idle, lent and being made, and stays within most_. With most_ = 2
// and both lent, a caller waits for a return or a freed place, or gets a dberror.
connectionpool::lease connectionpool::take(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> hold(m_);
    if (!freed_.wait_for(hold, wait, [this] { return !idle_.empty() || made_ < most_; }))
        throw dberror("no database connection became free");
    if (!idle_.empty()) {
        std::unique_ptr<connection> c = std::move(idle_.back());
        idle_.pop_back();
        return lease(*this, std::move(c));
    }
    // The place is counted before the lock is released, so that two threads cannot both take the
    // last one. Connecting may take seconds; others use the pool meanwhile.
    ++made_;
    hold.unlock();
    try {
        return lease(*this, make_());
    } catch (...) {
        // The failed connection's place is given back and a waiting thread woken to try in its
        // turn.
        hold.lock();
        --made_;
        freed_.notify_one();
        throw;
    }
}

void connectionpool::giveback(std::unique_ptr<connection> c) {
    std::lock_guard<std::mutex> hold(m_);
    idle_.push_back(std::move(c));
    freed_.notify_one();
}

} // namespace boardsserver
