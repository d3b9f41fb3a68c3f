/*
 * Runs the settings window: links, school, board size, bell times, server, language, books and a
 * few switches. The constructor only builds the controls; loadonce paints and wires them, and
 * opening fills in texts and values when the window is shown. Edits stay in the controls until
 * checkmeasures accepts the board size and calls closesetup(true), which stores them and updates
 * the main window; the other ways out call closesetup(false) and store nothing. Closing only hides
 * the window, so the boxes keep their text for the next opening. lastbox is shared by the
 * handlers, which hand the keyboard focus back to it.
 */
#include "mainwindow/linkform.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QShowEvent>

#include <QPointer>

#include "board/bitmaps.h"
#include "board/pointers.h"
#include "board/pool.h"
#include "controls/buttons.h"
#include "controls/iconstore.h"
#include "controls/message.h"
#include "controls/popuplists.h"
#include "controls/scrollbars.h"
#include "controls/textscroll.h"
#include "mainwindow/clock.h"
#include "mainwindow/geoform.h"
#include "mainwindow/links.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/startup.h"
#include "mainwindow/toolframe.h"
#include "services/belltimes.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/numtext.h"
#include "services/settings.h"
#include "services/textutil.h"
#include "services/windowhelpers.h"

namespace mainwindow {

namespace {

// The largest board area in pixels, 8 * 1048576. A board of 4096 by 2048 is exactly this size and
// still accepted.
constexpr double maxboardpixels = 8388608.0;

// Gives 7 as "07", cut from "107". Meant for 0 to 99: 100 would give "00" and so the setting name
// of the first link.
std::string twodigits(int n) {
    const std::string s = std::to_string(100 + n);
    return s.substr(s.size() - 2);
}

// Sizes are in pixels rather than points, so that text keeps fitting the fixed boxes whatever the
// screen's resolution.
QFont pixelfont(const char* family, int pixels, bool bold = false) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// A book list: names each followed by a TAB.
std::vector<std::string> splitlist(const std::string& list) {
    // A name counts only when a TAB follows it, so text after the last TAB is dropped. An empty
    // list gives no names.
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t p = list.find('\t'); p != std::string::npos; p = list.find('\t', start)) {
        names.push_back(list.substr(start, p - start));
        start = p + 1;
    }
    return names;
}

// Sorts its own copy and ends every name with a TAB, the last one too, so that more names can
// simply be appended. Sorting also lets two lists be compared as plain strings.
std::string joinlist(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& n : names) list += n + '\t';
    return list;
}

// Removes a whole entry from a book list; false when it is not there.
bool removeentry(std::string& list, const std::string& name) {
    // Compares whole names, so removing "Art" leaves "Art 2" alone. The list is not touched when
    // the name is not found.
    std::vector<std::string> names = splitlist(list);
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return false;
    names.erase(it);
    list = joinlist(names);
    return true;
}

// The first three characters of the tag are kept and the caption follows them: "920Old" becomes
// "920New". A tag must therefore have its three characters before this is called.
void setcaption(platform::PictureBox* b, const std::string& text) {
    std::string tag = b->tag.substr(0, 3) + text;
    controls::paintbutton(b, &tag, std::nullopt, true, false, true);
}

} // namespace

