// The file chooser reads its folder on a worker: the list then holds exactly what the folder
// holds (an outside listing, Python's os.listdir, is the oracle, and so is the one listing
// cursor the chooser walked before), a folder chosen while another is read wins, a closing
// during a read neither waits nor crashes (also when the chooser is freed meanwhile), and a
// folder that may not be read, one removed during the read and a disk that keeps failing reach
// the window's thread as the chooser's message or the disk stop.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "controls/filechooser.h"
#include "controls/message.h"
#include "controls/popuplists.h"
#include "controls/popupwindow.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/settings.h"
#include "support/tempfolder.h"

using namespace controls;
namespace fs = std::filesystem;

namespace {

// The end of every wait here, a safety net only: a read, a message or a chooser that takes a
// moment alone can take a minute on a busy machine, where these tests run at a lower priority.
constexpr int safetyend = 120000; // ms


struct diskstopped {};

// Holds a read at its first look at one path until opened (or 30 s, whichever comes first).
struct gate {
    std::string path;
    std::atomic<bool> open{false};
    std::atomic<int> reached{0};
    void hold() {
        ++reached;
        for (int i = 0; i < 3000 && !open.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

struct chooserread : ::testing::Test {
    tempfolder t;
    int savedlang = 0;
    std::vector<std::string> messages;
    QTimer answerer;

    void SetUp() override {
        const QSize screen = QApplication::primaryScreen()->size();
        services::measures.screenpixelsx = screen.width();
        services::measures.screenpixelsy = screen.height();
        services::folders.datafolder = t.str();
        services::resetsettings();
        services::langtable.langlines.assign(services::langtextcount, "");
        for (int n = 0; n < services::langtextcount; ++n)
            services::langtable.langlines[std::size_t(n)] = "text " + std::to_string(n);
        savedlang = services::config.langindex;
        services::config.langindex = 0;
        services::langtable.loadedlang = 1;
        // Every message that shows is noted and answered.
        answerer.setInterval(20);
        QObject::connect(&answerer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (dynamic_cast<msgform*>(w) && w->isVisible()) {
                    const std::string& r = msg.msgrequest;
                    const std::size_t slash = r.find('/'), end = r.find('\0');
                    messages.push_back(r.substr(slash + 1, end - slash - 1));
                    closemessages();
                }
        });
        answerer.start();
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [] {
            if (fatpopup().isVisible()) fatpopup().quit("-1");
            if (fileselect().isVisible()) fileselect().closewindow();
        });
    }
    void TearDown() override {
        // Every read ends before what it reads goes.
        EXPECT_TRUE(QTest::qWaitFor([] { return folderreadsrunning.load() == 0; }, safetyend));
        QTest::qWait(20);
        answerer.stop();
        limit.stop();
        services::listingfaulthook = nullptr;
        services::fileretry = {};
        services::diskfailurehandler = nullptr;
        if (fileselectslot.loaded() && fileselect().isVisible()) fileselect().closewindow();
        fileselectslot.unload();
        services::resetsettings();
        services::resetlangtext();
        services::config.langindex = savedlang;
    }
    // Closes what a test left open after 20 s; owned by the test, so it never reaches a later one.
    QTimer limit;
    void limitchooser() { limit.start(safetyend); }
    // The texts of the list's items, read in one pass (an item at a time would take a pass each).
    static std::vector<std::string> items() {
        std::vector<std::string> out;
        std::string body;
        if (!fatpopup().section("filesel", body)) return out;
        std::size_t p = 0;
        for (std::size_t e; (e = body.find(popupitemend, p)) != std::string::npos; p = e + 1)
            out.push_back(popupparse(std::string_view(body).substr(p, e - p)).text);
        EXPECT_EQ(int(out.size()), popupcount("filesel"));
        return out;
    }
    // Lists the folder in the chooser and waits for its read to end.
    static std::vector<std::string> listed(fileselectform& f, const std::string& folder, int mode,
                                           const std::string& extensions) {
        f.mode = mode;
        f.extensions = extensions;
        f.currentfolder = folder;
        f.listfolder();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.readingfolder(); }, safetyend)) << "the read did not end";
        return items();
    }
};

