#include "mainwindow/links.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>

#include "controls/popuplists.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/settings.h"
#include "services/textutil.h"

namespace mainwindow {

namespace {
bool seppending = false;
bool lastsep = false;
bool haslinks = false;

// The outside mathematics-education site offered in Dutch.
const char* const educationsitename = "Wiskunde online";
const char* const educationsiteaddress = "https://wiskunde.vimrano.example.org";

std::string twodigits(int n) {
    const std::string s = std::to_string(100 + n);
    return s.substr(s.size() - 2);
}
} // namespace

void addlink(const std::string& name, const std::string& target) {
    if (name == resetlinks) {
        controls::popupadd("lnk", ""); // an empty text removes the list
        seppending = lastsep = haslinks = false;
        if (!services::config.nomathtools && services::config.langindex == 0) {
            controls::popupadd("lnk", std::string(educationsitename) + ": " + services::langtext(88),
                               services::value(std::string(educationsiteaddress)));
            haslinks = seppending = true;
        }
        return;
    }
    if (name == "-") {
        seppending = true;
        return;
    }
    if (seppending) {
        seppending = false;
        if (!lastsep && haslinks) {
            controls::popupadd("lnk", "-");
            lastsep = true;
        }
    }
    if (name.empty()) {
        if (!lastsep && haslinks) controls::popupadd("lnk", "-");
        controls::popupadd("lnk", services::langtext(89), services::value(std::string("@")));
        lastsep = false;
        haslinks = seppending = true;
        return;
    }
    controls::popupadd("lnk", name, services::value(target));
    lastsep = false;
    haslinks = true;
}

void loadlinks(bool booksshown) {
    addlink(resetlinks, "");
    for (int i = 0; i <= 99; ++i) {
        const std::string title = services::getsetting("linkname" + twodigits(i));
        if (title.empty()) break;
        addlink(title, services::getsetting("link" + twodigits(i)));
    }
    if (booksshown) addlink("", "");
}

bool runprogram(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    if (launcher) return launcher(argv);
    QStringList args;
    for (std::size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
    if (argv[0] == "xdg-open") {
        // The opener reports whether it found a program for the address. One that takes long
        // is left to finish on its own and counts as opened.
        auto* p = new QProcess;
        p->start("xdg-open", args);
        if (!p->waitForStarted(5000)) {
            delete p;
            return false;
        }
        if (!p->waitForFinished(15000)) {
            QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
            return true;
        }
        const bool ok = p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
        delete p;
        return ok;
    }
    return QProcess::startDetached(QString::fromStdString(argv[0]), args);
}

namespace {
// A program named by its full path: an existing, executable regular file.
bool isprogram(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool openone(const std::string& address) {
    if (isprogram(address)) return runprogram({address});
    // Only a URL or an existing file goes to the opener; an option-like text never does.
    if (address.empty() || address[0] == '-') return false;
    const bool hasscheme = address.find("://") != std::string::npos;
    struct stat st {};
    if (!hasscheme && ::stat(address.c_str(), &st) != 0) return false;
    return runprogram({"xdg-open", address});
}
} // namespace

bool openaddress(const std::string& text) {
    const std::string address = services::trimblanks(text);
    std::string alternative;
    if (address.compare(0, 7, "http://") != 0) alternative = "http://" + address;
    bool ok = openone(address);
    if (!ok && !alternative.empty()) ok = openone(alternative);
    return ok;
}

} // namespace mainwindow