linkform::linkform() {
    name = "linkform";
    message = [](const std::string& text, int kind) { return controls::showmessage(text, kind); };
    toolframe = new QWidget(this);
    toolframe->setObjectName("toolframe");
    toolframe->setGeometry(0, 0, 393, 409);

    const QString boxstyle = "background: white; color: black;";
    linktextbox = new platform::TextBox(toolframe);
    linktextbox->setGeometry(8, 0, 377, 169);
    linktextbox->setFont(pixelfont("Courier New", 16));
    linktextbox->setStyleSheet(boxstyle);
    linktextbox->setLineWrapMode(QPlainTextEdit::NoWrap);

    // The index is the control's slot in its array, not its place in the list below. The list's
    // order is the order of creation, which Qt also takes as the default tab order.
    struct place {
        int index, x, y, w, h;
    };
    for (const place& p : {place{2, 144, 172, 241, 20}, place{7, 144, 192, 241, 20}, place{3, 144, 212, 241, 20},
                           place{4, 144, 232, 241, 20}, place{5, 224, 260, 41, 20}, place{6, 284, 260, 41, 20}}) {
        auto* box = new platform::TextBox(toolframe);
        box->setGeometry(p.x, p.y, p.w, p.h);
        box->setFont(pixelfont("Arial", 13));
        // Each one-line box has a frame line of its own: the four stacked boxes touch, and
        // without it they read as one white block.
        box->setStyleSheet("QPlainTextEdit { " + boxstyle + " border: 1px solid rgb(122, 122, 122); }");
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        box->document()->setDocumentMargin(1);
        linkdata[std::size_t(p.index)] = box;
    }
    // The one-line boxes keep what they accept to a sane length: a pasted page is cut back.
    for (int i = 2; i <= 7; ++i) {
        platform::TextBox* box = linkdata[std::size_t(i)];
        // Setting the shortened text may call this again; the text then fits and the second call
        // returns at once. Lengths count UTF-16 units, which is why the cut could fall inside a
        // pair.
        box->change = [box] {
            const QString t = box->toPlainText();
            if (t.size() <= maxboxlength) return;
            int keep = maxboxlength;
            if (t[keep - 1].isHighSurrogate()) --keep; // never half a character
            box->setPlainText(t.left(keep));
            box->moveCursor(QTextCursor::End);
            QApplication::beep();
        };
    }

    for (const place& p : {place{4, 4, 176, 137, 16}, place{11, 4, 195, 137, 16}, place{5, 4, 214, 137, 16},
                           place{6, 4, 234, 137, 16}, place{8, 4, 263, 137, 16}, place{9, 264, 263, 18, 16},
                           place{10, 332, 263, 56, 16}, place{7, 0, 384, 395, 21}}) {
        auto* l = new platform::Label(toolframe);
        l->setGeometry(p.x, p.y, p.w, p.h);
        l->setFont(pixelfont("Arial", 13));
        l->setStyleSheet("color: black; background: transparent;");
        // Labels left of a box are aligned right, towards it; 9 and 10 stand after a box and are
        // aligned left; 7 is centred across the window.
        l->setAlignment(p.index == 7                    ? Qt::AlignCenter
                        : p.index == 9 || p.index == 10 ? Qt::AlignLeft | Qt::AlignVCenter
                                                        : Qt::AlignRight | Qt::AlignVCenter);
        justalabel[std::size_t(p.index)] = l;
    }
    justalabel[9]->setText("X");

    // Slot 1 is missing here because that button sits inside the scroll bars' corner, which does
    // not exist yet.
    for (const place& p : {place{0, 144, 260, 73, 24}, place{2, 316, 344, 69, 36}, place{3, 144, 316, 141, 24},
                           place{4, 224, 288, 161, 24}, place{5, 292, 316, 93, 24}, place{6, 144, 288, 73, 24},
                           place{7, 8, 316, 129, 24}, place{8, 8, 288, 129, 24}}) {
        auto* b = new platform::PictureBox(toolframe, p.w, p.h);
        b->move(p.x, p.y);
        b->name = "but" + std::to_string(p.index);
        // Buttons 3, 4, 5 and 7 are the on/off switches and get a tag of their own; the others act
        // on a click.
        b->tag = (p.index == 3 || p.index == 4 || p.index == 5 || p.index == 7) ? "000" : "920";
        but[std::size_t(p.index)] = b;
    }
    for (int i = 0; i < 3; ++i) {
        scrollbar[std::size_t(i)] = new platform::PictureBox(toolframe, 32, 32);
        scrollbar[std::size_t(i)]->name = "scrollbar" + std::to_string(i);
    }
    but[1] = new platform::PictureBox(scrollbar[2], 28, 28);
    but[1]->move(4, 4);
    but[1]->name = "but1";
    but[1]->tag = "920?";
    kb = new platform::PictureBox(toolframe, 36, 36);
    kb->move(272, 344);
    kb->tag = "22";
    kb->name = "kb";

    // Set before any handler can run, since they all give the focus back to this box.
    lastbox = linkdata[2];
    load = [this] { loadonce(); };
    closewindow = [this] { closesetup(false); };
    // Like closewindow, this cancels: what was typed or switched is not stored.
    queryunload = [this] {
        closesetup(false);
        return false;
    };
}