// The list an outside listing gives: the names Python's os.listdir finds, a folder where
// os.path.isdir (through links) says so, every name that is not hidden, holds no backslash and
// names something (a dangling link or a link loop names nothing), in byte order; the files by
// their extension.
std::vector<std::string> outsidelist(const std::string& folder, const std::string& extensions) {
    const char* script = R"(
import os, sys
folder, exts = sys.argv[1].encode(), sys.argv[2].lower().split('|') if sys.argv[2] else None
folders, files = [], []
for n in sorted(os.listdir(folder)):
    if n.startswith(b'.') or b'\\' in n: continue
    full = os.path.join(folder, n)
    if not os.path.exists(full): continue
    if os.path.isdir(full): folders.append(n); continue
    ext = n.rsplit(b'.', 1)[1] if b'.' in n else n
    if exts is None or ext.decode().lower() in exts: files.append(n)
out = [b'-text 340', b'text 389'] + folders + ([b'-text 339'] + files if files else [])
sys.stdout.buffer.write(b'\0'.join(out))
)";
    QProcess python;
    python.start("python3", {"-c", script, QString::fromStdString(folder), QString::fromStdString(extensions)});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << "python3 did not list the folder: " << python.readAllStandardError().toStdString();
        return {};
    }
    std::vector<std::string> out;
    for (const QByteArray& n : python.readAllStandardOutput().split('\0')) out.push_back(n.toStdString());
    return out;
}

