/*
 * Cuts a file's text into candidate lines, picks some of them at random, and tests or deletes data
 * files through POSIX calls. The lines samplelines returns can go straight to drawsample, which
 * relies on the caller's draw function for its randomness. No state is kept between calls, and the
 * file functions report failure through their results, not by messages. The existence test follows
 * symbolic links, while the deletion acts on the link itself.
 */
#include "statanalyses/statfiles.h"

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace statanalyses {

std::vector<std::string> samplelines(const std::string& text) {
    // Split at every CR and LF; blanks beside a break go, empty lines go.
    std::vector<std::string> pieces;
    std::string current;
    bool broken = false;                                            // a break came before the current piece
    // CRLF leaves an empty piece between CR and LF, which the second loop drops: "a \r\n b"
    // becomes "a " and " b", then "a" and "b".
    std::vector<std::pair<std::string, std::pair<bool, bool>>> raw; // text, break before, break after
    for (char ch : text) {
        if (ch == '\r' || ch == '\n') {
            raw.push_back({current, {broken, true}});
            current.clear();
            broken = true;
        } else {
            current += ch;
        }
    }
    raw.push_back({current, {broken, false}});
    for (auto& [line, marks] : raw) {
        std::size_t a = 0, b = line.size();
        // Blanks at the very start and very end of the text stay, because no break stands beside
        // them.
        if (marks.first)
            while (a < b && line[a] == ' ') ++a;
        if (marks.second)
            while (b > a && line[b - 1] == ' ') --b;
        std::string kept = line.substr(a, b - a);
        if (!kept.empty()) pieces.push_back(std::move(kept));
    }
    if (!pieces.empty()) {
        std::string head = pieces[0].substr(0, 4);
        for (char& ch : head) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (head == "sep=") pieces.erase(pieces.begin());
    }
    return pieces;
}

std::string drawsample(const std::vector<std::string>& lines, std::size_t n, const std::function<double()>& draw) {
    const std::size_t m = lines.size();
    std::vector<bool> taken(m, false);
    std::string out;
    std::size_t size = 0;
    for (const std::string& l : lines) size += l.size() + 2;
    out.reserve(std::min(size, n * 64 + 64));
    // Drawing again on a taken index keeps the choice even, but needs more draws as n nears m.
    // With 4 lines, a draw of 0.6 gives floor(2.4), index 2.
    for (std::size_t got = 0; got < n && got < m;) {
        const std::size_t r = std::size_t(std::floor(draw() * double(m)));
        if (r >= m || taken[r]) continue;
        taken[r] = true;
        out += lines[r];
        out += "\r\n";
        ++got;
    }
    return out;
}

std::string filenameof(const std::string& path) {
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

bool datafileexists(const std::string& path, bool& failed) {
    failed = false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) failed = true;
        return false;
    }
    return S_ISREG(st.st_mode);
}

bool removedatafile(const std::string& path, const std::string& datafolder) {
    namespace fs = std::filesystem;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (unlink(path.c_str()) != 0) return false;
    std::error_code ec;
    // Resolved only after the unlink, so a deleted link leads to its own folder, not to its
    // target's. The file is gone by now, so errors from here on still return true.
    const fs::path root = fs::weakly_canonical(fs::path(datafolder), ec);
    if (ec || root.empty()) return true;
    fs::path folder = fs::weakly_canonical(fs::path(path), ec).parent_path();
    if (ec) return true;
    // Only folders strictly below the data folder are removed, and only while they are empty.
    for (;;) {
        const auto rel = folder.lexically_relative(root);
        // With root /d and folder /d/a/b the relative path runs "a/b", "a", then "." ends the
        // climb.
        if (rel.empty() || rel == "." || *rel.begin() == "..") break;
        if (rmdir(folder.c_str()) != 0) break;
        folder = folder.parent_path();
    }
    return true;
}

} // namespace statanalyses
