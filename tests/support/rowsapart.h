// Rows of one test that are independent and mostly wait (program starts, bounds run out, stopped
// programs let go) run side by side: the test program runs again, once for each share of the
// rows, as that test alone, and each of those runs takes only its own share, one row after the
// other, with every check of the row as it stands. The run that asked waits for them all and
// fails with the output of each run that failed, ended by a signal, ran no test or outlived its
// bound. Whatever a row keeps for the process (signal handlers, the environment, the toolkit's
// threads, a runtime folder of its own) is its run's alone; what the rows share beyond the
// process (an X server's root window or grab, a fixed path) must not be shared by rows run apart:
// given `starter` (tests/support/xserverrun), each share's run goes through it and so gets an X
// server of its own.
//
//   if (rowsapart(std::size(rows), [&](std::size_t i) { ...row i... })) ...what follows the rows...
//
// A test's code before the call runs in every run; it returns true in a share's run, after its
// rows, and false in the run that asked, after the shares. Where the setup before the rows is
// long, the run that asks does without it:
//
//   if (!rowsinthisrun(4)) return;
//   ...setup...
//   eachrowhere(std::size(rows), [&](std::size_t i) { ...row i... });
#pragma once
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rowsaparthelp {

// Set in a run made for a share of the rows: "share/shares", the run takes every row i with
// i % shares == share.
inline constexpr const char* sharevariable = "VIMRANO_TEST_ROWSHARE";

struct runofrows {
    std::size_t share = 0;
    pid_t pid = -1;
    int output = -1; // its output and error channels, in memory
    int status = 0;
    bool ended = false;
    std::string said() const {
        std::string text;
        char buffer[8192];
        for (off_t at = 0;;) {
            const ssize_t n = pread(output, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, std::size_t(n));
            at += n;
        }
        return text;
    }
    std::string how() const {
        if (!ended) return "still running at its bound, killed";
        if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
        return "signal " + std::to_string(WTERMSIG(status));
    }
};

// The run that asked: the shares' runs, side by side, and their verdicts.
inline void runshares(std::size_t shares, const std::string& starter, std::chrono::seconds bound) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    ASSERT_NE(test, nullptr);
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0) << "the test program's own path is not known";
    const std::string program(self, std::size_t(length));
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // The run's environment: the test's own, without what would split, repeat or report the one
    // test in place of the whole program, and with the share.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "GTEST_SHARD_INDEX" || name == "GTEST_TOTAL_SHARDS" || name == "GTEST_SHARD_STATUS_FILE" ||
            name == "GTEST_OUTPUT" || name == "XML_OUTPUT_FILE" || name == "GTEST_REPEAT" || name == "GTEST_FILTER" ||
            name == sharevariable)
            continue;
        env.push_back(entry);
    }
    std::vector<runofrows> runs(shares);
    const pid_t parent = getpid();
    for (std::size_t s = 0; s < shares; ++s) {
        runofrows& run = runs[s];
        run.share = s;
        run.output = memfd_create("rowsapart", MFD_CLOEXEC);
        if (run.output < 0) {
            ADD_FAILURE() << "no room for a share's output: " << std::strerror(errno);
            break;
        }
        std::vector<std::string> own = env;
        own.push_back(std::string(sharevariable) + "=" + std::to_string(s) + "/" + std::to_string(shares));
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(filter.c_str()), nullptr};
        if (!starter.empty()) argv.insert(argv.begin(), const_cast<char*>(starter.c_str()));
        std::vector<char*> envp;
        for (std::string& e : own) envp.push_back(e.data());
        envp.push_back(nullptr);
        run.pid = fork();
        if (run.pid == 0) {
            // Nothing here but what may run between a fork and an exec.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            dup2(run.output, 1);
            dup2(run.output, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (run.pid < 0) {
            ADD_FAILURE() << "a share's run did not start: " << std::strerror(errno);
            break;
        }
    }
    // Every run is waited for, each until it ends or the bound passes.
    const auto end = std::chrono::steady_clock::now() + bound;
    std::size_t started = 0;
    for (const runofrows& run : runs) started += run.pid > 0;
    for (std::size_t left = started; left > 0;) {
        for (runofrows& run : runs) {
            if (run.ended || run.pid <= 0) continue;
            if (waitpid(run.pid, &run.status, WNOHANG) == run.pid) {
                run.ended = true;
                --left;
            }
        }
        if (left == 0) break;
        if (std::chrono::steady_clock::now() >= end) {
            for (runofrows& run : runs)
                if (!run.ended && run.pid > 0) {
                    kill(run.pid, SIGKILL);
                    waitpid(run.pid, nullptr, 0);
                }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool skipped = false;
    for (runofrows& run : runs) {
        if (run.pid <= 0) {
            if (run.output >= 0) close(run.output);
            continue;
        }
        const std::string said = run.said();
        close(run.output);
        const std::string which = "rows " + std::to_string(run.share) + " of every " + std::to_string(shares);
        // The run's figures, as the test would have printed them.
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);)
            if (line.find("figure") != std::string::npos && line.rfind("[       OK", 0) != 0)
                std::printf("%s\n", line.c_str());
        const bool passed = said.find("[  PASSED  ] 1 test.") != std::string::npos;
        const bool skip = said.find("[  SKIPPED ] 1 test") != std::string::npos;
        if (run.ended && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0 && (passed || skip)) {
            skipped = skipped || skip;
            continue;
        }
        ADD_FAILURE() << which << ": " << run.how() << (passed || skip ? "" : ", the test did not pass") << "\n"
                      << said;
    }
    std::fflush(stdout);
    if (skipped && !::testing::Test::HasFailure()) GTEST_SKIP() << "a share of the rows was skipped";
}

} // namespace rowsaparthelp

