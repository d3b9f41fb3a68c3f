// The memory surfaces of the board and the undo store. Every memory bitmap of the program is
// made here (newdibdc), so that a failed allocation can give up undo snapshots and try again
// before the program stops with the memory message.
//
// A memory surface is named by its handle number (never 0). Long-lived surfaces (the paper
// background, the undo base, the raster tile, a lifted selection, the instrument picture) and
// scratch surfaces of one operation are registered in the pool with the size they were asked
// for; undo snapshots are memory surfaces that belong to the undo store instead.
#pragma once
#include <functional>
#include <string>

#include "platform/surface.h"

namespace board {

// The surface of a handle: any memory surface made by newdibdc, or nullptr when there is none.
platform::Surface* dcsurface(int hdc);
// The surface of a pooled handle; a handle that is not registered gives an empty 0 x 0
// surface, so that a copy from or to it copies nothing.
platform::Surface& pooled(int hdc);

// A new memory surface of w x h pixels (rounded, at least 1 x 1), not registered anywhere.
// When the bitmap cannot be had, the oldest undo snapshots are given up one at a time and
// the allocation tried again; when none is left to give up, the memory stop runs.
int newdibdc(double w, double h);

// The operations of the pool, with the numbers the program has always given them.
enum poolop : int { poolnew = 0, poolfree = 1, poolsize = 2, poolclear = 3 };

// The pool. poolnew: frees the surface in hdc (when not 0), makes a new one of w x h filled
// with the colour, registers it and returns its handle in hdc. poolfree: frees hdc when
// registered and sets hdc to 0 in every case. poolclear: frees every registered surface and
// empties the pool.
void dcpoolop(poolop op, int& hdc, double w = 0, double h = 0, int colour = platform::white);
// poolnew for pixels already at hand: frees the surface in hdc (when not 0) and registers the
// picture's own pixels, taken over without a copy, under a new handle in hdc with the picture's
// size. An empty picture gives a white 1 x 1 surface registered as 0 x 0, as poolnew does.
void dcpooltake(int& hdc, platform::Surface&& picture);
// poolsize: the registered width and height of hdc, 0 and 0 when not registered.
void dcpoolsize(int hdc, double& w, double& h);
// The pool as text "/hdc,w,h/hdc,w,h/" in order of creation ("" before first use, after op 3).
std::string dcpool();

// The undo store: snapshots of board rectangles, newest first.
void pushundo(int source, double x, double y, double w, double h, int flag);
void popundo(int target);
bool peekundo(int& x, int& y, int& w, int& h, int& flag);
void clearundo();
int undocount();
// Where the current line of typed text began: the oldest entry of the newest unbroken run of
// typed-character snapshots with one top y; x is that entry's x plus a third of its width.
bool typedlinestart(double& x, double& y);
// Drops the oldest snapshots: unforced while 1000 or more are held or the memory load is
// 90 % or more, always keeping one; forced, one oldest snapshot first whatever the count.
// True when a snapshot was dropped.
bool trimundo(bool forced);
// The undo store as text "hdc,x,y,w,h,flag/" per entry, newest first.
std::string undolist();

// The physical memory load in percent, as the system tells it (platform::os.memoryload).
int memoryload();

} // namespace board
