// The memory of the board's first picture, made ahead. A fresh picture as large as the board
// costs the process a page fault for every 4 KB the first time it is written, which on a busy
// machine (and in a virtual one above all) is a good part of the start's own work. Where the
// start waits anyway (its display reached over the network, the toolkit's start waiting on the
// link for every answer), that work is done on a worker meanwhile, and the first paper is drawn
// on memory that is already there.
#pragma once
#include <QImage>

namespace platform {

// Starts making, on a worker, white 32-bit pixels for a picture of width x height. Once per
// process (a later call does nothing), before anything takes it; nothing when the size is not
// sensible. The memory is not inherited by a child process made later: a look taken in a child
// while the worker runs neither copies it nor makes the process copy its pages when it writes.
void prepareboardcanvas(int width, int height);

// A white picture of width x height (Format_RGB32, 4 bytes a pixel, rows one after the other)
// on the memory made ahead, when it was made and is large enough, once; waits for the worker if
// it has not done (it only fills memory, so the wait ends). A null picture otherwise, and on
// every later call; memory made ahead that is not taken, or is left over, goes back here.
QImage takeboardcanvas(int width, int height);

} // namespace platform
