// The tests that a user's rights and locale change, run as a newcomer runs them: the ones that
// take a permission away, write into read-only folders, mount a stick through FUSE, type with
// xdotool or name files in other encodings. Run as root (as CI runs the suite) each test program
// runs as a user without privileges (uid and gid 65534, no other groups), in a home, a temporary
// and a runtime folder of that user's own, with no locale at all; run by a user it runs as that
// user, with no locale either. Whatever the programs write goes into those folders, never into
// the build: the build folder stays root's. Each test named must run and pass (or skip with its
// reason, which is shown).
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/tempfolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The user the programs run as when this runs as root.
constexpr uid_t nobody = 65534;

std::string readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct finished {
    int status = -1; // the exit status; -1: killed at the bound or not run
    std::string output;
};

// Runs argv with exactly `env`, its output and errors to `log`, within `bound` (then its whole
// group is killed).
finished runwith(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
                 std::chrono::seconds bound) {
    std::vector<char*> args, vars;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(nullptr);
    finished done;
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return done;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execvpe(args[0], args.data(), vars.data());
        ::_exit(127);
    }
    ::close(out);
    if (pid < 0) return done;
    ::setpgid(pid, pid);
    const auto end = std::chrono::steady_clock::now() + bound;
    int status = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < end) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        ended = r == pid || (r < 0 && errno != EINTR);
        if (!ended) std::this_thread::sleep_for(50ms);
    }
    if (!ended) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        status = -1;
    }
    done.status = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    done.output = readfile(log);
    return done;
}

// The folders of the user the programs run as, in a folder of the test's (its owner's alone).
struct userfolders {
    tempfolder top;
    std::string home = top.str() + "/home", tmp = top.str() + "/tmp", runtime = top.str() + "/run",
                screens = top.str() + "/screens";
    bool asroot = ::geteuid() == 0;
    std::string failed; // what could not be made
    userfolders() {
        for (const std::string& folder : {home, tmp, runtime, screens}) fs::create_directories(folder);
        ::chmod(top.str().c_str(), 0700);
        ::chmod(runtime.c_str(), 0700);
        if (!asroot) return;
        for (const std::string& folder : {top.str(), home, tmp, runtime, screens})
            if (::chown(folder.c_str(), nobody, nobody) != 0) failed = folder + ": " + std::strerror(errno);
    }
    // The command's start: the uid, gid and groups of the user without privileges, as root.
    std::vector<std::string> as() const {
        if (!asroot) return {};
        return {"setpriv", "--reuid=" + std::to_string(nobody), "--regid=" + std::to_string(nobody), "--clear-groups",
                "--"};
    }
    // What the programs get: these folders, the path, and no locale, no display and no bus of
    // the caller's.
    std::vector<std::string> env(bool x11) const {
        const char* path = std::getenv("PATH");
        return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + home, "TMPDIR=" + tmp,
                "XDG_RUNTIME_DIR=" + runtime, "VIMRANO_SCREENS=" + screens,
                std::string("QT_QPA_PLATFORM=") + (x11 ? "xcb" : "offscreen")};
    }
};

// The names in a filter that name one test (no pattern).
std::vector<std::string> exactnames(const std::string& filter) {
    std::vector<std::string> names;
    std::stringstream in(filter);
    for (std::string name; std::getline(in, name, ':');)
        if (name.find_first_of("*?") == std::string::npos) names.push_back(name);
    return names;
}

// The last lines of a long output, for a failure's message.
std::string tailof(const std::string& text, int lines = 120) {
    std::size_t at = text.size();
    for (int i = 0; i <= lines && at != std::string::npos && at > 0; ++i) at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at + 1);
}

