/*
 * Makes the start-up's decisions that need no window. Folders, measures and the version draw come
 * in as arguments, and the environment through a lookup function, so the rules can be run with
 * chosen values. The longest path is choosefolders(): it asks schoolfile() for a "net" file and
 * lets netfolder() turn its text into a path by way of expandenvironment(). Only
 * datafolderproblem() writes to the disk, and it reports the first failure.
 */
#include "mainwindow/startup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "services/files.h"
#include "services/numtext.h"
#include "services/textutil.h"

namespace mainwindow {

// A variable that is set but empty gives "" and not nullopt, so a caller can tell it from a
// missing one.
std::optional<std::string> processenvironment(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

namespace {
// The exact spelling goes first, so a variable really called homedrive beats the special cases.
// Upper case comes last: %home% finds HOME.
std::optional<std::string> lookupname(const std::string& name, const environmentlookup& lookup) {
    if (auto v = lookup(name)) return v;
    const std::string lower = services::lowercase(name);
    // The home folder in the form older settings write it.
    if (lower == "homedrive") return std::string();
    if (lower == "homepath" || lower == "userprofile") return lookup("HOME");
    if (auto v = lookup(services::uppercase(name))) return v;
    return std::nullopt;
}
} // namespace

std::string expandenvironment(const std::string& text, const environmentlookup& lookup) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('%', i);
        if (open == std::string::npos) break;
        const std::size_t close = text.find('%', open + 1);
        // A % without a partner ends the loop, and the tail from i is copied unchanged below: "50%
        // off" stays as it is.
        if (close == std::string::npos) break;
        out.append(text, i, open - i);
        std::string value = lookupname(text.substr(open + 1, close - open - 1), lookup).value_or("");
        for (char& c : value)
            if (c == '\\') c = '/';
        out += services::trimblanks(value);
        i = close + 1;
    }
    out.append(text, i, std::string::npos);
    return out;
}

std::string netfolder(const std::string& filetext, const environmentlookup& lookup) {
    std::string t;
    for (char c : filetext)
        if (c != '\r' && c != '\n') t += c;
    t = services::trimblanks(t);
    for (char& c : t)
        if (c == '\\') c = '/';
    // The default goes in before the separators are cut, so a text of only "/" does not mean the
    // home folder: it is cut to nothing and gives "/Vimrano".
    if (t.empty()) t = "%homedrive%%homepath%";
    while (!t.empty() && t.back() == '/') t = services::trimblanks(t.substr(0, t.size() - 1));
    t += "/Vimrano";
    return services::normpath(expandenvironment(t, lookup));
}

bool isremovablemount(const std::string& folder) {
    for (const char* root : {"/media/", "/run/media/"})
        if (folder.rfind(root, 0) == 0) return true;
    return false;
}

namespace {
bool writable(const std::string& folder) { return access(folder.c_str(), W_OK) == 0; }
} // namespace

folderchoice choosefolders(const std::string& executablefolder, const std::string& home,
                           const environmentlookup& lookup, const std::string& schoolfolder) {
    folderchoice c;
    std::string folder = services::normpath(executablefolder);
    const bool sub = services::folderexists(folder + "/Vimrano") && writable(folder + "/Vimrano");
    if (sub) folder += "/Vimrano";
    c.programfolder = folder;
    if (sub) {
        c.datafolder = folder;
    } else if (isremovablemount(folder) && writable(folder)) {
        c.datafolder = folder;
        c.fromstick = true;
    } else {
        c.datafolder = services::normpath(home + "/Vimrano");
    }
    // A "net" file names the folder to use instead.
    c.owndata = c.datafolder == c.programfolder;
    // owndata must be settled first, since it decides whether schoolfile() may go on to
    // schoolfolder. programfolder already includes the "Vimrano" subfolder when that was chosen,
    // so the net file is looked for inside it.
    if (const std::string net = schoolfile("net", c.programfolder, c.owndata, schoolfolder); !net.empty()) {
        c.datafolder = netfolder(services::readfile(net, false), lookup);
        c.fromstick = false;
    }
    return c;
}

