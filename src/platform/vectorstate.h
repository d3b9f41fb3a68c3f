// The state of the processor's wide vector registers between picture work and arithmetic.
//
// Some toolkit drawing (a wide pen's line among it) leaves the upper halves of the 256-bit
// vector registers in use. Processors that track that state then run every plain 128-bit
// vector instruction after it slower, until the halves are cleared: the formula evaluator and
// the maths library's pow and log, which are built from such instructions, take several times
// as long. settlevectorunits() clears the halves (they hold nothing anyone keeps across a call).
#pragma once

namespace platform {

// Clears the upper halves of the wide vector registers on processors that have them; does
// nothing elsewhere. Costs about as much as a function call.
void settlevectorunits();

// True while the upper halves are in use, where the processor can tell; false elsewhere.
bool vectorunitsunsettled();

} // namespace platform