// The list as the chooser made it before its read moved to a worker: the one listing cursor
// walked on this thread, each entry looked at again.
std::vector<std::string> cursorlist(const std::string& folder, const std::string& extensions) {
    std::vector<std::string> folders, files;
    for (std::string n = services::listfolders(folder + "/*", true); !n.empty(); n = services::listfolders("", true)) {
        struct stat st;
        if (stat((folder + "/" + n).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            folders.push_back(n);
        else if (acceptedextension(n, extensions))
            files.push_back(n);
    }
    std::vector<std::string> out{"-text 340", "text 389"};
    out.insert(out.end(), folders.begin(), folders.end());
    if (!files.empty()) {
        out.push_back("-text 339");
        out.insert(out.end(), files.begin(), files.end());
    }
    return out;
}

} // namespace

// A big folder of every kind of entry, with and without a filter of extensions.
TEST_F(chooserread, thelistholdswhatthefolderholds) {
    const fs::path big = t.path / "big";
    fs::create_directories(big);
    for (int i = 0; i < 3000; ++i) {
        const char* ext[] = {".png", ".PNG", ".txt", ".Jpeg", "", ".png.bak"};
        std::ofstream(big / ("board " + std::to_string(i) + ext[i % 6])) << "x";
    }
    for (const char* d : {"sub", "Sub 2", "-dash", ".hiddenfolder", "zz.png"}) fs::create_directories(big / d);
    for (const char* f : {".hidden.png", " lead.png", "trail .png", "a\\b.png", "-dash.png", "png", "ünï.png"})
        std::ofstream(big / f) << "x";
    fs::create_symlink(big / "nothing", big / "dangling.png");
    fs::create_symlink(big / "loop.png", big / "loop.png.2");
    fs::create_symlink(big / "loop.png.2", big / "loop.png");
    fs::create_symlink(big / "sub", big / "linked folder");
    fs::create_symlink(big / "png", big / "linked.png");
    fileselectform f;
    for (const char* extensions : {"JPG|JPEG|BMP|PNG|GIF", "", "txt|csv"}) {
        SCOPED_TRACE(std::string("extensions ") + extensions);
        const std::vector<std::string> shown = listed(f, big.string(), 0, extensions);
        EXPECT_EQ(f.currentfolder, big.string());
        ASSERT_GT(shown.size(), 500u);
        EXPECT_EQ(shown, outsidelist(big.string(), extensions));
        EXPECT_EQ(shown, cursorlist(big.string(), extensions));
    }
    // Twenty thousand names, in slices, whole and in order.
    for (int i = 3000; i < 20000; ++i) std::ofstream(big / ("board " + std::to_string(i) + ".png")) << "x";
    const std::vector<std::string> shown = listed(f, big.string(), 0, "png");
    EXPECT_EQ(shown, outsidelist(big.string(), "png"));
    EXPECT_EQ(messages, std::vector<std::string>{});
}

// A folder chosen while another is read: the list shows the one chosen last, also after the
// first read has come to its end; the first read stops early.
TEST_F(chooserread, afolderchosenduringareadwins) {
    const fs::path first = t.path / "first", second = t.path / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    for (int i = 0; i < 50; ++i) std::ofstream(first / ("one" + std::to_string(i) + ".txt")) << "x";
    std::ofstream(second / "two.txt") << "x";
    gate g;
    g.path = first.string() + "/";
    std::atomic<int> looks{0};
    services::listingfaulthook = [&g, &looks, firstfolder = first.string()](const std::string& path) {
        if (path == g.path) g.hold();
        if (path.rfind(firstfolder + "/one", 0) == 0) ++looks;
        return 0;
    };
    fileselectform f;
    f.mode = 0;
    f.extensions = "txt";
    f.currentfolder = first.string();
    f.listfolder();
    ASSERT_TRUE(QTest::qWaitFor([&] { return g.reached.load() == 1; }, safetyend));
    EXPECT_TRUE(f.readingfolder());
    const std::vector<std::string> expected{"-text 340", "text 389", "-text 339", "two.txt"};
    EXPECT_EQ(listed(f, second.string(), 0, "txt"), expected);
    g.open = true;
    ASSERT_TRUE(QTest::qWaitFor([] { return folderreadsrunning.load() == 0; }, safetyend));
    QTest::qWait(50);
    EXPECT_EQ(items(), expected);
    EXPECT_EQ(f.currentfolder, second.string());
    EXPECT_FALSE(f.readingfolder());
    EXPECT_EQ(looks.load(), 0) << "the first read went on after it was void";
}

// The chooser closed while its folder is read: the closing does not wait for the read (the read
// is still held when the closing is done), the chooser is freed, and the read's end finds
// nobody; the next showing lists its folder.
TEST_F(chooserread, closingduringareadneitherwaitsnorcrashes) {
    const fs::path slow = t.path / "slow";
    fs::create_directories(slow);
    std::ofstream(slow / "a.csv") << "x";
    std::ofstream(t.path / "b.csv") << "x";
    gate g;
    g.path = slow.string() + "/";
    services::listingfaulthook = [&g](const std::string& path) {
        if (path == g.path) g.hold();
        return 0;
    };
    services::putsetting("s.basefolder", slow.string());
    bool closed = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        fileselectform& f = fileselect();
        if (closed || !f.isVisible() || g.reached.load() == 0) return;
        EXPECT_TRUE(f.readingfolder());
        f.closewindow();
        closed = true;
        EXPECT_FALSE(f.readingfolder());
        EXPECT_EQ(folderreadsrunning.load(), 1) << "the closing waited for the read";
    });
    poll.start();
    limitchooser();
    EXPECT_EQ(choosefile(0, "csv", "s"), "");
    poll.stop();
    ASSERT_TRUE(closed);
    EXPECT_EQ(popupcount("filesel"), 0);
    fileselectslot.unload();
    g.open = true;
    ASSERT_TRUE(QTest::qWaitFor([] { return folderreadsrunning.load() == 0; }, safetyend));
    QTest::qWait(50);
    // Shown again: the folder it was left in, read whole.
    services::listingfaulthook = nullptr;
    std::vector<std::string> shown;
    QTimer again;
    again.setInterval(10);
    QObject::connect(&again, &QTimer::timeout, [&] {
        fileselectform& f = fileselect();
        if (!f.isVisible() || f.readingfolder() || !shown.empty()) return;
        shown = items();
        f.closewindow();
    });
    again.start();
    limitchooser();
    choosefile(0, "csv", "s");
    EXPECT_EQ(shown, (std::vector<std::string>{"-text 340", "text 389", "-text 339", "a.csv"}));
}

