// The boards' storage behind one interface: a connection that runs SQL with numbered
// parameters ($1, $2, ...) and gives rows of integers, texts and bytes. Two kinds: SQLite in a
// folder of one machine and PostgreSQL shared by several servers. The SQL is the same where
// the two agree; the few places where they differ ask the connection.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace boardsserver {

struct value {
    enum kind { null, integer, text, bytes };
    kind k = null;
    long long i = 0;
    std::string s;

    static value of(long long n) { return {integer, n, {}}; }
    static value textof(std::string t) { return {text, 0, std::move(t)}; }
    static value bytesof(std::string b) { return {bytes, 0, std::move(b)}; }
    bool isnull() const { return k == null; }
};
using row = std::vector<value>;

// A failure of the database: the statement did not run (or the transaction was lost).
struct dberror : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The database's disk (or its quota) is full.
struct fullerror : dberror {
    using dberror::dberror;
};

// The mark of the last commit to a database: it moves with every commit, by whoever made it.
using commitmark = std::array<std::uint32_t, 4>;

class commitwatch {
public:
    virtual ~commitwatch() = default;
    // The mark now; nothing while a commit is being written (it is then read again later).
    virtual std::optional<commitmark> mark() const = 0;
};

class connection {
public:
    virtual ~connection() = default;
    // Runs one statement; the rows it gives (none for most writes). Throws dberror.
    virtual std::vector<row> query(const std::string& sql, const std::vector<value>& params = {}) = 0;
    // A transaction that writes: it holds what it reads against other writers until commit.
    virtual void begin() = 0;
    virtual void commit() = 0;
    // Never throws: a transaction that is already gone is left as it is.
    virtual void rollback() noexcept = 0;
    // Whether the next commits are on the disk before they return (an announced board, a
    // takedown) or may wait for a later one (an upload's pieces: a crash of the program loses
    // none of them, a power cut at most the last ones, which no board was announced with).
    virtual void durable(bool on) = 0;
    // What follows a SELECT whose rows the transaction is about to change (PostgreSQL's row
    // lock; SQLite's write transaction already holds the whole database).
    virtual std::string lockrows() const = 0;
    // What follows the table's name in a look-up of a served board's removal date, so that it is
    // read from the index that holds it (SQLite keeps a row's columns after a picture's bytes on
    // the bytes' overflow pages: reading the date from the row walked every page of the picture).
    virtual std::string servingindex() const = 0;
    // The column type of a picture's bytes.
    virtual std::string bytestype() const = 0;
    // Makes the trigger that adds one to `removals.n` whenever a whole board is deleted or
    // changed, by whatever process or server does it (the table is there already).
    virtual void counttakedowns() = 0;
    // A watch on the database's commits, by any connection of any process, that costs no
    // system call; nothing where the database cannot give one without a round trip.
    virtual std::unique_ptr<class commitwatch> watchcommits() = 0;
    // Runs `work` (the creation of the tables, the change of older ones) in a transaction of
    // its own so that two servers that start at once do it once.
    virtual void maketables(const std::function<void()>& work) = 0;
    // The names of a table's columns.
    virtual std::vector<std::string> columns(const std::string& table) = 0;
    // The space left on the file system the store grows into, or -1 when the server cannot
    // see it (a database elsewhere).
    virtual long long freespace() const = 0;
    // The room inside the database that removed rows left, which new ones take first.
    virtual long long reusable() = 0;
    // A file kept beside the database so that a removal still finds room on a full disk:
    // usereserve() lets go of it (true when there was one), keepreserve() takes it again
    // where the disk has room.
    virtual bool usereserve() noexcept = 0;
    virtual void keepreserve() noexcept = 0;
};

// SQLite in `folder` (made when missing): one file, write-ahead log, every commit on the disk
// before it returns.
std::unique_ptr<connection> opensqlite(const std::string& folder);
// PostgreSQL at a postgresql:// address.
std::unique_ptr<connection> openpostgres(const std::string& url);

// Connections handed to one thread at a time; made as they are needed, at most `most`.
class connectionpool {
public:
    connectionpool(std::function<std::unique_ptr<connection>()> make, int most);
    ~connectionpool();

    class lease {
    public:
        lease(connectionpool& pool, std::unique_ptr<connection> c) : pool_(&pool), c_(std::move(c)) {}
        lease(lease&& o) noexcept : pool_(o.pool_), c_(std::move(o.c_)) { o.pool_ = nullptr; }
        lease& operator=(lease&&) = delete;
        ~lease();
        connection& operator*() const { return *c_; }
        connection* operator->() const { return c_.get(); }
        // The connection broke in a way that can leave it unusable: it is not given back.
        void discard() { c_.reset(); }

    private:
        connectionpool* pool_;
        std::unique_ptr<connection> c_;
    };

    // A free connection, waiting at most `wait` for one; throws dberror when none comes.
    lease take(std::chrono::milliseconds wait = std::chrono::milliseconds(15000));

private:
    void giveback(std::unique_ptr<connection> c);

    std::function<std::unique_ptr<connection>()> make_;
    int most_;
    int made_ = 0;
    std::mutex m_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<connection>> idle_;
};

// Runs `work` inside a write transaction of its own: committed when it returns, rolled back
// when it throws (the exception goes on).
template <class F> auto intransaction(connection& c, F&& work) {
    c.begin();
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            c.commit();
        } else {
            auto result = work();
            c.commit();
            return result;
        }
    } catch (...) {
        c.rollback();
        throw;
    }
}

} // namespace boardsserver
