#include "controls/filechooser.h"
#include "controls/windowport.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "controls/buttons.h"
#include "controls/iconstore.h"
#include "controls/message.h"
#include "controls/popuplists.h"
#include "controls/popupwindow.h"
#include "services/fatal.h"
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

chosenfolder readchosenfolder(const std::string& folder, int mode, const std::string& extensions,
                              const std::function<bool()>& stop) {
    chosenfolder out;
    services::folderlisting listed = services::listapart(join(folder, "*"), stop);
    out.error = listed.error;
    for (const services::folderentry& e : listed.entries) {
        if (e.folder) {
            out.folders.push_back(e.name);
        } else if ((mode == 0 || access(join(folder, e.name).c_str(), W_OK) == 0) &&
                   acceptedextension(e.name, extensions)) {
            // Files the user may not change are offered for loading only.
            out.files.push_back(e.name);
        }
    }
    return out;
}

namespace {

// Guards every hand-over of a read to the window's thread: the chooser that receives it and the
// application that runs its loop are there for the whole hand-over, or it is dropped.
std::mutex postlock;
QCoreApplication* postapplication = nullptr;
void forgetapplication() {
    const std::lock_guard hold(postlock);
    postapplication = nullptr;
}

// The longest the window's thread fills the list at a time before it lets the loop run.
constexpr int fillslicems = 20;

} // namespace

struct fileselectform::postbox {
    fileselectform* chooser = nullptr;
};

fileselectform::fileselectform() : post(std::make_shared<postbox>()) {
    post->chooser = this;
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

fileselectform::~fileselectform() {
    // A read still running finds nobody to hand its names to, and stops at its next entry.
    if (stopread) *stopread = true;
    const std::lock_guard hold(postlock);
    post->chooser = nullptr;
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
    filename->blockSignals(true);
    filename->clear();
    filename->blockSignals(false);
    accepted = false;
    enablebutton(but, false);
    // The read of the folder shown before, if still under way, counts for nothing now.
    endread();
    ++generation;
    pending.clear();
    pendingnext = 0;
    // Until the folder is read the list holds what needs no read.
    std::vector<std::string> folders;
    if (currentfolder.empty() || currentfolder == "/") {
        for (const std::string& f : topfolders())
            if (f != currentfolder) folders.push_back(f);
    }
    const bool hasparent = !currentfolder.empty() && currentfolder != "/";
    popupadd("filesel", "");
    if (!folders.empty() || hasparent) popupadd("filesel", "-" + services::langtext(340));
    if (hasparent) popupadd("filesel", services::langtext(389), services::value("*"));
    std::vector<std::pair<std::string, services::value>> names;
    names.reserve(folders.size());
    for (const std::string& f : folders) names.emplace_back(f, services::value("0" + f));
    popupaddnames("filesel", names);
    if (!currentfolder.empty()) {
        showpath(currentfolder == "/" ? "/" : currentfolder + "/");
        startread();
    } else {
        showpath("???");
        showmessage(services::langtext(221), 0, "");
    }
}

void fileselectform::startread() {
    reading = true;
    setCursor(Qt::BusyCursor);
    const unsigned number = generation;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stopread = stop;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        folderread(number, readchosenfolder(currentfolder, mode, extensions));
        return;
    }
    {
        const std::lock_guard hold(postlock);
        if (postapplication != application) {
            postapplication = application;
            qAddPostRoutine(forgetapplication); // called as this application ends
        }
    }
    ++folderreadsrunning;
    // The worker has its own copies of all it reads; it reaches the chooser only through the
    // post box, on the window's thread.
    std::thread([box = post, stop, number, folder = currentfolder, m = mode, exts = extensions] {
        auto result = std::make_shared<chosenfolder>(readchosenfolder(folder, m, exts, [&stop] { return stop->load(); }));
        if (!stop->load()) {
            const std::lock_guard hold(postlock);
            if (box->chooser && postapplication) {
                fileselectform* chooser = box->chooser;
                QMetaObject::invokeMethod(
                    chooser, [chooser, number, result] { chooser->folderread(number, std::move(*result)); },
                    Qt::QueuedConnection);
            }
        }
        --folderreadsrunning;
    }).detach();
}

void fileselectform::endread() {
    if (stopread) *stopread = true;
    stopread.reset();
    reading = false;
    reopen = false;
    pending.clear();
    pendingnext = 0;
    unsetCursor();
}

