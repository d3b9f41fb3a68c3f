// Rows of a test that are independent of each other and mostly wait (a program's start, a bus's
// bound, a signal's end), run side by side: body(lane, row) for every row, on `lanes` threads of
// the toolkit's (each with an event loop of its own, as the toolkit's sockets and processes
// want), each lane taking the next row none has taken yet. Returns once every row is done. A
// fatal failure ends only its own row; a row's trace is its own thread's. What a row makes of the
// toolkit's it makes and ends on its own lane; what the rows share is only read.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include <QThread>

template <class F> void sidebyside(std::size_t rows, std::size_t lanes, F&& body) {
    std::atomic<std::size_t> next{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (std::size_t lane = 0; lane < std::min(rows, lanes); ++lane) {
        threads.emplace_back(QThread::create([&, lane] {
            for (std::size_t row; (row = next++) < rows;) body(lane, row);
        }));
        threads.back()->start();
    }
    // Each row's own waits are bounded: so is the lanes' end.
    for (const auto& t : threads) t->wait();
}
