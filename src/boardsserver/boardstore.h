// The boards and the uploads under way, over either kind of database. An upload keeps its
// pieces apart until the last one makes a whole picture; the board is then written whole and
// marked served in one transaction, so nothing half is ever served, also after a crash.
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "boardsserver/database.h"

namespace boardsserver {

struct storelimits {
    long long maxboardbytes = 16LL << 20;
    long long maxstorebytes = 1LL << 34;
    long long keepms = 93LL * 86400000;
    // An upload not whole this long after it began is dropped (measured on the machine's
    // monotonic clock, so that no change of the wall clock ends one under way).
    long long uploadms = 10LL * 60000;
    // The served boards whose removal date the server holds at most (a board read once is
    // then answered without a look in the store until a board is taken down anywhere).
    std::size_t helddates = 65536;
};

// What a row of the store costs beside the bytes it holds: its key, its index entry and the
// page room around them. Every piece of an upload is counted with it, also an empty one.
constexpr long long rowcost = 256;
// Room on the store's file system that uploads never take: a removal and the sweep have it.
constexpr long long diskmargin = 1LL << 20;

// What became of an upload's piece.
struct chunkresult {
    enum outcome {
        taken,       // more to come: `answer` is the id for the next piece
        whole,       // the board is whole and served: `answer` names it
        unknown,     // no such upload (or the wrong secret)
        finished,    // the board is whole already: nothing can be added
        notpng,      // not a PNG, a broken one, or bytes after its end
        toolarge,    // more than 8192 pixels a side
        toomany,     // more bytes than the limit
        nodecode,    // complete, but it does not decode
        full,        // no room in the store
        busy,        // the server could not do it now
    };
    outcome what = busy;
    std::string answer;
    std::string board;
    long long size = 0;
    // What the piece added to the store (its bytes and its row): an address's day's share.
    long long cost = 0;
    // The upload was older than any upload takes and is dropped (with `unknown`).
    bool dropped = false;
};

struct boardinfo {
    std::string id;
    long long size = 0;
    long long createdms = 0;
    long long removesms = 0;  // fixed when the board became whole
};

// A board or upload the store let go of, and why.
struct removal {
    enum reason { expired, unfinished };
    std::string id;
    reason why = expired;
};

class boardstore {
public:
    boardstore(std::unique_ptr<connectionpool> pool, storelimits limits);

    // Makes the tables when they are not there. Throws dberror.
    void prepare();
    const storelimits& limits() const { return limits_; }
    void setmaxstorebytes(long long n) { limits_.maxstorebytes = n; }
    // The bytes all boards and uploads hold, each row counted with its cost.
    long long heldbytes();
    // The space left on the store's file system (-1 when unknown).
    long long freespace();

    // The first piece of an upload (its bytes, not hexadecimal).
    chunkresult startupload(const std::string& bytes, long long nowms);
    // A later piece, sent with the id the last answer gave.
    chunkresult addchunk(const std::string& token, const std::string& bytes, long long nowms);

    // A served board's bytes; nothing when there is no such board, it is not whole or it is
    // past its time.
    std::optional<std::string> picture(const std::string& id, long long nowms);
    // When the served board will be removed (fixed when it came); nothing as above. Reads no
    // picture.
    std::optional<long long> removes(const std::string& id, long long nowms);

    std::vector<boardinfo> list();
    // Removes a board (or an upload) at once. On a full disk the reserve kept for this is let
    // go of, and taken again once there is room.
    bool remove(const std::string& id);
    // Removes the boards past their removal date and the uploads never finished.
    std::vector<removal> sweep(long long nowms);

    // The machine's monotonic clock in milliseconds (it goes on through a suspend).
    static long long monotonicms();

    // How many served boards' removal dates are held now.
    std::size_t helddates();

private:
    chunkresult finish(const std::string& id, long long nowms);
    // Whether `more` bytes (counted with their rows) fit: the store's bound and the file
    // system's room beside its margin. Boards are never removed to make room.
    bool hasroom(connection& c, long long more);
    // Whether an upload's row is older than any upload takes.
    bool overdue(const row& r, long long nowms) const;
    void drop(connection& c, const std::string& id);
    // Runs a removal; on a full disk once more with the reserve let go of.
    template <class F> auto removing(connection& c, F&& work);

    // Reads the store's count of takedowns (whole boards deleted or changed by anyone) after
    // `mark` was read, and lets go of the held dates once it moved. The count read.
    long long readtakedowns(connection& c, const std::optional<commitmark>& mark);
    // After a removal of this server's own.
    void tookdown(connection& c);

    std::unique_ptr<connectionpool> pool_;
    storelimits limits_;
    // The served boards' removal dates as read, valid while the store's count of takedowns is
    // `takedowns`. Only boards that are there are held: an id that names nothing adds nothing.
    std::mutex datesguard_;
    long long takedowns_ = -1;
    std::unordered_map<std::string, long long> dates_;
    // The database's commit mark when `takedowns_` was read, where the database gives one
    // without a round trip: while it stays, the dates need no look in the store at all.
    std::unique_ptr<commitwatch> watch_;
    std::optional<commitmark> seenmark_;
    // This run of the machine: an upload's begin on the monotonic clock counts only here.
    std::string boot_;
};

} // namespace boardsserver
