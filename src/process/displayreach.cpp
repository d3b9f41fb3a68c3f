#include "process/displayreach.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "process/endsignals.h"

namespace process {

namespace {

using clock = std::chrono::steady_clock;

// The child's verdict, after a zero byte that ends whatever the connection library wrote on
// the error channel before it (a server's reason for turning the connection down).
constexpr struct {
    displayanswer answer;
    char said;
} verdicts[] = {
    {displayanswer::reached, 'r'},  {displayanswer::unreadable, 'p'}, {displayanswer::noserver, 'c'},
    {displayanswer::refused, 'd'},  {displayanswer::noscreen, 's'},
};

char said(displayanswer answer) {
    for (const auto& v : verdicts)
        if (v.answer == answer) return v.said;
    return '?';
}

// The child: one connection as the toolkit makes it, its verdict written, nothing else of the
// parent's run. The library's words on the error channel come into the report too.
[[noreturn]] void connectinchild(const char* display, int report, pid_t parent, const sigset_t& mask) {
    // The end signals are the parent's: their handler would write into its pipe.
    for (int s : endsignals) signal(s, SIG_DFL);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    if (dup2(report, STDERR_FILENO) < 0) _exit(0);
    int screen = 0;
    xcb_connection_t* x = xcb_connect(display, &screen);
    const int error = xcb_connection_has_error(x);
    xcb_disconnect(x);
    displayanswer answer = displayanswer::reached;
    if (error == XCB_CONN_CLOSED_PARSE_ERR)
        answer = displayanswer::unreadable;
    else if (error == XCB_CONN_CLOSED_INVALID_SCREEN)
        answer = displayanswer::noscreen;
    else if (error != 0)
        answer = displayanswer::noserver; // refused when the server said why (the parent tells)
    const char verdict[2] = {'\0', said(answer)};
    for (std::size_t at = 0; at < sizeof(verdict);) {
        const ssize_t n = write(report, verdict + at, sizeof(verdict) - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += std::size_t(n);
    }
    _exit(0);
}

// The report read whole: the verdict after the last zero byte, the words before it.
displaylook readreport(const std::string& report) {
    displaylook look;
    if (report.size() < 2 || report[report.size() - 2] != '\0') return look;
    for (const auto& v : verdicts)
        if (v.said == report.back()) look.how = v.answer;
    if (look.how == displayanswer::silent) return look;
    std::string words = report.substr(0, report.size() - 2);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
    // A server that took the connection and said why it would not serve it.
    if (look.how == displayanswer::noserver && !words.empty()) {
        look.how = displayanswer::refused;
        look.reason = words;
    }
    return look;
}

} // namespace

bool needsdisplay(const char* platform) {
    if (!platform || !*platform) return true;
    const std::string name = platform;
    if (name.find(';') != std::string::npos) return false;
    return strcasecmp(name.substr(0, name.find(':')).c_str(), "xcb") == 0;
}

displaylook lookatdisplay(const char* display, std::chrono::milliseconds bound) {
    displaylook look;
    // Asked of the library, either would be read as "the display in DISPLAY".
    if (!display) {
        look.how = displayanswer::unset;
        return look;
    }
    if (!*display) {
        look.how = displayanswer::empty;
        return look;
    }
    const clock::time_point end = clock::now() + bound;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return look;
    // No end signal is handled between the fork and the child's own handling of them.
    sigset_t blocked, mask;
    sigemptyset(&blocked);
    for (int s : endsignals) sigaddset(&blocked, s);
    pthread_sigmask(SIG_BLOCK, &blocked, &mask);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        connectinchild(display, report[1], parent, mask);
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return look;
    }
    std::string heard;
    pollfd p{report[0], POLLIN, 0};
    for (;;) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        const int n = poll(&p, 1, ms > 0 ? int(ms) : 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the bound
        char buffer[1024];
        const ssize_t r = read(report[0], buffer, sizeof(buffer));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // The child's end: its report is whole.
            look = readreport(heard);
            break;
        }
        // A library that says more than any reason is no report of the look's.
        if (heard.size() < 64 * 1024) heard.append(buffer, std::size_t(r));
    }
    close(report[0]);
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
    return look;
}

std::string shownbytes(std::string_view bytes, std::size_t most) {
    std::string shown;
    const std::size_t count = std::min(bytes.size(), most);
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\\' || byte == '"') {
            shown += '\\';
            shown += char(byte);
        } else if (byte >= 0x20 && byte < 0x7f) {
            shown += char(byte);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof(hex), "\\x%02x", byte);
            shown += hex;
        }
    }
    if (bytes.size() > most) shown += "... (" + std::to_string(bytes.size()) + " bytes)";
    return shown;
}

std::string displayline(const char* program, const char* display, const displaylook& look) {
    const std::string name = program;
    const std::string value = display ? "DISPLAY=\"" + shownbytes(display) + "\"" : "";
    const std::string inside = "start " + name + " inside the desktop session";
    const std::string running = ", or set DISPLAY to the desktop's display (such as :0)";
    switch (look.how) {
    case displayanswer::reached: return {};
    case displayanswer::unset:
        return name + ": DISPLAY is not set, so there is no X display to show on; " + inside + running + ".";
    case displayanswer::empty:
        return name + ": DISPLAY is empty, so there is no X display to show on; " + inside + running + ".";
    case displayanswer::unreadable:
        return name + ": " + value + " is not the name of an X display; " + inside + running + ".";
    case displayanswer::noserver:
        return name + ": no X server can be reached at " + value + "; " + inside + running + ".";
    case displayanswer::refused:
        return name + ": the X server at " + value + " turned the connection down (" + shownbytes(look.reason) +
               "); " + inside + ", or give XAUTHORITY the session's key file.";
    case displayanswer::noscreen:
        return name + ": the X server at " + value + " has no such screen; " + inside + running + ".";
    case displayanswer::silent: break;
    }
    return name + ": the X server at " + value + " does not answer; " + inside + running + ".";
}

void endwithoutdisplay(const char* program, std::chrono::milliseconds bound) {
    if (!needsdisplay(std::getenv("QT_QPA_PLATFORM"))) return;
    const char* display = std::getenv("DISPLAY");
    const displaylook look = lookatdisplay(display, bound);
    if (look.how == displayanswer::reached) return;
    std::fprintf(stderr, "%s\n", displayline(program, display, look).c_str());
    std::fflush(stderr);
    std::exit(1);
}

} // namespace process
