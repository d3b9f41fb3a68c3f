#include "controls/filechooser.h"
#include "controls/windowport.h"

#include <QCursor>
#include <QKeyEvent>
#include <QShowEvent>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "controls/buttons.h"
#include "controls/iconstore.h"
#include "controls/message.h"
#include "controls/popuplists.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/settings.h"
#include "services/textutil.h"
#include "services/windowhelpers.h"

namespace controls {

namespace {

constexpr int barback = 114 * 65536 + 48 * 256 + 57;       // RGB(57, 48, 114)
constexpr int bartext = 204 * 65536 + 186 * 256 + 180;     // RGB(180, 186, 204)
constexpr int pressedback = 255 * 65536 + 196 * 256 + 196; // RGB(196, 196, 255)
constexpr int pressedtext = 64 * 65536;                    // RGB(0, 0, 64)

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string parentof(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : folder.substr(0, slash);
}

// The mount points of the system, octal escapes ("\040" for a blank) decoded.
std::vector<std::string> mountpoints() {
    std::vector<std::string> points;
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, point;
        if (!(fields >> device >> point)) continue;
        std::string decoded;
        for (std::size_t i = 0; i < point.size(); ++i) {
            if (point[i] == '\\' && i + 3 < point.size()) {
                const std::string octal = point.substr(i + 1, 3);
                if (octal.find_first_not_of("01234567") == std::string::npos) {
                    decoded += char(std::strtol(octal.c_str(), nullptr, 8));
                    i += 3;
                    continue;
                }
            }
            decoded += point[i];
        }
        points.push_back(decoded);
    }
    return points;
}

bool startswith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

} // namespace

bool acceptedextension(const std::string& name, const std::string& extensions) {
    if (extensions.empty()) return true;
    const std::size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
    return ("|" + services::lowercase(extensions) + "|").find("|" + services::lowercase(ext) + "|") !=
           std::string::npos;
}

