// The share button: the board goes to a boards server on this machine, and the message that
// follows shows the address with a QR code that a reader decodes.
#include <filesystem>
#include <fstream>

#include <QDateTime>
#include <QProcess>

#include "boardfiles/boardsserver.h"
#include "boardfiles/qrencode.h"
#include "boardfiles/serverexchange.h"
#include "boardwindow.h"
#include "controls/message.h"
#include "mainwindow/startphases.h"
#include "mainwindow/sharemessage.h"
#include "mainwindow/startup.h"
#include "services/globals.h"

namespace {

using sharing = boardwindow::fixture;

std::string zbarread(const std::string& file) {
    QProcess p;
    p.start("zbarimg", {"--raw", "-q", QString::fromStdString(file)});
    if (!p.waitForFinished(30000)) return "";
    std::string out = p.readAllStandardOutput().toStdString();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

} // namespace

// The server's port comes from the test's hook (the address then names none, as for port 80) or
// from the "site" itself, which the pupils' address then carries.
TEST_F(sharing, thesharedboardsaddressscans) {
    build(600, 400);
    boardsserver srv;
    for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
    const std::string port = std::to_string(srv.port());
    struct {
        std::string site;
        int hookport;
        std::string address;
    } cases[] = {
        {"127.0.0.1", srv.port(), "http://127.0.0.1/?x7Qk"},
        {"127.0.0.1:" + port, 9, "http://127.0.0.1:" + port + "/?x7Qk"},
    };
    controls::host.qrencodehook = [](const std::string& text, int level) { return boardfiles::qrencode(text, level); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        services::config.serverhost = c.site;
        services::config.serverapp = "vimrano.asp";
        boardfiles::server = {};
        boardfiles::server.serverport = c.hookport;
        srv.requests.clear();
        std::string text, read;
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            controls::msgform* f = boardwindow::showntoplevel<controls::msgform>();
            if (seen || !f) return;
            seen = true;
            text = f->windowTitle().toStdString();
            const char* dir = std::getenv("VIMRANO_SCREENS");
            const std::string file = std::string(dir ? dir : folder.str().c_str()) + "/share-message.png";
            QDir().mkpath(QFileInfo(QString::fromStdString(file)).path());
            f->grab().save(QString::fromStdString(file));
            read = zbarread(file);
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
            QCoreApplication::sendEvent(f, &esc);
            if (f->isVisible()) f->hide();
        });
        poll.start();
        QTimer::singleShot(20000, [] {
            if (controls::msgform* f = boardwindow::showntoplevel<controls::msgform>()) f->hide();
        });
        form->controller->toolbutclick(12);
        EXPECT_TRUE(seen);
        EXPECT_EQ(srv.requests.size(), 1u);
        EXPECT_EQ(read, c.address);
    }
    controls::host.qrencodehook = nullptr;
    boardfiles::server = {};
}

// The boards server a start settles on: the user's own choice stays; otherwise the school-wide
// file's server, also over a default that an earlier start stored, which is cleared so that the
// next change of the file is followed as well.
TEST_F(sharing, thestartfollowstheschoolsserverunlesstheuserchoseone) {
    build(600, 400);
    const std::string programfolder = services::folders.programfolder;
    const std::filesystem::path program = std::filesystem::path(folder.str()) / "program";
    std::filesystem::create_directories(program);
    services::folders.programfolder = program.string();
    struct {
        const char* name;
        const char* file; // the "boards" file beside the program, nullptr for none
        const char* site; // stored before the start
        const char* app;
        const char* host; // in use after it
        const char* script;
        const char* storedsite; // stored after it
        const char* storedapp;
    } cases[] = {
        {"a first start, no file", nullptr, "", "", "vimrano-boards", "vimrano.asp", "", ""},
        {"a first start, the school's file", "site = boards.school.example:8080\naspapp = up/share.asp\n", "", "",
         "boards.school.example:8080", "up/share.asp", "", ""},
        {"an earlier start stored the former default", "site = boards.school.example\n",
         "boards.vimrano.example.org", "vimrano.asp", "boards.school.example", "vimrano.asp", "", ""},
        {"the stored default is cleared also without a file", nullptr, "boards.vimrano.example.org", "vimrano.asp",
         "vimrano-boards", "vimrano.asp", "", ""},
        {"the user's own server stays", "site = boards.school.example\naspapp = up.asp\n", "mine.example:81",
         "mine.asp", "mine.example:81", "mine.asp", "mine.example:81", "mine.asp"},
        {"a stored copy of the school's server is no choice", "site = boards.school.example\n",
         "boards.school.example", "", "boards.school.example", "vimrano.asp", "", ""},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(program / "boards");
        if (c.file) std::ofstream(program / "boards") << c.file;
        services::putsetting("site", c.site);
        services::putsetting("aspapp", c.app);
        form->start->schoolserverdefaults();
        EXPECT_EQ(services::config.serverhost, c.host) << c.name;
        EXPECT_EQ(services::config.serverapp, c.script) << c.name;
        EXPECT_EQ(services::getsetting("site"), c.storedsite) << c.name;
        EXPECT_EQ(services::getsetting("aspapp"), c.storedapp) << c.name;
    }
    services::folders.programfolder = programfolder;
    mainwindow::schoolserver = {};
}