std::string schoolfile(const std::string& name, const std::string& programfolder, bool owndata,
                       const std::string& schoolfolder) {
    // Beside the program first; the school-wide folder (where an installed program's files are
    // kept) only for a program that keeps no data of its own beside it (a stick, a portable
    // folder).
    if (const std::string beside = programfolder + "/" + name; services::fileexists(beside, true)) return beside;
    if (owndata) return "";
    if (const std::string school = schoolfolder + "/" + name; services::fileexists(school, true)) return school;
    return "";
}

// Later lines override earlier ones, and a line without "=" or without a value changes nothing.
// "Site = host:8080 # room 4" is cut at "#", split at the first "=", and gives site "host:8080"
// with named true.
boardsserverchoice readboardsfile(const std::string& filetext) {
    boardsserverchoice c;
    std::size_t start = 0;
    while (start < filetext.size()) {
        std::size_t end = filetext.find('\n', start);
        if (end == std::string::npos) end = filetext.size();
        std::string line = filetext.substr(start, end - start);
        start = end + 1;
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        for (char& ch : line)
            if (ch == '\t' || ch == '\r') ch = ' ';
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = services::lowercase(services::trimblanks(line.substr(0, eq)));
        const std::string value = services::trimblanks(line.substr(eq + 1));
        if (value.empty()) continue;
        if (key == "site") {
            c.site = value;
            c.named = true;
        } else if (key == "aspapp") c.app = value;
    }
    return c;
}

// With host true, "Vimrano-Boards" equals the built-in name and is no choice; with host false case
// counts, so "Vimrano.ASP" differs from "vimrano.asp".
bool ownserverchoice(const std::string& stored, const std::string& current, const std::string& formerdefault,
                     bool host) {
    const auto same = [host](std::string a, std::string b) {
        return host ? services::lowercase(std::move(a)) == services::lowercase(std::move(b)) : a == b;
    };
    const std::string value = services::trimblanks(stored);
    return !value.empty() && !same(value, current) && !same(value, formerdefault);
}

std::string serverinuse(const std::string& stored, const std::string& current, const std::string& formerdefault,
                        bool host) {
    return ownserverchoice(stored, current, formerdefault, host) ? services::trimblanks(stored) : current;
}

