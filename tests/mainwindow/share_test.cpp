// The share button: the board goes to a boards server on this machine, and the message that
// follows shows the address with a QR code that a reader decodes.
#include <QProcess>

#include "boardfiles/boardsserver.h"
#include "boardfiles/qrencode.h"
#include "boardfiles/serverexchange.h"
#include "boardwindow.h"
#include "controls/message.h"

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

TEST_F(sharing, thesharedboardsaddressscans) {
    build(600, 400);
    boardsserver srv;
    for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
    services::config.serverhost = "127.0.0.1";
    services::config.serverapp = "vimrano.asp";
    boardfiles::server = {};
    boardfiles::server.serverport = srv.port();
    controls::host.qrencodehook = [](const std::string& text, int level) { return boardfiles::qrencode(text, level); };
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
    ASSERT_EQ(srv.requests.size(), 1u);
    EXPECT_EQ(read, "http://127.0.0.1/?x7Qk");
    controls::host.qrencodehook = nullptr;
    boardfiles::server = {};
}