// Must run after installlinkform has set nosplash, pencilpointer and isbook, so it cannot be
// called from the constructor. It must run only once, or the connections below would be made
// twice.
void linkform::loadonce() {
    controls::loadtoolwindow(this, 393.0 * services::measures.twipsx, 409.0 * services::measures.twipsy, [this] {
        controls::colorform(this);
        controls::colorform(toolframe);
    });
    // The switches start from the program's state.
    const bool on[9] = {false,
                        false,
                        false,
                        !services::config.bellmuted,
                        !(nosplash && *nosplash),
                        pencilpointer && *pencilpointer,
                        false,
                        services::config.nomathtools,
                        false};
    // The index into `on` is the button's number, and the other slots are only fillers. Switches 3
    // and 4 show the opposite of the stored flag: a muted bell is a switch that is off. closesetup
    // turns them back in the same way.
    for (int i : {3, 4, 5, 7}) {
        std::string tag = but[std::size_t(i)]->tag;
        controls::paintbutton(but[std::size_t(i)], &tag, on[i], true, false, true);
    }
    controls::setbuttonicon(kb, false, 0);
    controls::attachscrollbars(linktextbox, scrollbar[1], scrollbar[0], scrollbar[2]);
    but[1]->move(4, 4);
    but[1]->resize(32 - but[1]->x(), 32 - but[1]->y());
    controls::paintbutton(but[1]);

    // Every control gives the focus back to the last text box; buttons act on their click.
    for (int i = 0; i < 9; ++i) {
        platform::PictureBox* b = but[std::size_t(i)];
        b->mousedown = [b](int, int, double, double) { controls::buttondown(b); };
        b->mouseup = [this, b](int, int, double, double) {
            controls::buttonup(b);
            services::safefocus(lastbox);
        };
        b->click = [this, i] { butclick(i); };
    }
    kb->mousedown = [this](int, int, double, double) { controls::setbuttonicon(kb, true, 0); };
    kb->mouseup = [this](int, int, double, double) {
        controls::setbuttonicon(kb, false, 0);
        services::safefocus(lastbox);
    };
    kb->click = [this] { kbclick(); };
    // The links editor's own scroll bars: the text follows the bars and the bars the text.
    for (int i = 0; i < 2; ++i) {
        platform::PictureBox* bar = scrollbar[std::size_t(i)];
        bar->mousedown = [this, bar](int, int, double x, double y) {
            controls::scrollbardown(bar, x, y);
            controls::scrollfrombars(linktextbox, scrollbar[1], scrollbar[0]);
            double last = controls::scrollbarvalue(bar);
            // Waits for the repeat's next step or the release; nothing spins meanwhile. The
            // repeat ends also when the release went elsewhere.
            while (controls::scrollbarbusy()) {
                // The whole program's events run inside this loop, so other handlers, the bar's
                // mouseup among them, can run before this mousedown has returned.
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                // Any event wakes the loop, so the text is moved only when the bar's value has
                // really changed.
                if (controls::scrollbarvalue(bar) != last) {
                    last = controls::scrollbarvalue(bar);
                    controls::scrollfrombars(linktextbox, scrollbar[1], scrollbar[0]);
                }
            }
        };
        bar->mousemove = [this, bar](int button, int, double x, double y) {
            // For the wheel, y carries the notches: y = 1 lowers the bar's value by 10 and y = -1
            // raises it by 10.
            if (x == -32768) { // a wheel notch
                controls::drawscrollbar(bar, controls::scrollbarvalue(bar) - 10 * y, std::nullopt, std::nullopt);
                controls::scrollfrombars(linktextbox, scrollbar[1], scrollbar[0]);
            } else if (button) {
                controls::scrollbarmove(bar, x, y);
                controls::scrollfrombars(linktextbox, scrollbar[1], scrollbar[0]);
            }
        };
        bar->mouseup = [this, bar](int, int, double, double) {
            controls::scrollbarup(bar);
            controls::scrollfrombars(linktextbox, scrollbar[1], scrollbar[0]);
            services::safefocus(lastbox);
        };
    }
    scrollbar[2]->mousedown = [this](int, int, double, double) { services::safefocus(lastbox); };
    // The constructor fills slots 4 to 11 only, so the empty ones are passed over.
    for (platform::Label* l : justalabel)
        if (l) l->mousedown = [this](int, int, double, double) { services::safefocus(lastbox); };
    // The text can move by typing, by the cursor or by Qt's own scroll bars, so all four signals
    // bring the drawn bars up to date.
    auto followtext = [this] { controls::updatescrollbars(linktextbox, scrollbar[1], scrollbar[0]); };
    connect(linktextbox, &QPlainTextEdit::textChanged, this, followtext);
    connect(linktextbox, &QPlainTextEdit::cursorPositionChanged, this, followtext);
    connect(linktextbox->verticalScrollBar(), &QScrollBar::valueChanged, this, followtext);
    connect(linktextbox->horizontalScrollBar(), &QScrollBar::valueChanged, this, followtext);
    // The filter notes which box last had the focus and sees Escape, Enter and Alt+F4 before the
    // box can use them up.
    linktextbox->installEventFilter(this);
    for (int i = 2; i <= 7; ++i) linkdata[std::size_t(i)]->installEventFilter(this);

    // The book folder is read only here, not at each opening. shownatload is taken after the lists
    // are sorted, so that closesetup can tell by one comparison whether anything changed.
    scanbooks();
    fillbookpopup();
    shownatload = shownbooks;
}