// A folder that may not be read shows as empty and says so; one removed during its read gives
// way to its parent, and says so; the bar shows the folder listed.
TEST_F(chooserread, afolderthatcannotbereadsaysso) {
    const fs::path locked = t.path / "locked", going = t.path / "going";
    fs::create_directories(locked);
    fs::create_directories(going / "deeper");
    std::ofstream(locked / "a.txt") << "x";
    std::ofstream(t.path / "top.txt") << "x";
    services::listingfaulthook = [&](const std::string& path) {
        if (path == locked.string() + "/") return EACCES;
        // The folder goes while its read starts: the read finds it gone.
        if (path == (going / "deeper").string() + "/") fs::remove_all(going);
        return 0;
    };
    fileselectform f;
    EXPECT_EQ(listed(f, locked.string(), 0, "txt"), (std::vector<std::string>{"-text 340", "text 389"}));
    EXPECT_EQ(f.currentfolder, locked.string());
    EXPECT_EQ(f.shownpath, locked.string() + "/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 1; }, safetyend));
    EXPECT_EQ(messages.back(), "text 221");

    listed(f, (going / "deeper").string(), 0, "txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 2; }, safetyend));
    EXPECT_EQ(messages.back(), "text 221");
    // The nearest folder left: the data folder, with what it holds and without the one gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.readingfolder(); }, safetyend));
    EXPECT_EQ(f.currentfolder, t.str());
    const std::vector<std::string> shown = items();
    EXPECT_EQ(shown, outsidelist(t.str(), "txt"));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "going"), 0);
    EXPECT_EQ(messages.size(), 2u);
}