// The share this run was made for: {share, shares}; {0, 1} in a run of the whole test.
inline std::pair<std::size_t, std::size_t> rowshare() {
    const char* mine = std::getenv(rowsaparthelp::sharevariable);
    if (!mine) return {0, 1};
    char* slash = nullptr;
    const std::size_t share = std::strtoul(mine, &slash, 10);
    const std::size_t of = slash && *slash == '/' ? std::strtoul(slash + 1, nullptr, 10) : 0;
    return {share, of};
}

// For a test whose setup the shares need and the run that asks does not: called first. In the
// run that asks, runs `shares` runs of the test side by side (each within `bound`, through
// `starter` when one is named) and returns false: the test is done. In a share's run, true: the
// test sets up and goes through its rows with eachrowhere.
inline bool rowsinthisrun(std::size_t shares, const std::string& starter = "",
                          std::chrono::seconds bound = std::chrono::seconds(240)) {
    if (std::getenv(rowsaparthelp::sharevariable)) {
        const auto [share, of] = rowshare();
        if (of != shares || share >= of) {
            ADD_FAILURE() << "the share " << share << "/" << of << " was made for another split than " << shares;
            return false;
        }
        return true;
    }
    rowsaparthelp::runshares(std::max<std::size_t>(shares, 1), starter, bound);
    return false;
}

// Runs row(i) for every i < rows of this run's share, in turn; a row that could not go on ends
// the share.
inline void eachrowhere(std::size_t rows, const std::function<void(std::size_t)>& row) {
    const auto [share, shares] = rowshare();
    for (std::size_t i = share; shares > 0 && i < rows; i += shares) {
        SCOPED_TRACE("row " + std::to_string(i));
        row(i);
        if (::testing::Test::HasFatalFailure()) break;
    }
}

// Both at once, for a test whose setup before the rows costs little: runs row(i) for every
// i < rows, in `shares` runs side by side (0: one per row). True where the rows ran.
inline bool rowsapart(std::size_t rows, const std::function<void(std::size_t)>& row, std::size_t shares = 0,
                      const std::string& starter = "", std::chrono::seconds bound = std::chrono::seconds(240)) {
    if (rows == 0) return true;
    shares = shares == 0 ? rows : std::min(shares, rows);
    if (!rowsinthisrun(shares, starter, bound)) return false;
    eachrowhere(rows, row);
    return true;
}