void linkform::showEvent(QShowEvent* event) {
    controls::toolwindow::showEvent(event);
    opening();
}

void linkform::opening() {
    // A further show event while the window is open changes nothing; closesetup clears the flag
    // for the next opening.
    if (!isVisible() || setupopen) return;
    setupopen = true;
    using services::langtext;
    // The texts are fetched at each opening, not once in the constructor, because applying the
    // window can change the language.
    justalabel[4]->setText(QString::fromStdString(langtext(79)));
    justalabel[5]->setText(QString::fromStdString(langtext(80)));
    justalabel[6]->setText(QString::fromStdString(langtext(81)));
    justalabel[8]->setText(QString::fromStdString(langtext(113)));
    justalabel[10]->setText(QString::fromStdString(langtext(114)));
    justalabel[11]->setText(QString::fromStdString(langtext(119)));
    setcaption(but[2], langtext(84));
    setcaption(but[0], langtext(116));
    setcaption(but[8], langtext(468));

    // The empty entry clears the list, so that the entries of successive openings do not pile up.
    controls::popupadd("lng", "");
    // These are the text numbers of the language names. The position in the array becomes
    // config.langindex, so a new language in the middle would shift the meaning of those after it.
    const int languages[9] = {85, 86, 64, 14, 52, 399, 400, 438, 439};
    for (int i = 0; i < 9; ++i) controls::popupadd("lng", langtext(languages[i]), services::value(i));
    // Entry 9 is offered only while the file is there; closesetup accepts 0 to 9 accordingly.
    if (services::fileexists(services::folders.datafolder + "/language.txt", false))
        controls::popupadd("lng", "Language.txt", services::value(9));
    controls::popupsetindex("lng", services::value(services::config.langindex));

    // Only the first opening reads the settings. Later ones show what the boxes last held,
    // including text typed before a cancel.
    if (!boxesfilled) {
        std::string text;
        for (int i = 0; i <= 99; ++i) {
            const std::string title = services::getsetting("linkname" + twodigits(i));
            // The first number without a name ends the reading, which is why closesetup stores the
            // links without gaps.
            if (title.empty()) break;
            text += title + " = " + services::getsetting("link" + twodigits(i)) + "\n";
        }
        if (!text.empty()) text.pop_back();
        linktextbox->settext(text);
        linkdata[2]->settext(services::getsetting("school"));
        // The server boxes show the server in use, the school's default when the user chose none.
        const boardsserverchoice& d = schoolserver.defaults;
        linkdata[3]->settext(serverinuse(services::getsetting("site"), d.site, formerserverhost, true));
        linkdata[4]->settext(serverinuse(services::getsetting("aspapp"), d.app, builtinserverapp, false));
        linkdata[5]->settext(services::getsetting("bwidth"));
        linkdata[6]->settext(services::getsetting("bheight"));
        linkdata[7]->settext(services::config.bellplan);
    }
    justalabel[7]->setText(QString::fromStdString(langtext(56, services::value(board::memoryload()))));

    setcaption(but[3], langtext(364));
    setcaption(but[4], langtext(357));
    setcaption(but[5], langtext(365));
    setcaption(but[6], langtext(82));
    setcaption(but[7], langtext(411));

    controls::settooltip(linkdata[7], langtext(192));
    // Each server box names its own default.
    controls::settooltip(linkdata[3], langtext(193, services::value(schoolserver.defaults.site)) +
                                          (schoolserver.problem.empty()
                                               ? std::string()
                                               : " " + langtext(489, services::value(schoolserver.problem))));
    controls::settooltip(linkdata[4], langtext(193, services::value(schoolserver.defaults.app)));
    controls::settooltip(kb, langtext(196));

    caption = services::titletext();
    if (!services::config.schoolname.empty()) caption += " - " + services::config.schoolname;
    caption += " - " + langtext(87);
    controls::dresswindow(this, false, true);

    startfade();
    boxesfilled = true;
    // The first press of the keyboard button after each opening shows the keyboard anew, even if
    // it is already running.
    kbfirstpress = true;
    services::safefocus(lastbox);
}

