// The boards and the uploads under way, over either kind of database. An upload keeps its
// pieces apart until the last one makes a whole picture; the board is then written whole and
// marked served in one transaction, so nothing half is ever served, also after a crash.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boardsserver/database.h"

namespace boardsserver {

struct storelimits {
    long long maxboardbytes = 16LL << 20;
    long long maxstorebytes = 1LL << 34;
    long long keepms = 93LL * 86400000;
    long long uploadms = 10LL * 60000;  // an upload not whole this long after it began is dropped
    long long youngms = 86400000;       // a board younger than this is never removed to make room
};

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
};

struct boardinfo {
    std::string id;
    long long size = 0;
    long long createdms = 0;
};

class boardstore {
public:
    boardstore(std::unique_ptr<connectionpool> pool, storelimits limits);

    // Makes the tables when they are not there. Throws dberror.
    void prepare();
    const storelimits& limits() const { return limits_; }
    void setmaxstorebytes(long long n) { limits_.maxstorebytes = n; }
    // The bytes all boards and uploads hold.
    long long heldbytes();
    // The space left on the store's file system (-1 when unknown).
    long long freespace();

    // The first piece of an upload (its bytes, not hexadecimal).
    chunkresult startupload(const std::string& bytes, long long nowms);
    // A later piece, sent with the id the last answer gave.
    chunkresult addchunk(const std::string& token, const std::string& bytes, long long nowms);

    // A served board's bytes and when it came; nothing when there is no such board, it is not
    // whole or it is past its time.
    std::optional<std::string> picture(const std::string& id, long long nowms, long long* createdms = nullptr);
    // When the served board came; nothing as above.
    std::optional<long long> created(const std::string& id, long long nowms);

    std::vector<boardinfo> list();
    bool remove(const std::string& id);
    // Removes the boards past their time and the uploads never finished; how many of each.
    std::pair<int, int> sweep(long long nowms);

private:
    chunkresult finish(const std::string& id, long long nowms);
    // Makes room for `more` bytes by removing the oldest boards older than a day; false when
    // that is not enough.
    bool makeroom(connection& c, long long more, long long nowms);
    void drop(connection& c, const std::string& id);

    std::unique_ptr<connectionpool> pool_;
    storelimits limits_;
};

} // namespace boardsserver