// A school's file that names no server (empty, garbage) is named on stderr and kept for the setup
// window; sharing then uses the built-in server. A file that names one is not.
TEST_F(sharing, aboardsfilethatnamesnoserverisnamed) {
    build(600, 400);
    const std::string programfolder = services::folders.programfolder;
    const std::filesystem::path program = std::filesystem::path(folder.str()) / "program";
    std::filesystem::create_directories(program);
    services::folders.programfolder = program.string();
    const std::string path = (program / "boards").string();
    struct {
        const char* name;
        const char* file;
        bool named;
    } cases[] = {
        {"empty", "", true},
        {"garbage", "\x89PNG\r\n\x1a\n\x00\x01 no settings here", true},
        {"no site line", "aspapp = up.asp\n", true},
        {"names a server", "site = boards.school.example\n", false},
        {"names the built-in server", "site = vimrano-boards\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(program / "boards");
        std::ofstream(program / "boards") << c.file;
        services::putsetting("site", "");
        mainwindow::schoolserver = {};
        testing::internal::CaptureStderr();
        form->start->schoolserverdefaults();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(mainwindow::schoolserver.problem, c.named ? path : "");
        EXPECT_EQ(errors.find(path) != std::string::npos, c.named) << errors;
        EXPECT_EQ(services::config.serverhost, c.named ? "vimrano-boards" : mainwindow::readboardsfile(c.file).site);
    }
    std::filesystem::remove(program / "boards");
    services::folders.programfolder = programfolder;
    mainwindow::schoolserver = {};
}

// Every form of a server's address shows in the messages as it is written (the message window's
// own marks inside it shown as themselves), and the pupils' address in the QR code is the same.
TEST(sharemessage, theserverisshownaswritten) {
    services::config.langindex = 1;
    const std::vector<std::string> sites = {"boards.school.example", "http://a.example/b::c", "boards.school.example:8080", "192.0.2.7",
                                            "192.0.2.7:18301", "[::1]", "[::1]:18301", "[2001:db8::a:1]:80"};
    for (const std::string& site : sites) {
        SCOPED_TRACE(site);
        // What the message window shows, line by line, with its marks read.
        auto shown = [](const std::string& text) {
            std::string all;
            for (const std::string& line : controls::messagelines(text)) all += controls::removetags(line) + "\n";
            return all;
        };
        const auto ok = mainwindow::sharemessagefor({"ab12cd34", 0, boardfiles::sharefailure::none}, site, "");
        EXPECT_NE(shown(ok.text).find("\n" + site + "/?ab12cd34\n"), std::string::npos) << shown(ok.text);
        EXPECT_EQ(ok.qr, "http://" + site + "/?ab12cd34");
        for (auto f : {boardfiles::sharefailure::nosuchhost, boardfiles::sharefailure::noconnection,
                       boardfiles::sharefailure::toobig, boardfiles::sharefailure::storefull,
                       boardfiles::sharefailure::notboardsserver, boardfiles::sharefailure::badsite}) {
            const auto m = mainwindow::sharemessagefor({"", 0, f}, site, "");
            EXPECT_NE(shown(m.text).find(site), std::string::npos) << shown(m.text);
            EXPECT_EQ(m.qr, "");
        }
    }
    // An address from the school's file names the file; a stopped share says nothing.
    const auto bad = mainwindow::sharemessagefor({"", 0, boardfiles::sharefailure::badsite}, "http://host", "/etc/vimrano/boards");
    std::string lines;
    for (const std::string& line : controls::messagelines(bad.text)) lines += controls::removetags(line) + "\n";
    EXPECT_NE(lines.find("http://host"), std::string::npos) << lines;
    EXPECT_NE(lines.find("/etc/vimrano/boards"), std::string::npos) << lines;
    EXPECT_EQ(mainwindow::sharemessagefor({"", 0, boardfiles::sharefailure::stopped}, "h", "").text, "");
    // The removal day in the language's own date form.
    const long long day = QDateTime(QDate(2027, 3, 19), QTime(12, 0)).toSecsSinceEpoch();
    EXPECT_EQ(mainwindow::removaldate(day, 2), "Freitag, 19. März 2027");
    const auto until = mainwindow::sharemessagefor({"ab12cd34", day, boardfiles::sharefailure::none}, "h", "");
    EXPECT_NE(until.text.find("19 March 2027"), std::string::npos) << until.text;
}