void linkform::scanbooks() {
    std::vector<std::string> shown, hidden;
    std::error_code ec;
    const std::filesystem::path folder(services::folders.ebookfolder);
    // Without a folder, or before isbook is set, both lists come out empty and fillbookpopup hides
    // the books button.
    if (!services::folders.ebookfolder.empty() && isbook) {
        // Errors go to ec instead of being thrown. A folder that cannot be read, or stops being
        // readable, ends the loop with the books found so far.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            // A book is a folder that isbook accepts; a "noshow" entry inside it puts it on the
            // hidden list.
            if (!it->is_directory(ec)) continue;
            const std::string book = it->path().filename().string();
            if (!isbook(book)) continue;
            (std::filesystem::exists(it->path() / "noshow", ec) ? hidden : shown).push_back(book);
        }
    }
    shownbooks = joinlist(shown);
    hiddenbooks = joinlist(hidden);
}

void linkform::fillbookpopup() {
    const bool any = !shownbooks.empty() || !hiddenbooks.empty();
    but[8]->setVisible(any);
    if (!any) return;
    // Sorted again because butclick appends a moved book at the end. closesetup relies on this
    // order too: a book hidden and then shown again leaves the list equal to shownatload.
    shownbooks = joinlist(splitlist(shownbooks));
    hiddenbooks = joinlist(splitlist(hiddenbooks));
    controls::popupadd("bok", "");
    if (!shownbooks.empty()) {
        controls::popupadd("bok", "-" + services::langtext(469));
        // The value of an entry is the book's own name, which butclick gets back from showpopup
        // and looks up in the two lists.
        for (const std::string& b : splitlist(shownbooks)) controls::popupaddname("bok", b, services::value(b));
    }
    if (!hiddenbooks.empty()) {
        controls::popupadd("bok", "-" + services::langtext(470));
        for (const std::string& b : splitlist(hiddenbooks)) controls::popupaddname("bok", b, services::value(b));
    }
}

// Every button is toggled, but the switches 3, 4, 5 and 7 do no more than that: closesetup reads
// their state when the window is applied.
void linkform::butclick(int index) {
    controls::togglebutton(but[std::size_t(index)]);
    switch (index) {
    case 0:
        linkdata[5]->settext(std::to_string(services::measures.screenpixelsx));
        linkdata[6]->settext(std::to_string(services::measures.screenpixelsy));
        break;
    case 1: message(services::langtext(62), 0); break;
    case 2: checkmeasures(); break;
    case 6: controls::showpopup("lng"); break;
    case 8:
        // The list opens again after each pick, with the book now under the other heading, until
        // showpopup returns "-1". Only the two strings change here; the marker files wait for
        // closesetup.
        for (;;) {
            fillbookpopup();
            const std::string r = controls::showpopup("bok");
            if (r == "-1") break;
            if (removeentry(shownbooks, r))
                hiddenbooks += r + '\t';
            else if (removeentry(hiddenbooks, r))
                shownbooks += r + '\t';
        }
        break;
    default: break;
    }
    services::safefocus(lastbox);
}

void linkform::kbclick() {
    if (kbfirstpress || !services::kbalive()) {
        kbfirstpress = false;
        services::kbshow(std::string("Arial"), 0, 0, true);
    } else {
        services::kbsend(2);
    }
    services::safefocus(lastbox);
}

// The only way to closesetup(true), reached by button 2 and by Enter. A refused size leaves the
// window open with all its contents.
void linkform::checkmeasures() {
    const double w = services::readnumber(linkdata[5]->text());
    const double h = services::readnumber(linkdata[6]->text());
    // Both sides need at least 512 pixels and the area has a limit of its own: 4096 by 2048
    // passes, 4096 by 2049 does not.
    if (w < 512 || h < 512 || w * h > maxboardpixels) {
        message(services::langtext(126, services::value(std::string("8388608")),
                                   services::value(int(std::lround(maxboardpixels / 1048576.0)))),
                0);
        return;
    }
    closesetup(true);
}