std::string chosenname(const std::string& text) {
    std::string name;
    for (char c : text) {
        if (c == '\\') c = '/';
        if (c == '/' && !name.empty() && name.back() == '/') continue;
        name += c;
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

bool acceptedname(const std::string& folder, const std::string& typed, const std::string& extensions) {
    const std::string name = chosenname(typed);
    if (name.empty() || name.front() == '/' || name.back() == '/' || folder.empty()) return false;
    for (unsigned char c : name)
        if (c < 32 || c == 127) return false;
    // Sub-folders may be named, but the name never leaves the folder.
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    struct stat st;
    if (stat(join(folder, name).c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
    if (errno != ENOENT && errno != ENOTDIR) return false;
    return acceptedextension(name.substr(name.rfind('/') + 1), extensions);
}

std::vector<std::string> topfolders() {
    std::vector<std::string> out{"/"};
    auto add = [&out](const std::string& folder) {
        if (folder.empty() || folder.front() != '/' || !services::folderexists(folder)) return;
        for (const std::string& f : out)
            if (f == folder) return;
        out.push_back(folder);
    };
    if (const char* home = std::getenv("HOME")) {
        std::string h = home;
        while (h.size() > 1 && h.back() == '/') h.pop_back();
        add(h);
    }
    const std::vector<std::string> points = mountpoints();
    for (const std::string& p : points)
        if (startswith(p, "/media/") || startswith(p, "/run/media/")) add(p);
    // The mount that holds the data folder (a stick, a share), when it is not the root.
    std::string best;
    const std::string data = services::normpath(services::folders.datafolder);
    for (const std::string& p : points)
        if (p != "/" && (data == p || startswith(data, p + "/")) && p.size() > best.size()) best = p;
    add(best);
    return out;
}

fileselectform::fileselectform() {
    name = "fileselectform";
    toolframe = new QWidget(this);
    toolframe->setObjectName("toolframe");
    toolframe->setGeometry(0, 0, 549, 121);
    urhere = new platform::PictureBox(toolframe, 533, 61);
    urhere->move(8, 8);
    urhere->name = "urhere";
    justalabel = new platform::Label(toolframe);
    justalabel->setGeometry(12, 72, 349, 17);
    QFont small("Arial");
    small.setPointSizeF(8.25);
    justalabel->setFont(small);
    filename = new QLineEdit(toolframe);
    filename->setGeometry(128, 92, 229, 20);
    QFont box("Arial");
    box.setPointSizeF(9.75);
    filename->setFont(box);
    filename->setObjectName("filename");
    kb = new platform::PictureBox(toolframe, 36, 36);
    kb->move(364, 76);
    kb->tag = "22";
    kb->name = "kb";
    but = new platform::PictureBox(toolframe, 137, 36);
    but->move(404, 76);
    but->tag = "920";
    but->name = "but";

    load = [this] {
        loadtoolwindow(this, 549 * services::measures.twipsx, 121 * services::measures.twipsy, [this] {
            colorform(this);
            colorform(toolframe);
        });
        toolframe->move(0, captionheight);
        setbuttonicon(kb, false, 0);
        roundcorners(kb, true);
        urhere->surface.backcolor = barback;
        urhere->surface.forecolor = bartext;
        roundcorners(urhere, true);
    };
    closewindow = [this] {
        selected.clear();
        closechooser();
    };
    urhere->mousedown = [this](int, int, double, double) {
        urhere->surface.forecolor = pressedtext;
        urhere->surface.backcolor = pressedback;
        showpath("");
        services::safefocus(filename);
    };
    urhere->mouseup = [this](int, int, double, double) {
        urhere->surface.forecolor = pressedback;
        urhere->surface.backcolor = pressedtext;
        showpath("");
    };
    urhere->click = [this] { urhereclick(); };
    but->mousedown = [this](int, int, double, double) { buttondown(but); };
    but->mouseup = [this](int, int, double, double) {
        buttonup(but);
        services::safefocus(filename);
    };
    but->click = [this] { butclick(); };
    kb->mousedown = [this](int, int, double, double) { setbuttonicon(kb, true, 0); };
    kb->mouseup = [this](int, int, double, double) {
        setbuttonicon(kb, false, 0);
        services::safefocus(filename);
    };
    kb->click = [this] { kbclick(); };
    QObject::connect(filename, &QLineEdit::textChanged, this, [this] { filenamechange(); });
}

void fileselectform::showEvent(QShowEvent* event) {
    toolwindow::showEvent(event);
    activation();
}

void fileselectform::activation() {
    if (activated || !isVisible()) return;
    activated = true;
    // A remembered folder counts when it is a whole path that still exists.
    currentfolder = services::getsetting(id + ".basefolder");
    if (currentfolder.empty() || currentfolder.front() != '/' || !services::folderexists(currentfolder))
        currentfolder = services::folders.datafolder;
    const int text = mode == 0 ? 99 : mode == 1 ? 100 : 98;
    std::string tag = but->tag.substr(0, 3) + services::langtext(text);
    paintbutton(but, &tag, std::nullopt, false, false, true);
    accepted = false;
    filename->setVisible(mode == 1);
    kb->setVisible(mode == 1);
    settooltip(filename, services::langtext(341));
    settooltip(kb, services::langtext(196));
    settooltip(urhere, services::langtext(344));
    keyboardfirst = true;
    justalabel->setText(QString::fromStdString(services::langtext(343)));
    std::string title = services::titletext();
    if (!services::config.schoolname.empty()) title += " - " + services::config.schoolname;
    title += " - " + services::langtext(342);
    caption = title;
    setWindowTitle(QString::fromStdString(title));
    dresswindow(this, false, true);
    startfade();
    listfolder();
}

void fileselectform::listfolder() {
    currentfolder = services::normpath(currentfolder);
    while (currentfolder.size() > 1 && currentfolder.back() == '/') currentfolder.pop_back();
    // The nearest folder that still exists.
    while (!currentfolder.empty() && !services::folderexists(currentfolder)) {
        if (currentfolder == "/" || currentfolder.find('/') == std::string::npos)
            currentfolder.clear();
        else
            currentfolder = parentof(currentfolder);
    }
    std::vector<std::string> folders, files;
    filename->blockSignals(true);
    filename->clear();
    filename->blockSignals(false);
    accepted = false;
    enablebutton(but, false);
    if (currentfolder.empty() || currentfolder == "/") {
        for (const std::string& f : topfolders())
            if (f != currentfolder) folders.push_back(f);
    }
    if (!currentfolder.empty()) {
        int counter = 0;
        for (std::string n = services::listfolders(join(currentfolder, "*"), true); !n.empty();
             n = services::listfolders("", true), ++counter) {
            if (counter == 50) showbusy(true);
            // A step at every entry: in a slow home folder each look takes a good part of a second.
            services::keepresponsive();
            const std::string full = join(currentfolder, n);
            struct stat st;
            if (stat(full.c_str(), &st) != 0) continue; // vanished meanwhile
            if (S_ISDIR(st.st_mode)) {
                folders.push_back(n);
            } else if ((mode == 0 || access(full.c_str(), W_OK) == 0) && acceptedextension(n, extensions)) {
                // Files the user may not change are offered for loading only.
                files.push_back(n);
            }
        }
    }
    const bool hasparent = !currentfolder.empty() && currentfolder != "/";
    popupadd("filesel", "");
    if (!folders.empty() || hasparent) popupadd("filesel", "-" + services::langtext(340));
    if (hasparent) popupadd("filesel", services::langtext(389), services::value("*"));
    std::vector<std::pair<std::string, services::value>> names;
    names.reserve(folders.size());
    for (const std::string& f : folders) names.emplace_back(f, services::value("0" + f));
    popupaddnames("filesel", names);
    if (!files.empty()) popupadd("filesel", "-" + services::langtext(339));
    names.clear();
    names.reserve(files.size());
    for (const std::string& f : files) names.emplace_back(f, services::value("1" + f));
    popupaddnames("filesel", names);
    if (!currentfolder.empty()) {
        showpath(currentfolder == "/" ? "/" : currentfolder + "/");
    } else {
        showpath("???");
        showmessage(services::langtext(221), 0, "");
    }
}

void fileselectform::showpath(const std::string& given) {
    const std::string text = given.empty() ? shownpath : given;
    platform::Surface& s = urhere->surface;
    s.fontname = "Arial";
    const int maxwidth = urhere->width() - 7, maxheight = urhere->height() - 7;
    std::vector<std::string> lines;
    // Wraps after a blank, "/" or "\" where it can, shrinking the font until the lines fit.
    for (double size = 15; size >= 1; size -= 1) {
        s.fontsize = size;
        lines.assign(1, "");
        bool fits = true;
        std::size_t lastbreak = std::string::npos; // in the current line
        const QString all = QString::fromStdString(text);
        for (const QChar ch : all) {
            const std::string c = QString(ch).toStdString();
            std::string& line = lines.back();
            if (!line.empty() && s.textwidth(line + c) > maxwidth) {
                std::string rest;
                if (lastbreak != std::string::npos) {
                    const bool blank = line[lastbreak] == ' ';
                    rest = line.substr(lastbreak + 1);
                    line = line.substr(0, blank ? lastbreak : lastbreak + 1);
                } else {
                    rest.clear();
                }
                lines.push_back(rest);
                lastbreak = std::string::npos;
                if (int(lines.size()) * s.textheight("Ag") > maxheight) {
                    fits = false;
                    break;
                }
            }
            std::string& current = lines.back();
            if (c == " " || c == "/" || c == "\\") lastbreak = current.size();
            current += c;
        }
        if (fits) break;
    }
    s.cls();
    const int lineheight = s.textheight("Ag");
    const int top = (urhere->height() - lineheight * int(lines.size())) / 2;
    for (std::size_t i = 0; i < lines.size(); ++i)
        s.printat((urhere->width() - s.textwidth(lines[i])) / 2, top + int(i) * lineheight, lines[i]);
    urhere->refresh();
    shownpath = text;
}

void fileselectform::urhereclick() {
    const QPoint at = QCursor::pos();
    for (;;) {
        QCursor::setPos(at);
        const std::string answer = showpopup("filesel");
        if (answer == "-1") break;
        if (answer == "*") {
            currentfolder = parentof(currentfolder);
            listfolder();
            continue;
        }
        if (answer.size() > 1 && answer[0] == '1') {
            filename->setText(QString::fromStdString(answer.substr(1)));
            break;
        }
        if (answer.size() > 1 && answer[0] == '0') {
            const std::string n = answer.substr(1);
            const std::string full = n.front() == '/' ? n : join(currentfolder, n);
            if (services::folderexists(full)) {
                currentfolder = full;
                listfolder();
                continue;
            }
            showmessage(services::langtext(221), 0, "");
            break;
        }
    }
    services::safefocus(filename);
}

void fileselectform::filenamechange() {
    const std::string typed = chosenname(filename->text().toStdString());
    showpath(join(currentfolder, typed));
    accepted = acceptedname(currentfolder, typed, extensions);
    enablebutton(but, accepted);
}

void fileselectform::butclick() {
    if (!accepted) return;
    // The very name shown and checked: the caller uses it as it is.
    selected = join(currentfolder, chosenname(filename->text().toStdString()));
    closechooser();
}

void fileselectform::kbclick() {
    if (!services::kbalive() || keyboardfirst) {
        keyboardfirst = false;
        services::kbshow(std::string("Arial"), 0, 0, true);
    } else {
        services::kbsend(2);
    }
}

void fileselectform::closechooser() {
    services::putsetting(id + ".basefolder", currentfolder);
    setalpha(0);
    transtimer->setenabled(false);
    hide();
    activated = false;
    services::kbsend(0);
    popupadd("filesel", "");
}

void fileselectform::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        butclick();
        return;
    }
    if (key == Qt::Key_Escape || (key == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier))) {
        selected.clear();
        closechooser();
        return;
    }
    toolwindow::keyPressEvent(event);
}

std::string choosefile(int mode, const std::string& extensions, const std::string& id) {
    if (host.choosefilehook) return host.choosefilehook(mode, extensions, id);
    fileselectform& f = fileselect();
    f.extensions = extensions;
    f.mode = mode;
    f.id = id;
    f.selected.clear();
    services::showmodal(&f);
    return f.selected;
}

} // namespace controls
