// A program run by the test with an environment of the test's making (any bytes in a value),
// its error channel in a file, and how it ended as the kernel tells it: its status, or the
// signal that ended it and whether it left a core.
#pragma once
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// SIGINT and SIGHUP at their default actions while it lives, as a program started from a
// terminal gets them.
struct defaultsignals {
    struct sigaction was[2] {};
    defaultsignals() {
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        sigaction(SIGINT, &plain, &was[0]);
        sigaction(SIGHUP, &plain, &was[1]);
    }
    ~defaultsignals() {
        sigaction(SIGINT, &was[0], nullptr);
        sigaction(SIGHUP, &was[1], nullptr);
    }
    defaultsignals(const defaultsignals&) = delete;
    defaultsignals& operator=(const defaultsignals&) = delete;
};

struct spawned {
    pid_t pid = -1;
    std::string errorfile;
    std::optional<int> status; // as waitpid gave it, once the program ended

    // `changes`: "NAME=value" to set, "NAME" alone to unset, over the test's own environment.
    spawned(const std::string& path, const std::vector<std::string>& changes, std::string errors)
        : errorfile(std::move(errors)) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool changed = false;
            for (const std::string& c : changes) changed = changed || c.substr(0, c.find('=')) == name;
            if (!changed) env.push_back(entry);
        }
        for (const std::string& c : changes)
            if (c.find('=') != std::string::npos) env.push_back(c);
        std::vector<char*> args{const_cast<char*>(path.c_str()), nullptr}, envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int err = open(errorfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            if (err >= 0) dup2(err, 2);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        if (err >= 0) close(err);
    }
    ~spawned() {
        if (pid > 0 && !status) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    spawned(const spawned&) = delete;
    spawned& operator=(const spawned&) = delete;

    // Whether it ended within `bound`.
    bool waitend(std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (pid > 0 && !status) {
            int s = 0;
            if (waitpid(pid, &s, WNOHANG) == pid) {
                status = s;
                break;
            }
            if (std::chrono::steady_clock::now() >= end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status.has_value();
    }
    bool exitedwith(int code) const { return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code; }
    bool killedby(int signal) const { return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal; }
    bool core() const { return status && WIFSIGNALED(*status) && WCOREDUMP(*status); }
    // How it ended, for whoever reads a failure.
    std::string how() const {
        if (!status) return "still running";
        if (WIFEXITED(*status)) return "exit status " + std::to_string(WEXITSTATUS(*status));
        return "signal " + std::to_string(WTERMSIG(*status)) + (WCOREDUMP(*status) ? " (core)" : "");
    }
    std::string errors() const {
        std::ifstream in(errorfile, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};
