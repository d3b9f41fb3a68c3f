/*
 * Shows a book full screen and takes the reader through its pages. Being shown leads to showing,
 * which lists the books, then to openbook, which reads one folder, and to showpage, which puts up
 * the picture. Keys, swipes, arrows and the pop-up lists set pageindex and call showpage again.
 * Folders, pictures and prints are handled on workers while the window keeps answering. A book's
 * last page must be written before currentbook changes, and a page's memos before the picture box
 * is refilled. Closing saves and hides the viewer; the next show starts over from the book list.
 */
#include "ebookclock/ebookviewer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPrinter>
#include <QTime>

#include "board/clipboard.h"
#include "board/drawhelpers.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/iconstore.h"
#include "controls/popuplists.h"
#include "platform/pictures.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/hooks.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/longwork.h"
#include "services/numtext.h"
#include "services/printdialog.h"
#include "services/settings.h"
#include "services/timesource.h"
#include "services/windowhelpers.h"

namespace ebookclock {

namespace {

constexpr int buttonsize = 36;
constexpr int arrowsize = 45;
constexpr int captionforecolour = 7483449;
// The position in this row is the button's number, which the cases of ebooktoolbar and the row of
// tips in applytooltips share; a change of order has to be made in all three.
const int icontags[7] = {16, 53, 54, 55, 10, 48, 56};

int roundaway(double v) { return int(std::lround(v)); }

int codenumber(const std::string& code) { return std::stoi(code); }

std::string viewerfourdigits(int n) { return std::to_string(10000 + n).substr(1); }

// What opening a book reads of its folder.
struct bookread {
    std::vector<bookpage> pages;
    std::string prefix;
    int lastpage = 0;
    std::vector<chapterrow> chapters;
};

} // namespace

double secondsofday() {
    const QTime t = services::timesource ? services::timesource().time() : QTime::currentTime();
    return t.msecsSinceStartOfDay() / 1000.0;
}

QSize fittedsize(int mode, QSize picture, int w, int h, int barheight) {
    if (picture.width() <= 0 || picture.height() <= 0) return picture;
    double fw = picture.width(), fh = picture.height();
    if (mode == 1) {
        // A 1000 x 1500 page on a width of 1920 becomes 1920 x 2880; in mode 2, with 900 pixels
        // below the bar, it becomes 600 x 900.
        fw = w;
        fh = double(w) / picture.width() * picture.height();
    } else if (mode == 2) {
        fh = h - barheight;
        fw = fh / picture.height() * picture.width();
    } else {
        return picture;
    }
    // A page of odd shape would grow without end across the fitted side: it shrinks, keeping
    // its proportions, until it fits the bounds.
    const double shrink =
        std::min({1.0, double(fittedside) / fw, double(fittedside) / fh, std::sqrt(double(fittedpixels) / (fw * fh))});
    // Both sides take the same factor, so the pixel bound enters by its square root: four times
    // too many pixels halves each side. The lower bound of 1 keeps a very thin page from rounding
    // to nothing.
    return {std::max(1, roundaway(fw * shrink)), std::max(1, roundaway(fh * shrink))};
}

// The constructor makes the widgets and ties their handlers; places, colours and icons wait for
// layout, which runs through load.
ebook::ebook() {
    name = "ebook";
    setWindowFlag(Qt::Tool, false);
    butframe = new platform::Frame(this);
    butframe->setFixedHeight(barheight);
    blad = new platform::PictureBox(this);
    blad->name = "blad";
    blad->setFocusPolicy(Qt::StrongFocus);
    blad->installEventFilter(this);
    selbox = new platform::PictureBox(blad);
    selbox->hide();
    selbox->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (int i = 0; i < 7; ++i) {
        auto* b = new platform::PictureBox(butframe, buttonsize, buttonsize);
        b->tag = std::to_string(icontags[i]);
        b->index = i;
        b->mousedown = [this, i](int, int, double, double) { toolbutface(i, true); };
        b->mouseup = [this, i](int, int, double, double) {
            toolbutface(i, i == 3 ? copymode : false);
            focusback();
        };
        b->click = [this, i] { ebooktoolbar(i); };
        toolbut[i] = b;
    }
    kb = new platform::PictureBox(butframe, buttonsize, buttonsize);
    kb->tag = "22";
    kb->hide();
    kb->click = [this] { kbclick(); };
    kb->mousedown = [this](int, int, double, double) { controls::setbuttonicon(kb, true, 0); };
    kb->mouseup = [this](int, int, double, double) {
        controls::setbuttonicon(kb, false, 0);
        focusback();
    };
    minibut = new platform::PictureBox(butframe, buttonsize, buttonsize);
    minibut->click = [this] { minimizeviewer(); };
    minibut->mousedown = [this](int, int, double, double) { controls::drawminbutton(minibut, true); };
    minibut->mouseup = [this](int, int, double, double) {
        controls::drawminbutton(minibut, false);
        focusback();
    };
    closebut = new platform::PictureBox(butframe, buttonsize, buttonsize);
    closebut->click = [this] { closeviewer(); };
    closebut->mousedown = [this](int, int, double, double) { controls::drawclosebutton(closebut, true, -1); };
    closebut->mouseup = [this](int, int, double, double) {
        controls::drawclosebutton(closebut, false, -1);
        focusback();
    };
    for (QWidget* w : {static_cast<QWidget*>(minibut), static_cast<QWidget*>(closebut)}) services::pointerarrow(w);
    butframelabel = new platform::Label(butframe);
    QFont f("Arial", 9);
    f.setBold(true);
    butframelabel->setFont(f);
    butframelabel->setAttribute(Qt::WA_TranslucentBackground);
    for (int i = 0; i < 2; ++i) {
        auto* s = new platform::PictureBox(this, arrowsize, arrowsize);
        s->index = i;
        s->click = [this, i] {
            // i is 0 for the left arrow and 1 for the right, which gives a step of -1 or +1;
            // showpage clamps the result.
            pageindex += 2 * i - 1;
            showpage();
        };
        s->mousedown = [s, i](int, int, double, double) { controls::arrowbutton(s, 2 * i, true); };
        s->mouseup = [this, s, i](int, int, double, double) {
            controls::arrowbutton(s, 2 * i, false);
            services::safefocus(blad);
        };
        sbut[i] = s;
    }
    blad->mousedown = [this](int b, int s, double x, double y) { bladmousedown(b, s, x, y); };
    blad->mousemove = [this](int b, int s, double x, double y) { bladmousemove(b, s, x, y); };
    blad->mouseup = [this](int b, int s, double x, double y) { bladmouseup(b, s, x, y); };
    load = [this] { layout(); };
    queryunload = [this] {
        closeviewer();
        return false;
    };
    keydown = [this](int& code, int shift) {
        if (code == 115 && (shift & platform::altmask)) {
            code = 0;
            closeviewer();
        } else if (focusWidget() == blad) {
            // Keys turn pages only while the page picture has the focus, so those typed in a memo
            // do not.
            bladkeydown(code, shift);
        }
    };
    keypress = [this](int& ascii) {
        if (ascii == 27) {
            ascii = 0;
            closeviewer();
        }
    };
}

ebook::~ebook() = default;

std::string ebook::bookpath() const { return services::folders.ebookfolder + "/" + currentbook; }

void ebook::layout() {
    controls::colorform(this);
    services::hookwindow(blad, services::hookinstall, services::kindscroll);
    services::hookform(this);
    const int back = controls::blendcolor(0.8, controls::standardbackcolour, 0);
    controls::setwidgetbackcolour(this, back);
    controls::setwidgetbackcolour(blad, back);
    const int w = services::measures.screenpixelsx, h = services::measures.screenpixelsy;
    setGeometry(0, 0, w, h);
    // No page is shown yet; savememos does nothing while memopage is negative.
    memopage = -1;
    for (int i = 0; i < 2; ++i) {
        sbut[i]->move(i == 0 ? 0 : w - arrowsize, (h - arrowsize) / 2);
        controls::arrowbutton(sbut[i], 2 * i, false);
        sbut[i]->raise();
    }
    butframe->setGeometry(0, 0, w, barheight);
    controls::setwidgetbackcolour(butframe, controls::standardbackcolour);
    butframe->raise();
    const int m = (barheight - buttonsize) / 2;
    for (int i = 0; i < 7; ++i) {
        toolbut[i]->move(m + i * (buttonsize + m), m);
        toolbutface(i, false);
    }
    butframelabel->move(m + 7 * (buttonsize + m), 0);
    butframelabel->setFixedHeight(barheight);
    butframelabel->setStyleSheet("color: #393072; background: transparent;");
    butframelabel->setText("");
    closebut->move(w - buttonsize - m, m);
    minibut->move(closebut->x() - m - buttonsize, m);
    kb->move(minibut->x() - m - buttonsize, (barheight - buttonsize) / 2);
    controls::setbuttonicon(kb, false, 0);
    controls::drawclosebutton(closebut, false, -1);
    controls::drawminbutton(minibut, false);
    (void)captionforecolour;
}

void ebook::applytooltips() {
    const int tips[7] = {27, 25, 26, 24, 23, 8, 118};
    for (int i = 0; i < 7; ++i) toolbut[i]->setToolTip(QString::fromStdString(services::langtext(tips[i])));
    sbut[0]->setToolTip(QString::fromStdString(services::langtext(163)));
    sbut[1]->setToolTip(QString::fromStdString(services::langtext(164)));
    kb->setToolTip(QString::fromStdString(services::langtext(196)));
    closebut->setToolTip(QString::fromStdString(services::langtext(199)));
    minibut->setToolTip(QString::fromStdString(services::langtext(117)));
}

void ebook::showing() {
    // activated lets one opening run this once: further show events are ignored until closeviewer
    // clears the flag.
    if (!isVisible() || activated) return;
    activated = true;
    endcopymode();
    if (!ebookrun.packagesdone) {
        // Set before the work starts, because the window answers while it waits; another showing
        // meanwhile must not unpack again.
        ebookrun.packagesdone = true;
        // The blank page shows while the packages unpack: the window paints it from the loop
        // that waits for their reading.
        blad->place(0, barheight, width(), height());
        services::showbusy(true);
        unpackbooks();
    }
    // The book list: the e-book folder and every book folder in it are read on a worker.
    widthmode = int(services::texttonum(services::getsetting("breed")));
    // Until a book is open closeviewer writes no settings and no last page, so closing during the
    // listing keeps the stored "lastbook".
    bookopen = false;
    currentbook.clear();
    const booklisting list =
        readbooksonworker([lastbook = services::getsetting("lastbook"), otherbooks = services::langtext(28)] {
            return collectbooks(lastbook, otherbooks);
        });
    controls::popupadd("boeken", "");
    if (list.rows.empty()) {
        if (ebookhost.nobooks) ebookhost.nobooks();
        closeviewer();
        return;
    }
    // The books of a category go in as one batch each: the list is filled in time linear in its
    // rows.
    std::vector<std::pair<std::string, services::value>> books;
    // Books are gathered until the next header, so a batch must go in before that header is added
    // and once more after the loop; otherwise books would stand under the wrong category.
    const auto addbooks = [&] {
        controls::popupaddnames("boeken", books);
        books.clear();
    };
    for (const bookrow& row : list.rows) {
        if (row.header) {
            addbooks();
            controls::popupadd("boeken", "-" + row.text);
        } else {
            books.emplace_back(row.text, services::value(row.text));
        }
    }
    addbooks();
    currentbook = list.currentbook;
    controls::popupsetindex("boeken", services::value(currentbook));
    // Memos still loaded for another book were saved when the viewer closed: they go.
    if (memobook != currentbook) {
        // removememo erases from memos, so the loop runs over a copy. When the same book comes up
        // again its memos stay loaded, and showpage saves them once more before it loads the page.
        for (auto& [j, slot] : std::map<int, memoslot>(memos)) removememo(j);
        memoorder.clear();
        memosleft.clear();
        memopage = -1;
    }
    openbook();
    showpage();
    applytooltips();
    kbfresh = true;
}

void ebook::openbook() {
    // Until its pages and its last page are read the book is not open: an end meanwhile (taken
    // in a step of the reading) writes no last page for it.
    bookopen = false;
    pageindex = 0;
    // The book's folder is read on a worker: a book of many pages in a slow folder takes its time.
    bookread read = readbooksonworker([path = bookpath()] {
        bookread r;
        r.pages = bookpages(path, r.prefix);
        r.lastpage = readlastpage(path);
        r.chapters = readchapters(path, r.pages);
        return r;
    });
    // The worker fills a struct of its own, and the viewer's fields change only here, when it is
    // done, so the window never works with a half-filled page list.
    pages = std::move(read.pages);
    pageprefix = std::move(read.prefix);
    pageindex = read.lastpage;
    // A stored position past the end, as when pages were removed, starts the book at its first
    // page.
    if (pageindex > last()) pageindex = 0;
    controls::popupadd("bladzijden", "");
    for (const std::string& row : pagegroups(pages)) controls::popupadd("bladzijden", row);
    toolbut[1]->hide();
    chapterpages.clear();
    controls::popupadd("hoofdstukken", "");
    for (const chapterrow& row : read.chapters) {
        if (row.separator) {
            controls::popupadd("hoofdstukken", "-");
        } else if (controls::popupaddname("hoofdstukken", row.title)) {
            toolbut[1]->show();
            // chapterchosen uses the number it is handed as an index into chapterpages, so
            // separators and refused titles get no entry.
            chapterpages.push_back(row.code);
        }
    }
    bookopen = true;
}

void ebook::showpage() {
    if (pages.empty()) return;
    // Callers may therefore step past either end or pass a position computed from a list row.
    pageindex = std::clamp(pageindex, 0, last());
    sbut[0]->setVisible(pageindex > 0 && pages.size() > 1);
    sbut[1]->setVisible(pageindex < last() && pages.size() > 1);
    blad->hide();
    // Has to come before the two lines below and before the box takes the new picture: it writes
    // for the page and book the memos were loaded from and divides by the old picture's size.
    savememos(true);
    memopage = pageindex;
    memobook = currentbook;
    const int w = width(), h = height();
    if (widthmode != 1 && widthmode != 2) widthmode = 0;
    // In a fit mode the page is decoded straight at the size it is shown (scaled once). A page
    // of many pixels takes seconds: it is decoded on a worker while the window answers.
    std::function<QSize(QSize)> fit;
    if (widthmode != 0)
        fit = [mode = widthmode, w, h, bar = barheight](QSize own) { return fittedsize(mode, own, w, h, bar); };
    const std::string file = bookpath() + "/" + pages[pageindex].file;
    // The picture shown before goes with the worker, which lets it go first (the box stays
    // hidden until the new one is in): giving a huge page's memory back to the system takes its
    // time there, never on the window's thread. A page that cannot be read, or is too large for
    // the machine, shows blank, its blank picture made there too; the book stays open.
    struct readpage {
        QImage image;
        bool loaded = false;
    };
    readpage page = services::waitforwork(
        [file, fit, previous = std::move(blad->surface.image()), blank = QSize(w, h - barheight)]() mutable {
            // Freed before the next picture is read, so that the two need not fit in memory
            // together.
            previous = QImage();
            readpage read;
            platform::picturefile picture = platform::readpicture(file, fit);
            if (picture.ok()) read.image = platform::rgb32(std::move(picture.image));
            read.loaded = !read.image.isNull();
            if (!read.loaded) {
                read.image = QImage(blank, QImage::Format_RGB32);
                read.image.fill(Qt::white);
            }
            return read;
        });
    QImage shown = std::move(page.image);
    pageloaded = page.loaded;
    if (pageloaded && widthmode != 0) ++stretchcount;
    std::string caption = services::titletext() + " - ";
    if (!services::config.schoolname.empty()) caption += services::config.schoolname + " - ";
    caption += currentbook + " - " + services::langtext(26) + " " + std::to_string(codenumber(pages[pageindex].code));
    butframelabel->setText(QString::fromStdString(caption));
    butframelabel->adjustSize();
    butframelabel->setFixedHeight(barheight);
    const int pw = shown.width(), ph = shown.height(), inner = h - barheight;
    const int left = pw > w ? 0 : roundaway((w - pw) / 2.0);
    const int top = ph <= inner ? barheight + roundaway((inner - ph) / 2.0) : barheight;
    // The picture goes in before the box takes its size: a box of the page's size then has
    // nothing of that size to make (a huge page would cost seconds on the window's thread).
    blad->surface.image() = std::move(shown);
    blad->place(left, top, pw, ph);
    blad->lower();
    endcopymode();
    // Memo places are computed from the size of blad, so place must have run with the new
    // picture's size.
    loadpagememos();
    blad->show();
    blad->refresh();
    services::safefocus(blad);
    if (!pageloaded) services::showmessage(0, services::langtext(351));
}

void ebook::endcopymode() {
    copymode = false;
    toolbutface(3, false);
}

void ebook::toolbutface(int index, bool on) {
    if (index < 0 || index > 6) return;
    controls::setbuttonicon(toolbut[index], on, 0);
}

// focusmemo is -1 when the page had the focus last; then nothing is found and the focus stays
// where it is.
void ebook::focusback() {
    auto it = memos.find(focusmemo);
    if (it != memos.end() && it->second.memo) services::safefocus(it->second.memo);
}

void ebook::bladkeydown(int keycode, int shift) {
    endcopymode();
    // The shift value goes in as thousands, so 6073 is key code 73 with shift value 6, and the
    // page-turning codes match only with a shift value of 0.
    const int code = keycode + 1000 * shift;
    if (code == 33 || code == 36 || code == 37 || code == 38) {
        if (pageindex > 0) {
            --pageindex;
            showpage();
        }
    } else if (code == 34 || code == 35 || code == 39 || code == 40) {
        if (pageindex < last()) {
            ++pageindex;
            showpage();
        }
    } else if (code == 6073) {
        if (packbook(currentbook) != packresult::packed) QApplication::beep();
    }
}

void ebook::bladmousedown(int, int, double x, double y) {
    dragx = x;
    dragy = y;
    swipex = x;
    pagepressed = true;
    downtime = secondsofday();
    selection = QRect();
}

void ebook::bladmousemove(int button, int, double x, double y) {
    const int w = width(), h = height(), inner = h - barheight;
    const int pw = blad->width(), ph = blad->height();
    if (x == platform::markermove) {
        if (button || ph <= inner) return;
        // The sign of y gives the direction. The page moves 40 pixels a step and stops with its
        // top at the bar or its bottom at the lower edge of the window.
        const int top = y >= 0 ? std::min(blad->y() + 40, barheight) : std::max(blad->y() - 40, h - ph);
        movepage(blad->x(), top);
        return;
    }
    if (copymode)
        services::pointercross(blad);
    else
        services::pointersize(blad);
    if (!button) return;
    // A move can arrive with a button down though no press was noted; it is taken as the press, so
    // the drag starts from here and not from an old point.
    if (!pagepressed) bladmousedown(button, 0, x, y);
    if (copymode) {
        // The drag may run in any direction: from 200 back to 150 gives x1 = 150 and x2 = 200. The
        // clamp keeps the selection inside the picture.
        const int x1 = std::clamp(roundaway(std::min(dragx, x)), 0, pw),
                  x2 = std::clamp(roundaway(std::max(dragx, x)), 0, pw);
        const int y1 = std::clamp(roundaway(std::min(dragy, y)), 0, ph),
                  y2 = std::clamp(roundaway(std::max(dragy, y)), 0, ph);
        selection = QRect(x1, y1, x2 - x1, y2 - y1);
        if (selection.width() > 0 && selection.height() > 0) {
            platform::copyregion(selbox, selection.width(), selection.height(), blad->surface, x1, y1);
            board::invertframe(selbox->surface, 0);
            selbox->show();
            selbox->raise();
            selbox->refresh();
        } else {
            selbox->hide();
        }
        return;
    }
    const int oldleft = blad->x(), oldtop = blad->y();
    int left = oldleft, top = oldtop;
    // A page 2400 wide in a window of 1920 may lie from -480 to 0, so no gap opens beside it; a
    // page that fits keeps its place.
    if (pw > w) left = std::max(std::min(roundaway(oldleft + x - dragx), 0), w - pw);
    if (ph > inner) top = std::max(std::min(roundaway(oldtop + y - dragy), barheight), h - ph);
    // x is measured from the moving page. Away from the edges dragx comes out unchanged, but for
    // rounding; at an edge it takes up the rest, so the page follows as soon as the pointer turns
    // back: at left 0 with dragx 100, x = 130 makes it 130.
    dragx = oldleft + x - left;
    dragy = oldtop + y - top;
    if (left != oldleft || top != oldtop) movepage(left, top);
}

void ebook::movepage(int left, int top) {
    blad->setUpdatesEnabled(false);
    blad->move(left, top);
    blad->setUpdatesEnabled(true);
    blad->update();
}

void ebook::bladmouseup(int, int, double x, double) {
    uptime = secondsofday();
    pagepressed = false;
    const bool wascopy = copymode;
    if (copymode) {
        if (selection.width() > 0 && selection.height() > 0) {
            platform::Surface copy(selection.width(), selection.height());
            copy.image() = blad->surface.image().copy(selection);
            board::setclipboardpicture(copy);
        }
    } else {
        double dt = uptime - downtime;
        // The clock starts again at midnight: a press at 86399.9 and a release at 0.1 give
        // -86399.8, which becomes 0.2 seconds.
        if (dt < 0) dt += 86400;
        if (dt == 0) dt = 0.01;
        // A swipe is faster than 700 pixels per second: 150 pixels in 0.2 seconds are 750. Moving
        // left goes to the next page. As x is measured from the page, a page that follows the
        // pointer sideways is not turned by it.
        if (std::abs(x - swipex) / dt > 700) {
            pageindex = std::clamp(pageindex + (swipex - x > 0 ? 1 : -1), 0, std::max(0, last()));
            showpage();
        }
    }
    selbox->hide();
    selbox->resize(0, 0);
    selection = QRect();
    // The viewer is closed before the host's pastetool is called. An empty selection leaves the
    // clipboard as it was but ends the same way.
    if (wascopy) {
        endcopymode();
        closeviewer();
        if (ebookhost.pastetool) ebookhost.pastetool();
    }
}

void ebook::ebooktoolbar(int index) {
    // Button 3 is left out because its case toggles the mode: ending the mode here first would
    // make each click turn it on.
    if (index != 3) endcopymode();
    switch (index) {
    case 0: bookchosen(controls::showpopup("boeken")); break;
    case 1: chapterchosen(controls::showpopup("hoofdstukken")); break;
    case 2: pagegroupchosen(controls::showpopup("bladzijden")); break;
    case 3:
        copymode = !copymode;
        toolbutface(3, copymode);
        break;
    case 4: printpage(); break;
    case 5:
        // Goes round from own size (0) to full width (1) to full height (2) and back.
        widthmode = (widthmode + 1) % 3;
        showpage();
        break;
    case 6: memopopup(); break;
    default: break;
    }
}

void ebook::bookchosen(const std::string& result) {
    if (result == "-1" || result.empty()) return;
    services::showbusy(true);
    // bookpath follows currentbook, so the old book's position is written before the name changes.
    if (std::filesystem::is_directory(bookpath())) writelastpage(bookpath(), pageindex);
    savememos(true);
    // The old page's memos are written and gone by now. Without this, the savememos in showpage
    // would run for that page with no memos loaded and take its lines out of the file.
    memopage = -1;
    currentbook = result;
    openbook();
    showpage();
    controls::popupsetindex("boeken", services::value(result));
}

void ebook::chapterchosen(const std::string& result) {
    const int r = int(services::texttonum(result));
    if (result == "-1" || r < 0 || r >= int(chapterpages.size())) return;
    // Page codes may have gaps, so the position is looked up by the code and not computed from it.
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i].code == chapterpages[r]) pageindex = int(i);
    showpage();
    controls::popupsetindex("hoofdstukken", services::value(""));
}