// An entry whose look keeps failing with EIO through every try: the worker hands the failure to
// the window's thread, where the disk stop runs, as for every file the program reads.
TEST_F(chooserread, adiskthatkeepsfailingstopsonthewindowsthread) {
    const fs::path folder = t.path / "failing";
    fs::create_directories(folder);
    std::ofstream(folder / "a.txt") << "x";
    std::ofstream(folder / "b.txt") << "x";
    services::fileretry.fileretries = 3;
    services::fileretry.fileretrypause = 1;
    std::atomic<int> tries{0};
    services::listingfaulthook = [&](const std::string& path) {
        if (path != (folder / "b.txt").string()) return 0;
        ++tries;
        return EIO;
    };
    const std::thread::id windowthread = std::this_thread::get_id();
    bool stopped = false, onwindowthread = false;
    services::diskfailurehandler = [&] {
        stopped = true;
        onwindowthread = std::this_thread::get_id() == windowthread;
        throw diskstopped();
    };
    fileselectform f;
    f.mode = 0;
    f.extensions = "txt";
    f.currentfolder = folder.string();
    f.listfolder();
    // Waited for without the loop: the stop is taken below, where it can be caught.
    for (int i = 0; i < 3000 && folderreadsrunning.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(folderreadsrunning.load(), 0);
    EXPECT_THROW(QCoreApplication::sendPostedEvents(&f, QEvent::MetaCall), diskstopped);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(onwindowthread);
    EXPECT_EQ(tries.load(), 3);
    EXPECT_FALSE(f.readingfolder());
}

// A folder whose entries fail to be read partway through every try (a module loaded ahead of a
// run of this test program makes readdir fail after two entries): the read does not pass for the
// entries before the failure, and the disk stop runs on the window's thread.
TEST_F(chooserread, afolderwhoseentriesfailpartwaystops) {
    if (const char* folder = std::getenv("FAILREADDIR_FOLDER")) {
        // The run under the module: the stop is said on the output and ends the process.
        services::fileretry.fileretries = 3;
        services::fileretry.fileretrypause = 1;
        const std::thread::id windowthread = std::this_thread::get_id();
        services::diskfailurehandler = [windowthread] {
            std::printf("the disk stop, %s\n",
                        std::this_thread::get_id() == windowthread ? "on the window's thread" : "elsewhere");
            std::fflush(stdout);
        };
        fileselectform f;
        f.mode = 0;
        f.extensions = "";
        f.currentfolder = folder;
        f.listfolder();
        for (int i = 0; i < 3000 && folderreadsrunning.load() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QCoreApplication::sendPostedEvents(&f, QEvent::MetaCall);
        QTest::qWait(100);
        std::printf("no stop; the list holds %d items\n", popupcount("filesel"));
        return;
    }
    const fs::path folder = t.path / "failing";
    fs::create_directories(folder);
    for (int i = 0; i < 20; ++i) std::ofstream(folder / ("f" + std::to_string(i) + ".txt")) << "x";
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", FAILREADDIR_MODULE);
    env.insert("FAILREADDIR_FOLDER", QString::fromStdString(folder.string()));
    // Loaded ahead of the sanitizer's runtime, which then must not insist on coming first.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(env);
    run.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=chooserread.afolderwhoseentriesfailpartwaystops"});
    ASSERT_TRUE(run.waitForFinished(120000)) << "the run under the module did not end";
    const std::string out = run.readAllStandardOutput().toStdString();
    EXPECT_NE(out.find("the disk stop, on the window's thread"), std::string::npos)
        << out << run.readAllStandardError().toStdString();
    EXPECT_EQ(run.exitCode(), 1);
}

// The list opened while the folder is still read holds what needs no read; once the folder is
// read it shows again, whole, and a file is chosen from it.
TEST_F(chooserread, alistopenedduringareadshowsagainwhole) {
    const fs::path slow = t.path / "slow";
    fs::create_directories(slow);
    std::ofstream(slow / "a.csv") << "x";
    std::ofstream(slow / "b.csv") << "x";
    gate g;
    g.path = slow.string() + "/";
    services::listingfaulthook = [&g](const std::string& path) {
        if (path == g.path) g.hold();
        return 0;
    };
    services::putsetting("s.basefolder", slow.string());
    auto rowsshown = [] {
        std::vector<std::string> out;
        if (fatpopup().isVisible())
            for (const auto& r : fatpopup().rows) out.push_back(r.text);
        return out;
    };
    std::vector<std::string> first, second;
    bool acted = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        fileselectform& f = fileselect();
        if (acted || !f.isVisible() || g.reached.load() == 0) return;
        acted = true;
        // The bar tapped during the read; the list answered once it shows the folder's files.
        auto* answer = new QTimer;
        QObject::connect(answer, &QTimer::timeout, [&, answer] {
            const std::vector<std::string> rows = rowsshown();
            if (rows.empty()) return;
            if (first.empty()) {
                first = rows;
                g.open = true;
            } else if (std::find(rows.begin(), rows.end(), "b.csv") != rows.end()) {
                second = rows;
                answer->stop();
                answer->deleteLater();
                fatpopup().quit("1b.csv");
            }
        });
        answer->start(10);
        f.urhereclick();
        EXPECT_TRUE(f.accepted);
        f.butclick();
    });
    poll.start();
    limitchooser();
    EXPECT_EQ(choosefile(0, "csv", "s"), slow.string() + "/b.csv");
    EXPECT_EQ(first, (std::vector<std::string>{"-text 340", "text 389"}));
    EXPECT_EQ(second, (std::vector<std::string>{"-text 340", "text 389", "-text 339", "a.csv", "b.csv"}));
}