// *error is set only on failure; on success it keeps its old value. EEXIST from mkdir passes even
// when the name is a file, in which case the open() below fails instead.
std::string datafolderproblem(const std::string& folder, int* error) {
    const std::string p = services::normpath(folder);
    const auto cause = [error](int e) {
        if (error) *error = e;
        return std::string(std::strerror(e));
    };
    // The folder and each parent that is missing, from the top down.
    for (std::size_t slash = p.find('/', 1); ; slash = p.find('/', slash + 1)) {
        // For "/home/a/Vimrano" the parts are "/home", "/home/a" and, with slash at npos, the
        // whole path. The search starts at 1 to skip the root.
        const std::string part = p.substr(0, slash);
        if (!part.empty() && services::filecalls.mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return cause(errno);
        if (slash == std::string::npos) break;
    }
    // A file of its own (the process's number in its name, never one that is there already),
    // a few bytes in it, through to the disk: a full disk refuses them here, not at the first
    // write of a board.
    const std::string trial = p + "/.vimrano-try-" + std::to_string(::getpid());
    const int fd = services::filecalls.open(trial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return cause(errno);
    static const char bytes[512] = {};
    int failed = 0;
    std::size_t done = 0;
    // A write may take fewer bytes than asked, so the rest is offered again, also after EINTR. A
    // result of 0 counts as a full disk; otherwise the loop could go on for ever.
    while (done < sizeof bytes && !failed) {
        const ssize_t n = services::filecalls.write(fd, bytes + done, sizeof bytes - done);
        if (n > 0)
            done += std::size_t(n);
        else if (n < 0 && errno != EINTR)
            failed = errno;
        else if (n == 0)
            failed = ENOSPC;
    }
    // From here failed keeps the first error, yet close and unlink run regardless, so the trial
    // file is also removed after a failed write.
    if (!failed && services::filecalls.fsync(fd) != 0) failed = errno;
    if (::close(fd) != 0 && !failed && errno != EINTR) failed = errno;
    if (::unlink(trial.c_str()) != 0 && !failed) failed = errno;
    return failed ? cause(failed) : std::string();
}

namespace {
// The position is the language index that both functions below share; reordering the list would
// change what an index means.
const char* const settingnames[10] = {"Nederlands",
                                      "English",
                                      "Deutsch",
                                      "Francais",
                                      "Español",
                                      "Hrvatski",
                                      "Italiano",
                                      "Português (Portugal)",
                                      "Português (Brasil)",
                                      "Language.txt"};
// Lower case of the values the setting may hold, as written and as older versions wrote them.
std::string lowerutf8(std::string s) {
    s = services::lowercase(s);
    // The capital letters with accents of the language names.
    for (auto [upper, lower] : {std::pair{"\xC3\x89", "\xC3\xA9"},
                                {"\xC3\x87", "\xC3\xA7"},
                                {"\xC3\x91", "\xC3\xB1"},
                                {"\xC3\x8A", "\xC3\xAA"}})
        s = services::replacetext(s, upper, lower);
    return s;
}
} // namespace

int languageofsetting(const std::string& value) {
    const std::string v = lowerutf8(services::decodefiletext(value));
    for (int i = 0; i < 10; ++i)
        if (v == lowerutf8(settingnames[i])) return i;
    return 99;
}

std::string settingoflanguage(int index) { return index >= 0 && index < 10 ? settingnames[index] : ""; }

// More than two abnormal ends drop the stored measures. Otherwise a stored 0 takes the default and
// a smaller one is raised to the screen: on 1280 x 800, 0 x 0 gives 1536 x 1024 and 1000 x 900
// gives 1280 x 900.
boardmeasures chooseboardmeasures(int raisedabend, int bwidth, int bheight, int screenx, int screeny) {
    const int defw = std::max(1536, screenx), defh = std::max(1024, screeny);
    if (raisedabend > 2) return {defw, defh};
    const int w = std::max(screenx, bwidth == 0 ? defw : bwidth);
    const int h = std::max(screeny, bheight == 0 ? defh : bheight);
    // The product is taken as double because two large stored measures could overflow an int. 4096
    // x 2048 is exactly 8388608 and passes; 5000 x 2000 falls back to the defaults.
    if (double(w) * double(h) > 8388608.0) return {defw, defh};
    return {w, h};
}

// Multiples of 3 are even and odd in turn, so j % 2 shifts every second row: row 3 has its dots at
// 1, 4, 7, row 6 at 0, 3, 6.
platform::Surface makerastertile() {
    platform::Surface tile(180, 180, 0xFFFFFF);
    for (int j = 0; j <= 180; j += 3)
        for (int i = 0; i <= 180; i += 3) tile.setpixel(i + (j % 2), j, 0);
    return tile;
}

int screencheck(int width, int height, int depth, int& colordepth) {
    // This return leaves colordepth unwritten, so the caller may use it only after a result other
    // than 363.
    if (width < 1024 || height < 600) return 363;
    colordepth = depth >= 24 ? 32 : depth;
    return colordepth == 16 || colordepth == 32 ? 0 : 111;
}

bool isnewerversion(const std::string& server, const std::string& own) {
    const std::string s = services::trimblanks(server), o = services::trimblanks(own);
    if (s.empty()) return false;
    const auto a = services::splittext(s, "."), b = services::splittext(o, ".");
    // The shorter version is filled up with zeros, so 2.1 equals 2.1.0. The first differing part
    // decides: 2.10 is newer than 2.9 because 10 > 9.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const double x = i < a.size() ? services::readnumber(a[i]) : 0;
        const double y = i < b.size() ? services::readnumber(b[i]) : 0;
        if (x != y) return x > y;
    }
    return false;
}

void asknewerversion(float r, const versionquestion& latest, const std::string& own, versionanswer newer) {
    if (!(r > 0.95f) || !latest) return;
    // The answer may come after this function has returned, so the callback holds its own copy of
    // own and takes over newer.
    latest([own, newer = std::move(newer)](const std::string& server) {
        if (newer && isnewerversion(server, own)) newer(services::trimblanks(server));
    });
}

float versiondraw() {
    if (startdraws.versiondraw) return startdraws.versiondraw();
    std::mt19937 generator{std::random_device{}()};
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(generator);
}

} // namespace mainwindow