// With apply false only the first line and the hiding at the end run. The controls must be read
// before that end, which empties the language list.
void linkform::closesetup(bool apply) {
    services::kbsend(0);
    if (apply) {
        services::config.nomathtools = controls::buttonstate(but[7]);
        services::putsetting("nomath", services::config.nomathtools);
        const double chosen = services::texttonum(controls::popupindex("lng"));
        // Anything outside 0 to 9 leaves the language as it was.
        if (chosen >= 0 && chosen <= 9) services::config.langindex = int(chosen);
        services::config.bellplan = services::normtimes(linkdata[7]->text());
        services::putsetting("times", services::config.bellplan);
        // The box gets the normalised times back, since opening does not fill it a second time.
        linkdata[7]->settext(services::config.bellplan);
        services::putsetting("lang", settingoflanguage(services::config.langindex));

        // The links: stored afresh from the editor, one "name = target" a line.
        addlink(resetlinks, "");
        // The old entries must go first. If five links became three, the fourth and fifth would
        // otherwise still be stored and be read in again at the next start.
        services::dropsettings("link");
        std::string text = linktextbox->text();
        // n is the number of the last link stored, so the loop ends after number 99, the last that
        // opening reads. The test start <= size lets a last line without a line break through.
        int n = -1;
        std::size_t start = 0;
        while (n < 99 && start <= text.size()) {
            std::size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // The first "=" divides the line, so a target may contain more of them but a name
            // cannot: "a = b=c" gives "a" and "b=c". A line without one is skipped and uses no
            // number.
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos) {
                std::string linkname = services::trimblanks(line.substr(0, eq));
                std::string target = services::trimblanks(line.substr(eq + 1));
                // Carriage returns of pasted text are not part of a link.
                while (!target.empty() && target.back() == '\r') target.pop_back();
                // Trimmed again, because blanks in front of a carriage return come to the end only
                // once it is gone.
                target = services::trimblanks(target);
                // A link without a name is left out, as opening would take its empty name for the
                // end of the list. An empty target is stored.
                if (!linkname.empty()) {
                    ++n;
                    addlink(linkname, target);
                    services::putsetting("linkname" + twodigits(n), linkname);
                    services::putsetting("link" + twodigits(n), target);
                }
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }

        // The disk is touched only when the choice of books changed. Remembering the new list
        // makes the next apply compare with what was written now.
        if (shownbooks != shownatload) {
            shownatload = shownbooks;
            services::showbusy(true);
            std::error_code ec;
            const std::filesystem::path folder(services::folders.ebookfolder);
            // Removing a marker that is not there is no error, so all shown books are gone through
            // without asking first.
            for (const std::string& b : splitlist(shownbooks)) std::filesystem::remove(folder / b / "noshow", ec);
            for (const std::string& b : splitlist(hiddenbooks)) {
                const std::filesystem::path marker = folder / b / "noshow";
                if (!std::filesystem::exists(marker, ec)) services::writefile(marker.string(), "", false);
            }
            if (booksshown) *booksshown = !shownbooks.empty();
        }
        if (booksshown && *booksshown) addlink("", "");

        services::config.schoolname = services::trimblanks(linkdata[2]->text());
        services::putsetting("school", services::config.schoolname);
        // An empty box or the default is no choice of the user's: nothing is stored, so that the
        // user follows the school's server when it changes.
        const boardsserverchoice& d = schoolserver.defaults;
        const std::string site = linkdata[3]->text(), app = linkdata[4]->text();
        // config gets the server that serverinuse returns in either case; the setting gets it only
        // when ownserverchoice says it is the user's own choice, and an empty text otherwise.
        services::config.serverhost = serverinuse(site, d.site, formerserverhost, true);
        services::putsetting("site", ownserverchoice(site, d.site, formerserverhost, true)
                                         ? services::config.serverhost : std::string());
        services::config.serverapp = serverinuse(app, d.app, builtinserverapp, false);
        services::putsetting("aspapp", ownserverchoice(app, d.app, builtinserverapp, false)
                                           ? services::config.serverapp : std::string());
        services::putsetting("bwidth", linkdata[5]->text());
        services::putsetting("bheight", linkdata[6]->text());

        services::config.bellmuted = !controls::buttonstate(but[3]);
        services::putsetting("nobell", services::config.bellmuted);
        if (nosplash) *nosplash = !controls::buttonstate(but[4]);
        services::putsetting("nosplashscreen", !controls::buttonstate(but[4]));
        if (pencilpointer) *pencilpointer = controls::buttonstate(but[5]);
        services::putsetting("pencil", controls::buttonstate(but[5]));

        // Called once config and booksshown are up to date, because it builds the main window's
        // title and its book button from them.
        if (applytomain) applytomain();
        // The size was only stored above. When it differs from the board's present size, the user
        // is told so.
        if (services::readnumber(linkdata[5]->text()) != services::measures.boardwidth ||
            services::readnumber(linkdata[6]->text()) != services::measures.boardheight)
            message(services::langtext(115), 0);
    }
    setalpha(0);
    // Stops a fade that is still running, so that it does not go on changing the hidden window.
    transtimer->stop();
    hide();
    setupopen = false;
    // Emptied only now, because the chosen language was read from this list above. opening fills
    // it again, and butclick the book list.
    controls::popupadd("lng", "");
    controls::popupadd("bok", "");
}

