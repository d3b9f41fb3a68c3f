// The options of straight lines and shapes that the line-options popup sets and the drawing
// tools read: dashes, arrow heads, snapping to the paper grid and the division of a line.
#pragma once
#include <string>

#include "board/lineoptions.h"
#include "platform/surface.h"

namespace mainwindow {

// The option state itself belongs to the board, whose figure painter and tools read it.
using board::lineopts;

inline constexpr int maxdivisions = 24;

// The pen width of an entry of the line-width list: 1 to 7 pixels, then 18.
int presetwidth(int entry);

using board::divideline;

} // namespace mainwindow
