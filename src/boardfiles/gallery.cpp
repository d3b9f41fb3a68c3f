#include "boardfiles/gallery.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QShowEvent>

#include <csignal>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "boardfiles/boardnames.h"
#include "boardfiles/boardpair.h"
#include "boardfiles/imagefiles.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/iconstore.h"
#include "controls/popuplists.h"
#include "platform/blits.h"
#include "platform/pictures.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/longwork.h"
#include "services/settings.h"
#include "services/textutil.h"
#include "services/windowhelpers.h"

namespace boardfiles {

namespace {

constexpr int labeltop = 3, labelheight = 32, captionheight = 17;
// The message of boards whose pictures are beyond what this computer can hold.
constexpr int textpicturetoolarge = 479;
// The header and page chooser's entry of the boards set aside.
constexpr int textasidepage = 480;
constexpr int clientwidth = 125 + 635;
constexpr int clientheight = 5 * (captionheight + 88) + labelheight + 8;

QFont captionfont() {
    QFont f("Arial");
    f.setPointSizeF(9.75);
    return f;
}

// How many slots of a page are filled side by side: one a processor but the window's, and no more
// than the memory the process may use holds of the largest pictures at once. What they hold together is bounded by
// the pictures' memory account, in which a decode that does not fit waits its turn.
int fillworkers() { return platform::decodingthreads(); }

// Runs one part of a task on a thread of the worker's: a failure comes back as what it threw.
std::exception_ptr failureof(const std::function<void()>& part) {
    try {
        part();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

// What the fill of one slot found on the disk: its caption and its untinted thumbnail (null
// for a free slot). Made on a worker, taken by the window's thread once `ready` is set.
struct gallerypagefill {
    struct slotfill {
        std::string caption;
        platform::Surface thumb;
        // The slot holds a board whose picture could not be shown (beyond the memory the
        // process may use, or no picture): it shows blank, never as a free slot.
        bool unshown = false;
        bool toolarge = false; // unshown as the picture is too large for this computer
        std::exception_ptr failure;
    };
    std::array<std::string, 26> stems;
    std::array<slotfill, 26> filled;
    std::array<std::atomic<bool>, 26> ready{};
    std::atomic<bool> failed{false};
    int nextshown = 1; // the window's thread shows the slots in their order

    // Reads one slot: its side file's caption, its thumbnail file, or the thumbnail built from
    // the board (and saved for the next showing) where that file is missing or unreadable. The
    // settling of a write cut short comes first. Touches the slot's files alone.
    static void fill(const std::string& s, slotfill& f) {
        settleboardpair(s);
        std::vector<std::string> lines;
        services::readlines(s + ".pst", lines);
        f.caption = lines.size() >= 2 ? lines[1] : "";
        platform::Surface picture;
        // The picture's room in the memory account, with the thumbnail's scaling beside it, is
        // held until the thumbnail is made.
        platform::picturekeeper keep(2 * platform::picturebytes(QSize(thumbwidth, thumbheight)));
        if (services::fileexists(s + ".tmb.png", true) && loadimage(picture, s + ".tmb.png")) {
            f.thumb = platform::Surface(thumbwidth, thumbheight);
            platform::bitblt(f.thumb, 0, 0, thumbwidth, thumbheight, picture, 0, 0);
            return;
        }
        if (!services::fileexists(s + ".png", true)) return;
        if (!loadimage(picture, s + ".png")) {
            f.unshown = true;
            f.toolarge = pictureread.failed == picturereadstate::failure::toolarge;
            return;
        }
        f.thumb = platform::Surface(thumbwidth, thumbheight);
        double sw = 0, sh = 0;
        thumbsource(picture.width(), picture.height(), sw, sh);
        platform::stretchblt(f.thumb, 0, 0, thumbwidth, thumbheight, picture, 0, 0, sw, sh, platform::stretchhalftone);
        picture = platform::Surface();
        keep.release();
        // Kept for the next showing; a folder that takes no file only costs the rebuild.
        saveimage(f.thumb, s + ".tmb.png", 85);
    }

    // The whole page on the worker: the slots taken in their order by as many threads as
    // fillworkers() allows, each slot handed to the window's thread (`shown`) as it is done.
    // After a failure no further slot is begun.
    void fillall(const std::function<void()>& shown) {
        std::atomic<int> next{1};
        auto run = [&] {
            // The threads keep the window's thread's priority and leave it a processor of its
            // own (decodingthreads). Lowered, they held the window's thread up whenever it needed
            // what one of them held (the address space's lock while it mapped or gave back a
            // picture, the allocator's locks), and the process's end waited for each of them to
            // get the processor once more: beside other work on their cores they got it last,
            // and an end took seconds. They take no end signal: its handler belongs to the
            // window's side.
            sigset_t ends;
            sigemptyset(&ends);
            for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGRTMIN}) sigaddset(&ends, signal);
            pthread_sigmask(SIG_BLOCK, &ends, nullptr);
            for (int i = next++; i <= 25 && !failed; i = next++) {
                slotfill& f = filled[std::size_t(i)];
                f.failure = failureof([&] { fill(stems[std::size_t(i)], f); });
                if (f.failure) failed = true;
                ready[std::size_t(i)].store(true, std::memory_order_release);
                shown();
            }
        };
        std::vector<std::thread> helpers;
        for (int k = 1; k < fillworkers(); ++k) {
            try {
                helpers.emplace_back(run);
            } catch (const std::system_error&) {
                break; // fewer threads: the others share the slots
            }
        }
        run();
        for (std::thread& t : helpers) t.join();
    }
};

void thumbsource(int w, int h, double& sw, double& sh) {
    sw = w * std::min(double(h) / w * thumbwidth / thumbheight, 1.0);
    sh = h * std::min(double(w) / h * thumbheight / thumbwidth, 1.0);
}

saveloadform::saveloadform() {
    name = "saveload";
    setlabel = new platform::Label(this);
    setlabel->setGeometry(7, labeltop, clientwidth - 14, labelheight);
    QFont big("Arial");
    big.setPointSizeF(20.25);
    big.setBold(true);
    setlabel->setFont(big);
    setlabel->setAlignment(Qt::AlignCenter);
    setlabel->setAutoFillBackground(true);
    for (int k = 0; k < 2; ++k) {
        setselect[std::size_t(k)] = new platform::PictureBox(this, labelheight, labelheight);
        setselect[std::size_t(k)]->index = k;
    }
    setselect[0]->move(setlabel->x(), labeltop);
    setselect[1]->move(setlabel->x() + setlabel->width() - labelheight, labeltop);
    for (int i = 1; i <= 25; ++i) {
        auto* b = new platform::PictureBox(this, thumbwidth, thumbheight);
        b->index = i;
        b->name = "bord";
        b->surface.fontname = "Arial";
        b->surface.fontsize = 15.75;
        b->surface.fontbold = true;
        b->surface.fontitalic = true;
        bord[std::size_t(i)] = b;
        auto* t = new QLineEdit(this);
        t->setFrame(false);
        t->setAlignment(Qt::AlignCenter);
        t->setFont(captionfont());
        t->setObjectName("textbox" + QString::number(i));
        t->installEventFilter(this);
        textbox[std::size_t(i)] = t;
        b->mousedown = [this, i](int, int, double, double) {
            selectslot(i, false);
            // A touched slot takes the focus for its caption: typing goes to the slot in hand.
            services::safefocus(textbox[std::size_t(i)]);
            if (!textbox[std::size_t(i)]->hasFocus()) captionfocus(i);
        };
        b->mouseup = [this](int, int, double, double) { selectslot(selslot, false); };
        b->click = [this, i] { selectslot(i, true); };
        QObject::connect(t, &QLineEdit::textEdited, this, [this, i] { captionchange(i); });
    }
    for (int k = 0; k < 2; ++k) {
        fbord[std::size_t(k)] = new platform::PictureBox(this, thumbwidth, thumbheight);
        // The highlight lets the pointer through to the slot under it.
        fbord[std::size_t(k)]->setAttribute(Qt::WA_TransparentForMouseEvents);
        fbord[std::size_t(k)]->hide();
    }
    bframe = new QWidget(this);
    bframe->setGeometry(clientwidth - 125 - 3, labeltop + labelheight, 125, 113);
    for (int k = 0; k < 3; ++k) {
        auto* b = new platform::PictureBox(bframe, 117, 33);
        b->move(4, 4 + 36 * k);
        b->tag = "920";
        b->index = k;
        saveload[std::size_t(k)] = b;
        b->mousedown = [b](int, int, double, double) { controls::buttondown(b); };
        b->mouseup = [this, b](int, int, double, double) {
            controls::buttonup(b);
            if (activecaption) services::safefocus(textbox[std::size_t(activecaption)]);
        };
        b->click = [this, k] { saveloadclick(k); };
    }
    cframe = new QWidget(this);
    cframe->setGeometry(bframe->x(), clientheight - 123 - captionheight - 6, 125, 123);
    coppy = new platform::PictureBox(cframe, 117, 33);
    coppy->move(4, 4);
    deletebut = new platform::PictureBox(cframe, 117, 33);
    deletebut->move(4, 40);
    for (auto* b : {coppy, deletebut}) {
        b->tag = "920";
        b->mousedown = [b](int, int, double, double) { controls::buttondown(b); };
        b->mouseup = [this, b](int, int, double, double) {
            controls::buttonup(b);
            if (activecaption) services::safefocus(textbox[std::size_t(activecaption)]);
        };
    }
    coppy->click = [this] { coppyclick(); };
    deletebut->click = [this] { deleteclick(); };
    kb = new platform::PictureBox(cframe, 36, 36);
    kb->move(84, 84);
    kb->tag = "22";
    kb->mousedown = [this](int, int, double, double) { controls::setbuttonicon(kb, true, 0); };
    kb->mouseup = [this](int, int, double, double) {
        controls::setbuttonicon(kb, false, 0);
        if (activecaption) services::safefocus(textbox[std::size_t(activecaption)]);
    };
    kb->click = [this] { kbclick(); };
    for (int k = 0; k < 2; ++k) {
        platform::PictureBox* a = setselect[std::size_t(k)];
        const int direction = k == 0 ? 0 : 2;
        a->mousedown = [a, direction](int, int, double, double) { controls::arrowbutton(a, direction, true); };
        a->mouseup = [this, a, direction](int, int, double, double) {
            controls::arrowbutton(a, direction, false);
            if (activecaption) services::safefocus(textbox[std::size_t(activecaption)]);
        };
        a->click = [this, k] { arrowclick(k); };
    }

    load = [this] {
        controls::loadtoolwindow(this, clientwidth * services::measures.twipsx,
                                 clientheight * services::measures.twipsy, [this] {
                                     controls::colorform(this);
                                     controls::colorform(bframe);
                                     controls::colorform(cframe);
                                 });
        controls::arrowbutton(setselect[0], 0, false);
        controls::arrowbutton(setselect[1], 2, false);
        controls::setwidgetbackcolour(setlabel, tintcolour);
        activecaption = 0;
        pagebase = int(services::getnumber("bpointer", 0.0, 999.0, 0));
        if (pagebase % 25 != 0) pagebase = 0;
        controls::setbuttonicon(kb, false, 0);
        controls::roundcorners(kb, true);
        showboardpage();
    };
    closewindow = [this] { closegallery(); };
}

std::string saveloadform::stem(int box) const {
    if (pagebase != asidepage) return boardstem(pagebase + box - 1);
    // A slot of the page of boards set aside beyond the last of them holds no board.
    return std::size_t(box - 1) < asides.size() ? asides[std::size_t(box - 1)]
                                                : services::folders.boardsfolder + "currentboard.old.none";
}

std::string saveloadform::pagetitle() const {
    if (pagebase == asidepage) return services::langtext(textasidepage);
    return services::langtext(61) + " " + std::to_string(pagebase / 25 + 1);
}

void saveloadform::showEvent(QShowEvent* event) {
    controls::toolwindow::showEvent(event);
    activation();
}

void saveloadform::hideEvent(QHideEvent* event) {
    // However the window goes, the page and the edited captions are kept.
    services::putsetting("bpointer", pagebase);
    savecaptions();
    controls::toolwindow::hideEvent(event);
}

void saveloadform::activation() {
    if (activated || !isVisible()) return;
    activated = true;
    std::string title = services::titletext();
    if (!services::config.schoolname.empty()) title += " - " + services::config.schoolname;
    title += " - " + services::langtext(92);
    caption = title;
    setWindowTitle(QString::fromStdString(title));
    setgallerybuttons();
    keyboardfirst = true;
    controls::settooltip(kb, services::langtext(196));
    controls::popupadd("svl", "");
    for (int n = 1; n <= 40; ++n) controls::popupadd("svl", services::langtext(61) + " " + std::to_string(n));
    // The boards a start set aside have a page of their own, offered while there are any.
    if (!asidestems(1).empty()) controls::popupadd("svl", services::langtext(textasidepage));
    setlabel->setText(QString::fromStdString(pagetitle()));
    controls::dresswindow(this, false, true);
    startfade();
    if (activecaption)
        services::safefocus(textbox[std::size_t(activecaption)]);
    else
        services::safefocus(textbox[1]);
}

void saveloadform::drawfreeslot(platform::Surface& s) {
    const std::string text = services::langtext(38);
    s.forecolor = freeslotcolour;
    s.printat((thumbwidth - s.textwidth(text)) / 2, (thumbheight - s.textheight(text)) / 2, text);
}

void saveloadform::showboardpage() {
    services::showbusy(true);
    for (auto* b : {saveload[0], saveload[1], coppy, deletebut}) controls::enablebutton(b, false);
    // The header names the page whose slots fill from here on, and the selection of the page
    // before goes with it: a message during the fill shows the page as it is.
    if (pagebase == asidepage) asides = asidestems(25);
    setlabel->setText(QString::fromStdString(pagetitle()));
    fbord[0]->hide();
    fbord[1]->hide();
    selhasboard = false;
    auto page = std::make_shared<gallerypagefill>();
    for (int i = 1; i <= 25; ++i) {
        page->stems[std::size_t(i)] = stem(i);
        // Until its own caption has come, a slot's box holds none: the captions of the page
        // before are not this page's, and a write of the captions meanwhile (an end) leaves
        // this page's side files as they are.
        textbox[std::size_t(i)]->clear();
        captiontag[std::size_t(i)].clear();
    }
    filling = page;
    // The slots' files are read and their thumbnails built on workers, side by side, while the
    // window's thread stays in its loop; each slot shows as its turn comes.
    std::exception_ptr failure = failureof([&] {
        services::waitforwork([page, this] {
            page->fillall([page, this] {
                QMetaObject::invokeMethod(
                    this, [this] { showfilledslots(); }, Qt::QueuedConnection);
            });
        });
    });
    showfilledslots();
    filling.reset();
    for (int i = 1; i <= 25 && !failure; ++i) failure = page->filled[std::size_t(i)].failure;
    if (failure) {
        // A slot's files that keep failing stop the program, as on the window's own thread.
        try {
            std::rethrow_exception(failure);
        } catch (const services::stopawayfromwindow& stop) {
            if (stop.textnumber == services::textmemoryfailure) services::memoryfailure();
            services::diskfailure();
        }
    }
    // Boards whose pictures could not be shown are said once for the page; their files stay.
    bool unshown = false, toolarge = false;
    for (int i = 1; i <= 25; ++i) {
        unshown = unshown || page->filled[std::size_t(i)].unshown;
        toolarge = toolarge || page->filled[std::size_t(i)].toolarge;
    }
    if (unshown)
        services::showmessage(0, toolarge ? services::langtext(textpicturetoolarge) : services::langtext(351));
    // The caption being edited stays white.
    if (activecaption) controls::setwidgetbackcolour(textbox[std::size_t(activecaption)], 0xFFFFFF);
    fbord[0]->hide();
    fbord[1]->hide();
    selhasboard = false;
    setgallerybuttons();
}

namespace {

// Shows one filled slot of the page: its caption, its thumbnail (the free-slot face when it has
// none) with the tint over it, at its place.
void showslot(saveloadform& g, int i, gallerypagefill::slotfill& f) {
    platform::PictureBox* b = g.bord[std::size_t(i)];
    QLineEdit* t = g.textbox[std::size_t(i)];
    controls::setwidgetbackcolour(t, captionback);
    b->show();
    t->show();
    g.captiontag[std::size_t(i)] = f.caption;
    t->setText(QString::fromStdString(g.captiontag[std::size_t(i)]));
    platform::Surface& thumb = g.thumbs[std::size_t(i)];
    const bool shown = !f.thumb.isnull();
    thumb = shown ? std::move(f.thumb) : platform::Surface(thumbwidth, thumbheight);
    thumb.fontname = b->surface.fontname;
    thumb.fontsize = b->surface.fontsize;
    thumb.fontbold = thumb.fontitalic = true;
    if (!shown && !f.unshown) g.drawfreeslot(thumb);
    b->surface = thumb;
    b->surface.fontname = thumb.fontname;
    // The tint: every pixel ANDed with the tint colour.
    b->surface.drawmode = platform::drawmaskpen;
    b->surface.box(0, 0, thumbwidth - 1, thumbheight - 1, tintcolour, true);
    b->surface.drawmode = platform::drawcopypen;
    b->refresh();
    controls::roundcorners(b, true);
    const int left = 7 + 125 * ((i - 1) / 5);
    const int top = controls::captionheight + labeltop + labelheight + 4 + ((i - 1) % 5) * (captionheight + 88);
    b->move(left, top);
    t->setGeometry(left, top + 83, thumbwidth, captionheight);
}

} // namespace

void saveloadform::showfilledslots() {
    if (!filling) return;
    gallerypagefill& page = *filling;
    while (page.nextshown <= 25 && page.ready[std::size_t(page.nextshown)].load(std::memory_order_acquire)) {
        gallerypagefill::slotfill& f = page.filled[std::size_t(page.nextshown)];
        if (f.failure) return; // the stop follows once the work is done
        showslot(*this, page.nextshown++, f);
    }
}

void saveloadform::selectslot(int i, bool final) {
    fbord[0]->hide();
    if (i > 0) {
        selhasboard = services::fileexists(stem(i) + ".png", true);
        fbord[0]->move(bord[std::size_t(i)]->pos());
        fbord[0]->surface = thumbs[std::size_t(i)];
        fbord[0]->refresh();
        controls::roundcorners(fbord[0], true);
        fbord[0]->show();
        fbord[0]->raise();
    }
    if (final) {
        fbord[1]->move(fbord[0]->pos());
        fbord[1]->surface = fbord[0]->surface;
        fbord[1]->refresh();
        controls::roundcorners(fbord[1], true);
        fbord[1]->setVisible(i > 0);
        fbord[1]->raise();
        fbord[0]->raise();
        selslot = i;
        setgallerybuttons();
    }
}

void saveloadform::captionfocus(int i) {
    if (activecaption && activecaption != i) {
        QLineEdit* old = textbox[std::size_t(activecaption)];
        old->setText(QString::fromStdString(tidycaption(old->text().toStdString())));
        controls::setwidgetbackcolour(old, captionback);
        old->deselect();
    }
    if (activecaption == i) return;
    activecaption = i;
    controls::setwidgetbackcolour(textbox[std::size_t(i)], 0xFFFFFF);
    selectslot(i, true);
}

void saveloadform::captionchange(int i) {
    QLineEdit* t = textbox[std::size_t(i)];
    const QFontMetrics metrics(t->font());
    QString text = t->text();
    if (metrics.horizontalAdvance(text) <= t->width()) return;
    const int caret = t->cursorPosition();
    while (!text.isEmpty() && metrics.horizontalAdvance(text) > t->width()) text.chop(1);
    t->setText(text);
    t->setCursorPosition(std::min(caret, int(text.size())));
}

void saveloadform::arrowclick(int index) {
    savecaptions();
    if (activecaption) controls::setwidgetbackcolour(textbox[std::size_t(activecaption)], captionback);
    activecaption = 0;
    pagebase += index * 50 - 25;
    if (pagebase < 0) pagebase = 975;
    if (pagebase > 975) pagebase = 0;
    showboardpage();
    services::safefocus(textbox[1]);
    if (!textbox[1]->hasFocus()) captionfocus(1); // a window without the focus selects all the same
}

void saveloadform::closegallery() {
    setalpha(0);
    transtimer->setenabled(false);
    hide();
    services::kbsend(0);
    activated = false;
}

void saveloadform::kbclick() {
    if (!services::kbalive() || keyboardfirst) {
        keyboardfirst = false;
        services::kbshow(std::string("Arial"), 0, 0, true);
    } else {
        services::kbsend(2);
    }
}

void saveloadform::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier))) {
        closegallery();
        return;
    }
    controls::toolwindow::keyPressEvent(event);
}

bool saveloadform::eventFilter(QObject* watched, QEvent* event) {
    for (int i = 1; i <= 25; ++i) {
        if (watched != textbox[std::size_t(i)]) continue;
        if (event->type() == QEvent::FocusIn) {
            captionfocus(i);
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                const int next = i == 25 ? 1 : i + 1;
                services::safefocus(textbox[std::size_t(next)]);
                if (!textbox[std::size_t(next)]->hasFocus()) captionfocus(next);
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                closegallery();
                return true;
            }
        }
        break;
    }
    return controls::toolwindow::eventFilter(watched, event);
}

controls::toolwindowentry galleryentry() {
    return {"saveload",
            [] {
                if (!galleryslot.loaded()) services::showbusy(true);
                galleryslot.show();
            },
            [] { galleryslot.unload(); }};
}

} // namespace boardfiles
