#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "boardsserver/database.h"

namespace boardsserver {

namespace {

class sqliteconnection : public connection {
public:
    explicit sqliteconnection(const std::string& folder) : folder_(folder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) throw dberror("cannot make the store folder " + folder + ": " + ec.message());
        const std::string file = folder + "/boards.sqlite";
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw dberror("cannot open " + file + ": " + why);
        }
        // A writer that finds another one busy waits for it, never without end.
        sqlite3_busy_timeout(db_, 15000);
        try {
            // The log of changes beside the database: readers never wait for the writer, and a
            // commit is on the disk (log synced) before it returns, so a board once announced
            // survives a power cut.
            query("PRAGMA journal_mode=WAL", {});
            query("PRAGMA synchronous=FULL", {});
            // A removed board's pages are not written over with zeros: that doubled the writes
            // of a removal, and on a full disk the log had no room for them. The log is cut
            // back after it was copied into the database, so a burst of writes leaves no large
            // file behind.
            query("PRAGMA secure_delete=FAST", {});
            query("PRAGMA journal_size_limit=1048576", {});
        } catch (...) {
            close();
            throw;
        }
    }
    ~sqliteconnection() override { close(); }

    std::vector<row> query(const std::string& sql, const std::vector<value>& params) override {
        sqlite3_stmt* s = statement(sql);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const std::string name = "$" + std::to_string(i + 1);
            const int at = sqlite3_bind_parameter_index(s, name.c_str());
            if (at == 0) continue;
            const value& v = params[i];
            int rc = SQLITE_OK;
            switch (v.k) {
            case value::null: rc = sqlite3_bind_null(s, at); break;
            case value::integer: rc = sqlite3_bind_int64(s, at, v.i); break;
            case value::text: rc = sqlite3_bind_text64(s, at, v.s.data(), v.s.size(), SQLITE_STATIC, SQLITE_UTF8); break;
            case value::bytes: rc = sqlite3_bind_blob64(s, at, v.s.data(), v.s.size(), SQLITE_STATIC); break;
            }
            if (rc != SQLITE_OK) fail("bind");
        }
        std::vector<row> rows;
        for (;;) {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                sqlite3_reset(s);
                fail(sql);
            }
            row r;
            const int n = sqlite3_column_count(s);
            for (int c = 0; c < n; ++c) {
                switch (sqlite3_column_type(s, c)) {
                case SQLITE_NULL: r.push_back({}); break;
                case SQLITE_INTEGER: r.push_back(value::of(sqlite3_column_int64(s, c))); break;
                case SQLITE_FLOAT: r.push_back(value::of(static_cast<long long>(sqlite3_column_double(s, c)))); break;
                case SQLITE_TEXT: {
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                    r.push_back(value::textof(std::string(t ? t : "", std::size_t(sqlite3_column_bytes(s, c)))));
                    break;
                }
                default: {
                    const void* b = sqlite3_column_blob(s, c);
                    const int size = sqlite3_column_bytes(s, c);
                    r.push_back(value::bytesof(b ? std::string(static_cast<const char*>(b), std::size_t(size)) : std::string()));
                }
                }
            }
            rows.push_back(std::move(r));
        }
        // The statement lets go of what it read (and of the read transaction it held).
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return rows;
    }

    void begin() override { query("BEGIN IMMEDIATE", {}); }
    void commit() override { query("COMMIT", {}); }
    void rollback() noexcept override {
        if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void durable(bool on) override {
        if (on != durable_) query(on ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", {});
        durable_ = on;
    }
    std::string lockrows() const override { return ""; }
    std::string servingindex() const override { return " INDEXED BY boards_serving"; }
    std::string bytestype() const override { return "BLOB"; }

    void counttakedowns() override {
        query("CREATE TRIGGER IF NOT EXISTS boards_takedown AFTER DELETE ON boards WHEN OLD.whole = 1 "
              "BEGIN UPDATE removals SET n = n + 1; END",
              {});
        query("CREATE TRIGGER IF NOT EXISTS boards_changed AFTER UPDATE ON boards WHEN OLD.whole = 1 "
              "BEGIN UPDATE removals SET n = n + 1; END",
              {});
    }

    std::unique_ptr<commitwatch> watchcommits() override;
    sqlite3* handle() const { return db_; }

    void maketables(const std::function<void()>& work) override { intransaction(*this, work); }

    std::vector<std::string> columns(const std::string& table) override {
        std::vector<std::string> names;
        for (const row& r : query("SELECT name FROM pragma_table_info($1)", {value::textof(table)})) names.push_back(r[0].s);
        return names;
    }

    long long freespace() const override {
        struct statvfs fs {};
        if (statvfs(folder_.c_str(), &fs) != 0) return -1;
        return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
    }

    long long reusable() override {
        const auto pages = query("PRAGMA freelist_count", {});
        const auto size = query("PRAGMA page_size", {});
        return pages.empty() || size.empty() ? 0 : pages[0][0].i * size[0][0].i;
    }

    bool usereserve() noexcept override {
        struct stat st {};
        const std::string file = reservefile();
        if (::stat(file.c_str(), &st) != 0 || st.st_size == 0) return false;
        return ::truncate(file.c_str(), 0) == 0;
    }

    void keepreserve() noexcept override {
        // The log's room goes back to the disk first: the reserve is taken from what is free.
        if (db_ && sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        struct statvfs fs {};
        if (statvfs(folder_.c_str(), &fs) != 0) return;
        // A small file system keeps a smaller reserve.
        const long long total = static_cast<long long>(fs.f_blocks) * static_cast<long long>(fs.f_frsize);
        const long long want = std::min<long long>(2LL << 20, total / 32);
        const int fd = ::open(reservefile().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size < want) {
            // Where the disk has less room, as much of it as there is (written, so that the
            // blocks are the file's also where fallocate is not known).
            if (::posix_fallocate(fd, 0, want) != 0) {
                static const char zeros[65536] = {};
                for (long long at = st.st_size; at < want;) {
                    const ssize_t n = ::pwrite(fd, zeros, std::size_t(std::min<long long>(sizeof zeros, want - at)), at);
                    if (n <= 0) break;
                    at += n;
                }
            }
        }
        ::close(fd);
    }

private:
    sqlite3_stmt* statement(const std::string& sql) {
        auto found = statements_.find(sql);
        if (found != statements_.end()) return found->second;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            fail(sql);
        statements_.emplace(sql, s);
        return s;
    }

    std::string reservefile() const { return folder_ + "/boards.reserve"; }

    [[noreturn]] void fail(const std::string& what) {
        if (sqlite3_errcode(db_) == SQLITE_FULL)
            throw fullerror("SQLite: " + std::string(sqlite3_errmsg(db_)) + " (" + what.substr(0, 60) + ")");
        throw dberror("SQLite: " + std::string(sqlite3_errmsg(db_)) + " (" + what.substr(0, 60) + ")");
    }

    void close() {
        for (auto& [sql, s] : statements_) sqlite3_finalize(s);
        statements_.clear();
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }

    std::string folder_;
    sqlite3* db_ = nullptr;
    bool durable_ = true;
    std::map<std::string, sqlite3_stmt*> statements_;
};

// The head of the log's index, which every connection to the database shares (the "-shm"
// file beside it, mapped by each): every commit, by any process, counts up its change counter
// and writes the head twice, the second copy first. The watch reads it through a connection of
// its own, from the mapping SQLite made for that connection: a descriptor of the file's own
// would let go of SQLite's locks on it when closed, and another process could then reset the
// file under every mapping of this one.
class sqlitewatch : public commitwatch {
public:
    static std::unique_ptr<commitwatch> open(const std::string& folder) {
        auto w = std::unique_ptr<sqlitewatch>(new sqlitewatch);
        w->keep_ = std::make_unique<sqliteconnection>(folder);
        // A connection maps the index when it first reads.
        w->keep_->query("SELECT COUNT(*) FROM sqlite_master", {});
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(w->keep_->handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
            !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
            return nullptr;
        volatile void* region = nullptr;
        if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) != SQLITE_OK || !region) return nullptr;
        w->head_ = static_cast<const volatile unsigned char*>(region);
        if (!w->mark()) return nullptr;
        return w;
    }

    std::optional<commitmark> mark() const override {
        // Each copy: version, unused, change counter, initialised, byte order, page size, the
        // log's last frame, pages, two frame checksums, two salts, two checksums (48 bytes).
        const auto copy = [&](int which) {
            const auto word = [&](int at) {
                return __atomic_load_n(reinterpret_cast<const volatile std::uint32_t*>(head_ + 48 * which + at), __ATOMIC_ACQUIRE);
            };
            return commitmark{word(8), word(16), word(32), word(36)};
        };
        const commitmark first = copy(0);
        const bool ready = __atomic_load_n(head_ + 12, __ATOMIC_ACQUIRE) != 0;
        if (!ready || first != copy(1)) return std::nullopt;
        return first;
    }

private:
    sqlitewatch() = default;
    std::unique_ptr<sqliteconnection> keep_;
    const volatile unsigned char* head_ = nullptr;
};

std::unique_ptr<commitwatch> sqliteconnection::watchcommits() {
    try {
        return sqlitewatch::open(folder_);
    } catch (const dberror&) {
        return nullptr;
    }
}

} // namespace

std::unique_ptr<connection> opensqlite(const std::string& folder) { return std::make_unique<sqliteconnection>(folder); }

} // namespace boardsserver
