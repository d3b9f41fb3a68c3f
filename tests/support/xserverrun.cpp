// xserverrun PROGRAM [ARGUMENTS...]
//
// Runs a test program on an X server of its own: starts Xvfb, which picks a free display
// number itself and names it through -displayfd (so that many runs may start at once), runs the
// program with DISPLAY set to it and ends the server and whatever the program left behind
// (a window manager, the program under test, its keyboard) once the program has ended. The exit
// status is the program's; a program ended by a signal ends this one by the same signal.
//
// Listing the tests (--gtest_list_tests) needs no server: the program is run as it is.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// The screen every X test was written for.
const char* const screen = "1920x1080x24";

volatile sig_atomic_t testpid = 0;

// An end asked of this process (by CTest, by a person) goes on to the test program; the servers
// and what it left are ended as after any other end of it.
void passon(int signal) {
    if (testpid > 0) ::kill(pid_t(testpid), signal);
}

void say(const std::string& text) {
    const std::string line = "xserverrun: " + text + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// The processes whose parent is this one: the server, the test program while it runs, and
// whatever the test program left, which comes to this process as it is a subreaper.
std::vector<pid_t> children() {
    std::vector<pid_t> out;
    const std::string self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...; the name may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == self) out.push_back(pid);
    }
    ::closedir(proc);
    return out;
}

// Reaps every child that has ended, without waiting.
void reap() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
}

// Ends every remaining child: first asked, then, after a bound, killed; again for the ones that
// come to this process as their parents go. The whole end is bounded too.
void endall() {
    const auto giveup = clock_type::now() + 30s;
    for (int signal = SIGTERM; clock_type::now() < giveup;) {
        reap();
        const std::vector<pid_t> left = children();
        if (left.empty()) return;
        for (pid_t pid : left) ::kill(pid, signal);
        const auto askbound = clock_type::now() + (signal == SIGTERM ? 3s : 1s);
        while (clock_type::now() < askbound) {
            reap();
            if (children().empty()) return;
            std::this_thread::sleep_for(20ms);
        }
        signal = SIGKILL;
    }
    say("some processes the test left did not end");
}

// Starts Xvfb; gives its pid and writes its display number (":N") into display, or gives -1.
pid_t startserver(std::string& display, const std::string& errorsfile) {
    int named[2];
    if (::pipe2(named, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The server goes with this process, also when this one is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int writeend = ::fcntl(named[1], F_DUPFD, 3); // without close-on-exec
        const int errors = ::open(errorsfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (writeend < 0 || errors < 0 || nothing < 0) ::_exit(127);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(errors, STDOUT_FILENO);
        ::dup2(errors, STDERR_FILENO);
        const std::string fd = std::to_string(writeend);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen",  "0",
                              screen, "-nolisten",  "tcp",      "-noreset", nullptr};
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(named[1]);
    // The number comes once the server takes connections; on a loaded machine that may take a while.
    std::string number;
    const auto end = clock_type::now() + 60s;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now());
        if (left.count() <= 0) break;
        pollfd p{named[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[32];
        const ssize_t n = ::read(named[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the server ended without a number
        number.append(buffer, std::size_t(n));
        if (number.find('\n') != std::string::npos) break;
    }
    ::close(named[0]);
    const auto newline = number.find('\n');
    if (newline == std::string::npos || newline == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    display = ":" + number.substr(0, newline);
    return pid;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        say("usage: xserverrun PROGRAM [ARGUMENTS...]");
        return 2;
    }
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            ::execv(argv[1], argv + 1);
            say(std::string("cannot run ") + argv[1] + ": " + std::strerror(errno));
            return 127;
        }

    // Processes the test program leaves behind come to this one, which ends them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);

    // The server's error channel, shown only when it does not come up.
    char folder[] = "/tmp/xserverrun-XXXXXX";
    if (!::mkdtemp(folder)) {
        say(std::string("no temporary folder: ") + std::strerror(errno));
        return 1;
    }
    const std::string errorsfile = std::string(folder) + "/xvfb.log";
    std::string display;
    const pid_t server = startserver(display, errorsfile);
    if (server < 0) {
        std::ifstream errors(errorsfile);
        std::stringstream text;
        text << errors.rdbuf();
        say("the X server (Xvfb) did not come up:\n" + text.str());
        ::unlink(errorsfile.c_str());
        ::rmdir(folder);
        return 1;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");

    struct sigaction pass {};
    pass.sa_handler = passon;
    ::sigemptyset(&pass.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::sigaction(signal, &pass, nullptr);

    const pid_t test = ::fork();
    if (test == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execv(argv[1], argv + 1);
        say(std::string("cannot run ") + argv[1] + ": " + std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    if (test < 0) {
        say(std::string("cannot start the test: ") + std::strerror(errno));
        status = 1 << 8;
    } else {
        testpid = test;
        // Everything else that ends meanwhile (the server, what the test left) is reaped too.
        for (;;) {
            int st = 0;
            const pid_t ended = ::waitpid(-1, &st, 0);
            if (ended < 0 && errno == EINTR) continue;
            if (ended < 0) {
                status = 1 << 8;
                break;
            }
            if (ended == test) {
                status = st;
                break;
            }
        }
        testpid = 0;
    }

    endall();
    ::unlink(errorsfile.c_str());
    ::rmdir(folder);

    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        ::sigemptyset(&plain.sa_mask);
        ::sigaction(signal, &plain, nullptr);
        ::prctl(PR_SET_DUMPABLE, 0); // the test's own core is the one that counts
        ::raise(signal);
        return 128 + signal;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
