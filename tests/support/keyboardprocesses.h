// The keyboard programs running for one runtime folder, found by the environment they were
// started with: the main program starts one at its start-up, so a test that runs the real
// program can check it and end one that a killed program left behind.
#pragma once
#include <sys/types.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The parent's process id from /proc (0 when the process is gone).
inline pid_t parentof(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long parent = 0;
    rest >> state >> parent;
    return pid_t(parent);
}

// Every process of the keyboard program for a runtime folder, its forked looks included.
inline std::vector<pid_t> keyboardprocessesof(const std::string& runtime) {
    auto slurp = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    std::vector<pid_t> found;
    const std::string wanted = "XDG_RUNTIME_DIR=" + runtime;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (slurp(entry.path() / "comm").rfind("kolvex", 0) != 0) continue;
        const std::string environ = slurp(entry.path() / "environ");
        for (std::size_t at = 0; at < environ.size();) {
            const std::size_t end = std::min(environ.find('\0', at), environ.size());
            if (environ.compare(at, end - at, wanted) == 0) found.push_back(pid_t(std::stol(name)));
            at = end + 1;
        }
    }
    return found;
}

// A keyboard program's short-lived look at its display or bus runs in a forked copy of it, with
// its name and environment: a copy whose parent is a keyboard program of the same folder is
// that look, not a second keyboard program.
inline std::vector<pid_t> keyboardsof(const std::string& runtime) {
    const std::vector<pid_t> found = keyboardprocessesof(runtime);
    std::vector<pid_t> out;
    for (pid_t pid : found)
        if (std::find(found.begin(), found.end(), parentof(pid)) == found.end()) out.push_back(pid);
    return out;
}

// The state letter of a process in /proc ('T' stopped, 'Z' ended and not yet collected); ' ' when
// it is gone.
inline char processstate(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? ' ' : line[close + 2];
}

// Ends the keyboard programs of a runtime folder at once.
inline void endkeyboardsof(const std::string& runtime) {
    for (pid_t pid : keyboardprocessesof(runtime)) ::kill(pid, SIGKILL);
}

// Ends the keyboard programs of a runtime folder when it goes, however the test ends; declared
// before the program's process, it runs after that process was ended.
struct keyboardsended {
    std::string runtime;
    ~keyboardsended() { endkeyboardsof(runtime); }
};
