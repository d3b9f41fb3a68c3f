#include "mainwindow/links.h"

#include <cctype>
#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "controls/popuplists.h"
#include "platform/system.h"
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

std::string linkstwodigits(int n) {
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
        const std::string title = services::getsetting("linkname" + linkstwodigits(i));
        if (title.empty()) break;
        addlink(title, services::getsetting("link" + linkstwodigits(i)));
    }
    if (booksshown) addlink("", "");
}

bool runprogram(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    return platform::os.startprogram(argv);
}

bool runopener(const std::string& address, const std::function<void()>& opened) {
    return platform::os.startwatched({"xdg-open", address}, openerpatience, opened);
}

namespace {
// A program named by its full path: an existing, executable regular file.
bool isprogram(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The words of a program link: the program, then its arguments, split on blanks.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t p = 0;
    while (p < text.size()) {
        const std::size_t q = text.find_first_of(" \t", p);
        const std::size_t e = q == std::string::npos ? text.size() : q;
        if (e > p) out.push_back(text.substr(p, e - p));
        p = e + 1;
    }
    return out;
}

// An address that names its own scheme: "https://...", "mailto:...", "tel:...". A host
// with a port ("localhost:8080") or a host name with dots before a colon is no scheme.
bool hasscheme(const std::string& address) {
    if (address.find("://") != std::string::npos) {
        const std::size_t colon = address.find(':');
        return colon > 0 && std::isalpha(static_cast<unsigned char>(address[0]));
    }
    const std::size_t colon = address.find(':');
    if (colon == std::string::npos || colon < 2 || colon + 1 >= address.size()) return false;
    if (!std::isalpha(static_cast<unsigned char>(address[0]))) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        if (!std::isalnum(c) && c != '+' && c != '-') return false;
    }
    return !std::isdigit(static_cast<unsigned char>(address[colon + 1]));
}
} // namespace

bool openaddress(const std::string& text, const std::function<void()>& opened) {
    const std::string address = services::trimblanks(text);
    // What goes to the opener starts with "/", a scheme's letter or "http://": an option-like
    // text never reaches it as one.
    if (address.empty()) return false;
    struct stat st {};
    if (address[0] == '/' && ::stat(address.c_str(), &st) == 0 && !isprogram(address))
        return runopener(address, opened); // a document: the desktop's program for it
    const std::vector<std::string> argv = words(address);
    if (address[0] == '/') {
        // A program link, started with its arguments; a path that names no program opens nothing.
        if (argv.empty() || !isprogram(argv[0])) return false;
        const bool started = runprogram(argv);
        if (started && opened) opened();
        return started;
    }
    if (hasscheme(address)) return runopener(address, opened);
    // A bare host name is a web address.
    return runopener("http://" + address, opened);
}

} // namespace mainwindow
