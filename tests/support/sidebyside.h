// Rows of a test that are independent of each other and mostly wait (a program's start, a bus's
// bound, a signal's end), run side by side: body(lane, row) for every row, on `lanes` threads,
// each lane taking the next row none has taken yet. Returns once every row is done and every
// lane's thread has ended whole: a joined thread has also freed what it kept for itself (the test
// framework's trace of the lane, the toolkit's record of the thread), which a thread that only
// said it finished may still hold when the leak check runs at the exit. A fatal failure ends
// only its own row; a row's trace is its own thread's. What a row makes of the toolkit's it makes
// and ends on its own lane; what the rows share is only read.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

template <class F> void sidebyside(std::size_t rows, std::size_t lanes, F&& body) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (std::size_t lane = 0; lane < std::min(rows, lanes); ++lane)
        threads.emplace_back([&, lane] {
            for (std::size_t row; (row = next++) < rows;) body(lane, row);
        });
    // Each row's own waits are bounded: so is the lanes' end.
    for (std::thread& t : threads) t.join();
}