// Runs the tests `filter` names of the test program at `program` (through its X server's starter
// when `x11`) as the user without privileges, or as this user, without a locale: every test
// named runs, and none fails. The ones skipped are shown with their reason.
void runtests(const char* program, bool x11, const std::string& filter) {
    const userfolders user;
    ASSERT_EQ(user.failed, "") << "the user's folders";
    const std::string log = user.top.str() + "/output.txt";
    if (user.asroot) {
        // A build in a folder only root may enter (a clone in /root) cannot be run by anyone
        // else: that says nothing of the tests.
        const finished reach = runwith([&] {
            std::vector<std::string> a = user.as();
            a.insert(a.end(), {"test", "-x", program});
            return a;
        }(), user.env(x11), log, 60s);
        if (reach.status != 0)
            GTEST_SKIP() << "a user without privileges cannot reach " << program
                         << ": the build must lie where every user may read it";
    }
    std::vector<std::string> argv = user.as();
    if (x11) argv.push_back(VIMRANO_XSERVERRUN);
    argv.insert(argv.end(), {program, "--gtest_filter=" + filter, "--gtest_color=no"});
    const auto started = std::chrono::steady_clock::now();
    const finished run = runwith(argv, user.env(x11), log, 280s);
    std::cout << "figure: " << fs::path(program).filename().string() << " " << filter << " as "
              << (user.asroot ? "uid 65534" : "this user") << ", no locale: "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()
              << " s\n";
    EXPECT_EQ(run.status, 0) << tailof(run.output);
    EXPECT_EQ(run.output.find("[  FAILED  ]"), std::string::npos) << tailof(run.output);
    EXPECT_NE(run.output.find("[  PASSED  ]"), std::string::npos) << tailof(run.output);
    EXPECT_NE(run.output.find("[ RUN      ] "), std::string::npos) << "the filter named no test";
    for (const std::string& name : exactnames(filter))
        EXPECT_NE(run.output.find("[ RUN      ] " + name + "\n"), std::string::npos) << name << " did not run";
    // What was skipped, and why: the reason follows the line that marks the skip.
    std::stringstream lines(run.output);
    std::string reason;
    for (std::string line, previous; std::getline(lines, line); previous = line) {
        if (previous.size() > 9 && previous.compare(previous.size() - 9, 9, ": Skipped") == 0) reason = line;
        if (line.rfind("[  SKIPPED ] ", 0) == 0 && line.find(" ms)") != std::string::npos)
            std::cout << "skipped: " << line.substr(13) << ": " << reason << "\n";
    }
}

} // namespace

// Folders that may not be read or written, links of another user, a read-only data folder, a
// stick through FUSE and text files read in the encoding they were written in.
TEST(withoutprivileges, filesandfolders) {
    runtests(SERVICES_TEST, false,
             "filesfixture.afolderthatmaynotbereadlistsasempty:filesfixture.persistentfailuresstoporreport:"
             "filesfixture.afolderthatcannotbereadisreportedorstops:filesfixture.alinkofanotheruserisreplacednotfollowed:"
             "filesfixture.areadonlydatafolderkeepswhatitholds:filesfixture.writekeepslinksandmodesandflushesthefolder:"
             "filesfixture.permissionsthatcannotbekeptfailthewritewherethediskkeepsthem:"
             "removabledrive.fileswrittenandreplacedwhole:filetext.utf8keptandolderfilesreadaswindows1252");
}

// The keyboard link's private folder, a peer of another user, folders another user took.
TEST(withoutprivileges, keyboardlink) {
    runtests(LIFECYCLE_TEST, false,
             "kbframes.thesocketlivesinaprivatefolderoftheuser:kblinkfixture.theserverdropsapeerofanotheruser");
}

TEST(withoutprivileges, keyboardfolders) {
    runtests(KEYBOARD_WINDOW_TEST, false, "kbwire.theprivatefolder:kbwire.kolvexstartsbesidefoldersanotherusertook");
}

// Board files: a name that cannot be converted, a pair of files on a stick, a print to a disk
// without room.
TEST(withoutprivileges, boardfiles) {
    runtests(BOARDFILES_TEST, false,
             "conversion.anamethatcannotbeconvertedisputasideonceorleft:boardpaironastick.writtenandreplacedwhole:"
             "printing.aprintthatrunsoutofroomkeepstheoldfileandsaysso");
}

// The chooser's folder that cannot be read, and its listing of names beyond ASCII against an
// outside listing's (Python's, which reads names in the locale's encoding).
TEST(withoutprivileges, chooser) {
    runtests(CONTROLS_TEST, false, "chooserread.afolderthatcannotbereadsaysso:chooserread.thelistholdswhatthefolderholds");
}

// The board's own folders out of reach, or open to others.
TEST(withoutprivileges, boardfolders) {
    runtests(MAINWINDOW_TEST, false,
             "unreachablefolder.afailedrunningwriteistriedagainandtoldonce:"
             "instance.aruntimefolderotherscanwriteisrefused:currentboard.acutshortwriteissettledatthestart");
}

// Typing with xdotool, which reads what it types in the locale it is given.
TEST(withoutprivileges, typinginthechooser) {
    runtests(BOARDFILES_X11_TEST, true, "typing.afilenameistypedinthechooser");
}

TEST(withoutprivileges, typingontheboard) { runtests(MAINWINDOW_X11_TEST, true, "program.typedwordontheboard"); }

// The real program with a data folder it cannot use, and on a read-only stick.
TEST(withoutprivileges, adatafolderthatcannotbeused) {
    runtests(MAINWINDOW_X11_TEST, true, "startlink.adatafolderthatcannotbeusedisnamedbeforeanythingisasked");
}

TEST(withoutprivileges, areadonlystick) {
    runtests(MAINWINDOW_X11_TEST, true, "stick.areadonlystickshowsitsboardandkeepsnothing");
}