void ebook::pagegroupchosen(const std::string& result) {
    const int r = int(services::texttonum(result));
    if (result == "-1" || r < 0) return;
    // Row 2, such as "0021 - 0023", starts at position 20, whatever the codes of the pages are.
    pageindex = 10 * r;
    controls::popupsetindex("bladzijden", services::value(""));
    showpage();
}

void ebook::printpage() {
    endcopymode();
    if (pages.empty()) return;
    services::printjob job = services::printdialog(this, codenumber(pages.front().code), codenumber(pages.back().code),
                                                   codenumber(pages[pageindex].code));
    if (!job.printer) return;
    services::showbusy(true);
    if (!printpages(*job.printer, job.frompage, job.topage)) services::showmessage(0, printfailuretext());
}

std::string printfailuretext() {
    const std::string text = services::langtext(textprintfailure);
    return text.empty() ? services::builtintext(1, textprintfailure) : text;
}

bool ebook::printpages(QPrinter& printer, int from, int to) {
    // Four-digit codes compare as text in the same order as numbers, so a range of 5 to 12 becomes
    // "0005" to "0012". The clamp keeps both at four digits.
    const std::string fromcode = viewerfourdigits(std::clamp(from, 0, 9999)), tocode = viewerfourdigits(std::clamp(to, 0, 9999));
    std::vector<std::string> files;
    for (const bookpage& page : pages)
        if (page.code >= fromcode && page.code <= tocode) files.push_back(bookpath() + "/" + page.file);
    // No page in the range: nothing is printed, and a file of that name stays as it is.
    if (files.empty()) return true;
    // The pages are read and painted on a worker; a print to a file is named when whole.
    return services::printonworker(printer, [files](QPrinter& target) {
        QPainter painter;
        bool started = false;
        for (const std::string& file : files) {
            // A failed write of the file ends the job here: the rest could not reach it.
            if (services::printwritefailed()) return false;
            const QImage picture = platform::readpicture(file).image;
            if (picture.isNull()) return false;
            // The painter begins with the first picture that was read, so a first page that cannot
            // be read starts no document. Each later page asks for a new sheet before it is drawn,
            // which leaves no empty sheet at the end.
            if (!started) {
                if (!painter.begin(&target)) return false;
                started = true;
            } else if (!target.newPage()) {
                return false;
            }
            const QRect area = target.pageLayout().paintRectPixels(target.resolution());
            // The smaller ratio lets the whole picture fit: 1000 x 1200 on an area of 2000 x 3000
            // gives min(2, 2.5) = 2, so 2000 x 2400 with 300 left above and below.
            const double s =
                std::min(double(area.width()) / picture.width(), double(area.height()) / picture.height());
            const int pw = roundaway(picture.width() * s), ph = roundaway(picture.height() * s);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(QRect(roundaway((area.width() - picture.width() * s) / 2),
                                    roundaway((area.height() - picture.height() * s) / 2), pw, ph),
                              picture);
        }
        return !started || painter.end();
    });
}

// The viewer is only hidden and its memos stay loaded; showing drops them if another book comes up
// next. The last page is written only if the book's folder still exists, so a removed book is not
// brought back.
void ebook::closeviewer() {
    if (bookopen) {
        savememos(false);
        services::putsetting("lastbook", currentbook);
        services::putsetting("breed", widthmode);
        if (std::filesystem::is_directory(bookpath())) writelastpage(bookpath(), pageindex);
    }
    endcopymode();
    hide();
    services::kbsend(services::kbhide);
    activated = false;
}

void ebook::minimizeviewer() {
    if (ebookhost.minimise) ebookhost.minimise();
    closeviewer();
}

void ebook::kbclick() {
    // kbfresh is set at each opening with a book, so the first click after it shows the keyboard
    // even if that is already running; later clicks toggle it.
    if (!services::kbalive() || kbfresh) {
        kbfresh = false;
        services::kbshow(std::string("Arial"), 0, 0, true);
    } else {
        services::kbsend(services::kbtoggle);
    }
}

// The viewer is reached through ebookslot when one of the two calls runs, not while the entry is
// made.
controls::toolwindowentry ebookentry() {
    return {"ebook", [] { ebookslot.show(); }, [] { ebookslot.unload(); }};
}

} // namespace ebookclock
