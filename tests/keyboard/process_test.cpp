// The keyboard program as a process on the offscreen platform: configurations of a keyboard
// kind that has no keys.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "kbwire/kbwire.h"
#include "kolvexprocess.h"

namespace {

// A private runtime folder of the test's, and where the keyboard's socket and lock lie in it.
struct runtime {
    QTemporaryDir dir;
    QProcessEnvironment env = offscreenenvironment();
    runtime() {
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", dir.path());
    }
    std::string socket() const { return dir.path().toStdString() + "/kolvex-cmd"; }
    std::string lock() const { return dir.path().toStdString() + "/kolvex.lock"; }
};

} // namespace

// A kind outside 0 to 9, or not whole, builds no key: the window is no wider than its title
// strip's buttons and leaves the title less than no room. The configuration is answered, the
// keyboard answers what comes after it, and builds keys again for a kind that has them.
TEST(kolvex, answersakindwithoutkeys) {
    struct {
        const char* kind;
        const char* title;
    } cases[] = {{"10", ""}, {"-1", ""}, {"1.5", ""}, {"10", "Vimrano - Keyboard"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("kind ") + c.kind + ", title \"" + c.title + "\"");
        runtime run;
        ASSERT_TRUE(run.dir.isValid());
        kolvexprocess kolvex(run.env);
        ASSERT_TRUE(answers(run.socket())) << "no keyboard";
        const std::string configuration =
            std::string("E;keyboard:") + c.kind + ";copyright:\"" + c.title + "\";visible:1;";
        EXPECT_EQ(request(run.socket(), configuration, 20000), "A");
        EXPECT_EQ(request(run.socket(), "Rsiz", 20000), "D1");
        EXPECT_EQ(request(run.socket(), "E;keyboard:0;size:2;", 20000), "A");
        EXPECT_EQ(request(run.socket(), "Rsiz", 20000), "D2");
        EXPECT_TRUE(kolvex.running());
    }
}
