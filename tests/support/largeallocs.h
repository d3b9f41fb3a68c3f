// Counts the memory blocks of at least a given size that any thread of the test program takes
// while the count runs: a picture's pixels are one such block, so a count of board-sized blocks
// is a count of board-sized pictures made, whoever made them (the program, the toolkit, a
// decoder) and however (made anew, copied, detached from a shared picture). Under the address
// sanitizer its allocator reports each block; otherwise this program's own malloc and realloc
// note the size and hand the block to the C library's allocator. A writable anonymous mapping
// the program or a library asks for counts as a block as well (a large picture's own memory).
#pragma once
#include <cstddef>

namespace largeallocs {

// Begins a count of the blocks of at least `least` bytes, from nothing.
void count(std::size_t least);
// The blocks counted since count() (none are counted before the first count()).
int made();
// Ends the count; made() keeps its figure.
void stop();

} // namespace largeallocs
