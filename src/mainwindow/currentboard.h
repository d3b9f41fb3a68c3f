// The board in use comes back at the next start: its ink as a picture and its paper kind in a
// small side file of the boards folder. It is written at the end of the run and, while the
// program runs, on the housekeeping tick whenever it changed, so that a crash, a killed program
// or a power cut loses at most the last few seconds of the lesson.
#pragma once
#include <future>
#include <string>

#include <QImage>

namespace mainwindow {

void savecurrentboard();
void loadcurrentboard();

// Keeps the current board and the settings file up to date on the disk while the program runs.
// The comparison and the snapshot are made on the window's thread while no gesture is under way;
// encoding and writing run on a worker, so a stroke never waits for the disk.
class boardkeeper {
public:
    ~boardkeeper();
    // What is on the disk now (after the start): nothing is written before this, nor until
    // something changes.
    void baseline();
    // The housekeeping tick: starts a write of what changed, unless a write is still under way
    // or the board is in the middle of a gesture. True when a write was started.
    bool tick();
    // Waits for a write under way: before the exit path writes the same files.
    void finish();
    // Whether a write is under way (tests).
    bool writing() const;

private:
    QImage lastink;
    bool started = false;
    std::string lastside, lastsettings;
    std::future<void> job;
};

} // namespace mainwindow