void fileselectform::folderread(unsigned number, chosenfolder result) {
    // A folder chosen since, or a closing, made this read void.
    if (number != generation || !reading) return;
    stopread.reset();
    if (result.error && result.error != services::errnofile && result.error != services::errpermission) {
        // The disk kept failing through every try, as for any file the program reads.
        endread();
        services::diskfailure();
    }
    if (result.error == services::errnofile && !services::folderexists(currentfolder)) {
        // The folder went while it was read: its nearest existing ancestor is shown instead.
        endread();
        listfolder();
        showmessage(services::langtext(221), 0, "");
        return;
    }
    if (result.error) {
        // A folder that may not be read shows as empty, and says so.
        result.folders.clear();
        result.files.clear();
    }
    // The whole list anew, in the order the chooser lists: the headings, the parent, the top
    // folders, the sub-folders, then the files.
    const bool hasparent = currentfolder != "/";
    std::vector<std::string> folders;
    if (currentfolder == "/") {
        for (const std::string& f : topfolders())
            if (f != currentfolder) folders.push_back(f);
    }
    pending.clear();
    pendingnext = 0;
    pending.reserve(folders.size() + result.folders.size() + result.files.size() + 4);
    if (!folders.empty() || !result.folders.empty() || hasparent)
        pending.push_back({"-" + services::langtext(340), "", false});
    if (hasparent) pending.push_back({services::langtext(389), "*", false});
    for (std::string& f : folders) pending.push_back({f, "0" + f, true});
    for (std::string& f : result.folders) pending.push_back({f, "0" + f, true});
    if (!result.files.empty()) pending.push_back({"-" + services::langtext(339), "", false});
    for (std::string& f : result.files) pending.push_back({f, "1" + f, true});
    popupadd("filesel", "");
    const bool failed = result.error != 0;
    fillslice(number);
    if (failed) {
        // The list open meanwhile is not shown again over the message.
        refresh = false;
        showmessage(services::langtext(221), 0, "");
    }
}

void fileselectform::fillslice(unsigned number) {
    if (number != generation || !reading) return;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<std::string, services::value>> names;
    while (pendingnext < pending.size()) {
        listitem& item = pending[pendingnext];
        if (!item.name) {
            popupadd("filesel", item.text, services::value(item.tag));
            ++pendingnext;
            continue;
        }
        // A run of names goes in as one batch, a few hundred at a time.
        names.clear();
        while (pendingnext < pending.size() && pending[pendingnext].name && names.size() < 500) {
            names.emplace_back(std::move(pending[pendingnext].text), services::value(pending[pendingnext].tag));
            ++pendingnext;
        }
        popupaddnames("filesel", names);
        if (pendingnext < pending.size() && clock.elapsed() >= fillslicems) {
            QTimer::singleShot(0, this, [this, number] { fillslice(number); });
            return;
        }
    }
    pending.clear();
    pendingnext = 0;
    reading = false;
    unsetCursor();
    // The list shows again where it was opened: at once when it is open meanwhile, else from
    // the loop once this event is done.
    if (fatpopup().isVisible() && fatpopup().listid == "filesel") {
        reopen = false;
        refresh = true;
        fatpopup().quit("-1");
    } else if (reopen) {
        reopen = false;
        QTimer::singleShot(0, this, [this, number] {
            if (number == generation && !reading && isVisible() && !fatpopup().isVisible()) showlistfrom(listat);
        });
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

void fileselectform::urhereclick() { showlistfrom(QCursor::pos()); }

void fileselectform::showlistfrom(QPoint at) {
    listat = at;
    reopen = false;
    bool shownagain = false;
    for (;;) {
        refresh = false;
        QCursor::setPos(at);
        const std::string answer = showpopup("filesel");
        if (answer == "-1") {
            // Closed by the folder's read coming in: shown again, whole.
            if (refresh && isVisible()) continue;
            // Closed by the system, not by the teacher: the toolkit closes every list when the
            // application seems to lose the focus, also for a moment, as the focus passes late
            // from a list just closed to the chooser on a busy computer. Shown again once.
            if (fatpopup().closedbysystem && isVisible() && !shownagain) {
                shownagain = true;
                continue;
            }
            break;
        }
        std::string next;
        if (answer == "*") {
            next = parentof(currentfolder);
        } else if (answer.size() > 1 && answer[0] == '1') {
            filename->setText(QString::fromStdString(answer.substr(1)));
            break;
        } else if (answer.size() > 1 && answer[0] == '0') {
            const std::string n = answer.substr(1);
            next = n.front() == '/' ? n : join(currentfolder, n);
            if (!services::folderexists(next)) {
                showmessage(services::langtext(221), 0, "");
                break;
            }
        } else {
            continue;
        }
        currentfolder = next;
        listfolder();
        // The list shows again once the folder is read; the window answers meanwhile.
        if (!reading) continue;
        listat = at;
        reopen = true;
        break;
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
    // A read under way is void: the chooser waits for nothing.
    endread();
    ++generation;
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
