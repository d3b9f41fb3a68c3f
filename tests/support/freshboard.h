// Every board bitmap given back to the pool, the undo history emptied and the board's pool
// handles cleared, so that a fixture starts (or leaves) with no board at all.
#pragma once
#include "board/bitmaps.h"
#include "board/pool.h"
#include "board/selection.h"
#include "board/stamp.h"
#include "board/undo.h"

inline void freeboardbitmaps() {
    board::clearundo();
    int none = 0;
    board::dcpoolop(board::poolclear, none);
    board::bitmaps.paperdc = board::undo.oepsdc = board::stamping.rastertile = board::sel.seldc = 0;
}
