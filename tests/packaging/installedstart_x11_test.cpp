// The installed program started as a menu or a terminal starts it: through the link on the
// PATH, from a program folder nobody may write to. It shows the board, starts its keyboard
// program from the installed files, keeps its data in the home folder and writes nothing into
// the installation.
#include <filesystem>
#include <string>

#include <QString>
#include <gtest/gtest.h>
#include <unistd.h>

#include "installtree.h"

// The program the started copy runs: the installed link, set before the start.
static QString installedprogram;
#define VIMRANO_PROGRAM installedprogram
#include "support/keyboardprocesses.h"
#include "support/programhome.h"
#include "support/runningprogram.h"
#include "support/xtools.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace xtools;

namespace {

std::string screens() {
    const char* s = std::getenv("VIMRANO_SCREENS");
    return s ? s : "/tmp";
}

std::string exeof(pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

} // namespace

TEST(installed, startsfromareadonlyprogramfolder) {
    installtree tree;
    ASSERT_EQ(tree.install.status, 0) << tree.install.err;
    // Nobody may write to the installation (the root user still can: the look before and after
    // tells whether anything was written).
    for (const auto& entry : fs::recursive_directory_iterator(tree.path))
        if (!entry.is_symlink())
            fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
    const treelook before = looktree(tree.path);
    const std::string programfolder = fs::canonical(tree.at("lib/vimrano")).string();

    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    installedprogram = QString::fromStdString(tree.at("bin/vimrano").string());
    {
        program vimrano(home);
        const auto [sw, sh] = screensize();
        ASSERT_GT(sw, 0);
        const bool shown = waitfor(
            [&] {
                vimrano.restartifdropped();
                for (const geometry& g : programwindows())
                    if (g.w == sw && g.h == sh) return true;
                return false;
            },
            60s);
        ASSERT_TRUE(shown) << "no board from the installed program; its errors:\n" << vimrano.errors();
        // The keyboard program the start configures is the installed one.
        std::vector<pid_t> keyboards;
        ASSERT_TRUE(waitfor([&] { return (keyboards = keyboardsof(home.runtime())).size() == 1; }, 30s))
            << "no keyboard program was started; errors:\n"
            << vimrano.errors();
        EXPECT_EQ(exeof(keyboards.front()), programfolder + "/kolvex");
        EXPECT_EQ(exeof(pid_t(vimrano.process.processId())), programfolder + "/vimrano");
        run({SCREENGRAB_PROGRAM, QString::fromStdString(screens() + "/installed-start.png")});
        // The data folder is the home folder's.
        EXPECT_TRUE(fs::is_directory(home.path / "Vimrano" / "boards"));
        run({"xdotool", "key", "alt+F4"});
        ASSERT_TRUE(vimrano.process.waitForFinished(20000)) << "the quit request did not end the program";
        EXPECT_EQ(vimrano.process.exitCode(), 0) << vimrano.errors();
        EXPECT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).empty(); }));
    }
    EXPECT_TRUE(fs::is_regular_file(home.path / "Vimrano" / "Vimrano.ini"));
    const treelook after = looktree(tree.path);
    for (const auto& [path, what] : after)
        EXPECT_TRUE(before.count(path)) << "written into the installation: " << path;
    EXPECT_EQ(before, after) << "the installation changed";
    // The temporary folder goes with the test.
    for (const auto& entry : fs::recursive_directory_iterator(tree.path))
        if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
}
