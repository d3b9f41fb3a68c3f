// The board in use comes back at the next start: its ink as a picture and its paper kind in a
// small side file of the boards folder. It is written at the end of the run and, while the
// program runs, on the housekeeping tick whenever it changed, so that a crash, a killed program
// or a power cut loses at most the last few seconds of the lesson.
#pragma once
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

namespace boardfiles {
class earlyimage;
}

namespace mainwindow {

// Writes the board and its side file; a failure is the disk message's stop.
void savecurrentboard();
// The same without the stop: the error number of the write, 0 when the pair is on the disk.
int writecurrentboard();
// Brings the board of the last run back. A picture that cannot be read, or only in part, is set
// aside beside it with its side file ("currentboard.old.png", then ".old.2.png" and on), where
// nothing reads or writes it again, and said once on the error channel: the board starts erased
// on its paper (with the part read, when there is one) and its end writes a new picture, never
// over the one it could not read. An empty file is set aside as well: it is no board, and
// whatever emptied it stays to be seen. What was set aside comes back as the message the
// teacher is to see (what happened and the name it is kept under); "" when nothing was.
// `blankkind`: the paper kind of a blank board the caller has just built and shows (the start's
// own), which is not built again when the last board was on the same paper.
// `early`: the reading of its picture begun earlier (readlastboard), taken instead of a reading
// of its own.
std::string loadcurrentboard(std::optional<int> blankkind = std::nullopt, boardfiles::earlyimage* early = nullptr);
// The paper kind of the board of the last run, nothing when there is none (a pair cut short in
// its writing is settled first).
std::optional<int> lastboardkind();
// The reading of the last board's picture begun now on a thread of its own, for the start to do
// other work meanwhile (a pair cut short in its writing is settled first); nothing when there is
// no picture, or an older board file waits to be converted into it.
std::unique_ptr<boardfiles::earlyimage> readlastboard();

// Keeps the current board and the settings file up to date on the disk while the program runs.
// The comparison and the snapshot are made on the window's thread while no gesture is under way;
// encoding and writing run on a worker, so a stroke never waits for the disk. A write that fails
// (a folder gone, a loop of links, a full disk) stops nothing: what it could not write is owed
// and written again at a later tick, and the teacher is told once, from the window's thread.
class boardkeeper {
public:
    ~boardkeeper();
    // What is on the disk now (after the start): nothing is written before this, nor until
    // something changes.
    void baseline();
    // The housekeeping tick: starts a write of what changed or is owed, unless a write is still
    // under way or the board is in the middle of a gesture. True when a write was started.
    bool tick();
    // Waits for a write under way and takes its result, and for a snapshot buffer being made.
    void finish();
    // The same within a bound: false when the write is still under way after `limit` (a folder
    // that hangs). That write then still owns the board's and the settings' files.
    bool finish(std::chrono::milliseconds limit);
    // Whether a write is under way (tests).
    bool writing() const;
    // How many snapshot buffers were made on the window's thread, in a tick or the baseline (tests).
    int buffersmadeonwindowthread() const { return madehere; }
    // The board as the last tick took it: the picture a write under way encodes (tests).
    const QImage& lastsnapshot() const { return lastink; }
    // Whether the board as it is now (its ink and its paper) is the one this keeper's last
    // finished write put on the disk: the end need not write it again.
    bool boardondisk() const;

    // How long the exit waits for a write under way.
    std::chrono::milliseconds endwait{5000};

private:
    // What a write on the worker could not put on the disk.
    struct failures {
        bool board = false;
        bool settings = false;
    };
    // Takes the result of a finished write, on the window's thread.
    void collect();
    // An unshared copy of the board: into a buffer of `snapshots` that nothing else holds any
    // more when one fits, else a fresh one.
    QImage snapshot(const QImage& ink);
    // Takes a buffer made on a worker into `snapshots` once it is ready, and has the next one
    // made while the list has room: a board's worth of memory faulted in on the window's thread
    // held it for tens of milliseconds.
    void takespare(const QImage& ink);
    void makespare(const QImage& ink);

    // The snapshot buffers this keeper made, kept for the next ticks: one is the last snapshot,
    // one may be on the disk or being written; a buffer also held by any of the pictures below or
    // by a write under way is never written into.
    std::vector<QImage> snapshots;
    QImage lastink;
    // The board of the write under way, and the one the last write that ended well put on the disk.
    QImage pendingink, writtenink;
    std::string pendingside, writtenside;
    bool started = false;
    std::string lastside, lastsettings;
    failures owed;       // tried again at the next tick that may write
    bool untold = false; // a failure the teacher has not heard of yet
    bool told = false;   // the teacher hears of failing writes once a run
    std::future<failures> job;
    std::future<QImage> spare;
    int madehere = 0;
};

// Runs on the worker before it writes (tests hold a write up with it, as a folder that hangs
// would).
inline std::function<void()> keeperwritehook;

} // namespace mainwindow