void linkform::keyPressEvent(QKeyEvent* event) {
    const bool altf4 = event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier);
    if (event->key() == Qt::Key_Escape || altf4) {
        closesetup(false);
        return;
    }
    // In the links editor Enter belongs to the text and starts a new line; from any other box it
    // applies the window.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && lastbox != linktextbox) {
        checkmeasures();
        return;
    }
    controls::toolwindow::keyPressEvent(event);
}

bool linkform::eventFilter(QObject* watched, QEvent* event) {
    auto* box = dynamic_cast<platform::TextBox*>(watched);
    if (!box) return controls::toolwindow::eventFilter(watched, event);
    // Only noted, not used up: the event goes on to the box.
    if (event->type() == QEvent::FocusIn) lastbox = box;
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        const bool altf4 = k->key() == Qt::Key_F4 && (k->modifiers() & Qt::AltModifier);
        if (k->key() == Qt::Key_Escape || altf4 || (enter && box != linktextbox)) {
            // keyPressEvent decides on Enter by lastbox, so this must name the box the key came
            // from. Returning true then keeps the key from the box, which would put a line break
            // into a one-line field.
            lastbox = box;
            keyPressEvent(k);
            return true;
        }
        if (k->key() == Qt::Key_A && (k->modifiers() & Qt::ControlModifier)) {
            box->selectAll();
            return true;
        }
    }
    return controls::toolwindow::eventFilter(watched, event);
}

namespace {
// Owns the window, which is made on its first use and then kept, hidden between openings. Null
// before that and after the main window is gone.
std::unique_ptr<linkform> setupwindow;
}

linkform* setupform() { return setupwindow.get(); }

void installlinkform(geoform* main) {
    // A window left from an earlier main window holds pointers into that one, so it goes before
    // anything new is set up.
    setupwindow.reset();
    // The window goes with the main window it belongs to.
    QObject::connect(main, &QObject::destroyed, [] { setupwindow.reset(); });
    toolwindows["linkform"] = [main] {
        if (!setupwindow) {
            setupwindow = std::make_unique<linkform>();
            linkform* form = setupwindow.get();
            // These point into the main window and its controller. The destroyed signal comes when
            // the main window's own members are already gone, so the settings window must not use
            // them while it is being deleted.
            form->nosplash = &main->nosplash;
            form->pencilpointer = &board::pointers.pencilpointer;
            form->booksshown = &main->controller->booksshown;
            // The hook is looked up at each call, so it may be set later than this; while it is
            // empty, no folder counts as a book.
            form->isbook = [](const std::string& folder) { return isbookhook && isbookhook(folder); };
            form->applytomain = [main] {
                main->caption = services::titletext();
                if (!services::config.schoolname.empty()) main->caption += " - " + services::config.schoolname;
                main->setWindowTitle(QString::fromStdString(main->caption));
                titlelabel(main->controller->panel);
                main->controller->panel->toolbut[16]->setVisible(main->controller->booksshown);
                board::changepapier(std::nullopt);
                main->controller->setmode();
            };
        }
        services::showmodal(setupwindow.get());
    };
    // The main window goes to the task bar once the link is open; the opener answers later.
    openaddresshook = [main](const std::string& address) {
        // The answer may come after the window went.
        openaddress(address, [window = QPointer<geoform>(main)] {
            if (window) window->statusarea(true);
        });
        return false;
    };
}

} // namespace mainwindow
