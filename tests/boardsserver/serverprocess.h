// The real boards server in a process of its own, on 127.0.0.1 at a port the system picks,
// and plain HTTP exchanges with it through a socket of the test's own (so that a test can send
// what no browser or board program would).
#pragma once
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/buildpaths.h"

inline std::string boardsserverpath() { return VIMRANO_BOARDS_SERVER; }

// A run of the program to its end: its status, its output and its error output.
struct programrun {
    int status = -1;
    std::string out, err;
};

namespace serverprocessdetail {
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// `listening`: a listening socket handed over as systemd's socket activation does (as fd 3,
// LISTEN_FDS=1 and LISTEN_PID the program's own, set by a shell that then execs it).
// `prefix`: a command the program runs under (such as nsenter into another mount namespace).
inline pid_t start(const std::vector<std::string>& args, const std::string& outfile, const std::string& errfile,
                   const std::vector<std::string>& env = {}, int listening = -1,
                   const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> all{boardsserverpath()};
    if (listening >= 0)
        all.insert(all.begin(), {"/bin/sh", "-c", "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$0\" \"$@\""});
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.begin(), prefix.begin(), prefix.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The test's environment with the changes, made before the fork: the child only execs.
    std::vector<std::string> kept;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool changed = false;
        for (const std::string& c : env) changed = changed || c.substr(0, c.find('=')) == entry.substr(0, entry.find('='));
        if (!changed) kept.push_back(entry);
    }
    kept.insert(kept.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : kept) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int out = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        if (listening >= 0) dup2(listening, 3);
        if (argv[0][0] == '/') execve(argv[0], argv.data(), envp.data());
        else execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out);
    close(err);
    return pid;
}
} // namespace serverprocessdetail

// Runs the program with these arguments to its end (an option's check, --list, --delete).
inline programrun runboards(const std::vector<std::string>& args, const std::string& folder,
                            const std::vector<std::string>& env = {}, const std::vector<std::string>& prefix = {}) {
    const std::string out = folder + "/run.out", err = folder + "/run.err";
    const pid_t pid = serverprocessdetail::start(args, out, err, env, -1, prefix);
    programrun r;
    int status = 0;
    // A generous bound: a run that does not end is killed and counts as failed.
    for (int i = 0; i < 1200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (r.status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    r.out = serverprocessdetail::slurp(out);
    r.err = serverprocessdetail::slurp(err);
    return r;
}

struct serverprocess {
    pid_t pid = -1;
    int port = 0;
    std::string outfile, errfile;
    std::optional<int> status;

    // Starts the server with `args` (its output in `folder`) and, unless told not to, waits
    // until it names its port. (Started from the test's main thread: a child is ended when the
    // thread that started it ends.)
    serverprocess(const std::vector<std::string>& args, const std::string& folder, const std::string& name = "server",
                  const std::vector<std::string>& env = {}, bool wait = true, int listening = -1,
                  const std::vector<std::string>& prefix = {})
        : outfile(folder + "/" + name + ".out"), errfile(folder + "/" + name + ".err") {
        pid = serverprocessdetail::start(args, outfile, errfile, env, listening, prefix);
        if (wait) waitforport();
    }
    void waitforport() {
        const std::string lead = "vimrano-boards: listening on http://127.0.0.1:";
        for (int i = 0; i < 1200 && port == 0; ++i) {
            const std::string out = serverprocessdetail::slurp(outfile);
            const auto at = out.find(lead);
            if (at != std::string::npos && out.find("/\n", at) != std::string::npos)
                port = std::atoi(out.c_str() + at + lead.size());
            else if (ended()) break;
            else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~serverprocess() {
        if (pid > 0 && !status) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    serverprocess(const serverprocess&) = delete;
    serverprocess& operator=(const serverprocess&) = delete;

    bool ended() {
        int s = 0;
        if (!status && pid > 0 && waitpid(pid, &s, WNOHANG) == pid) status = s;
        return status.has_value();
    }
    // Ends it with `signal` and waits (a bounded time) for its end; its exit status, or -1.
    int end(int signal = SIGTERM) {
        if (!status) kill(pid, signal);
        for (int i = 0; i < 1200 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!ended()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    }
    std::string errors() const { return serverprocessdetail::slurp(errfile); }
};

// A connection of the test's own to 127.0.0.1:port; -1 when it cannot be made.
inline int connectto(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes the connection or `waitms` pass without a byte.
inline std::string readall(int fd, int waitms = 30000) {
    std::string in;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, waitms) <= 0) break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        in.append(buffer, std::size_t(n));
    }
    return in;
}

// Whether the server closed the connection within `waitms` (reading and dropping what it sends).
inline bool closedwithin(int fd, int waitms) {
    char buffer[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitms);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return true;
        }
    }
    return false;
}

struct httpanswer {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

inline httpanswer parseanswer(const std::string& raw) {
    httpanswer a;
    const auto end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return a;
    a.status = std::atoi(raw.c_str() + 9);
    std::istringstream head(raw.substr(0, end));
    std::string line;
    std::getline(head, line);
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        a.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    a.body = raw.substr(end + 4);
    return a;
}

// One request as the test writes it, whole; the answer as it came.
// Sends a whole request on a connected socket, reads the answer to its end and closes it.
inline httpanswer exchangeon(int fd, const std::string& request) {
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += std::size_t(n);
    }
    const std::string raw = readall(fd);
    close(fd);
    return parseanswer(raw);
}

inline httpanswer exchangeraw(int port, const std::string& request) {
    const int fd = connectto(port);
    if (fd < 0) return {};
    return exchangeon(fd, request);
}

inline httpanswer get(int port, const std::string& target, const std::string& headers = "") {
    return exchangeraw(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n");
}

inline httpanswer post(int port, const std::string& body, const std::string& script = "vimrano.asp",
                       const std::string& type = "application/x-www-form-urlencoded") {
    return exchangeraw(port, "POST /" + script + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + type +
                                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}
