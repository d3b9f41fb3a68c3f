/*
 * Runs an on-screen keyboard whose keys are child boxes and whose presses go out as key-sending
 * text. A rebuild clears the old boxes, lays out new ones from row texts, draws them, sizes the
 * window and fades it in by timer. A press goes from its box through keydown to presskey; keyup
 * then carries out the face swap that presskey only marks as pending. Text from the link either
 * shows, hides or ends the keyboard, or changes the stored settings and rebuilds. These paths
 * share the modifier flags, the key tags and the timers, so their order of steps matters.
 */
#include "keyboard/keyboard.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QTime>
#include <QWindow>

#include "display/windowstates.h"
#include "keyboard/kbkinds.h"

namespace keyboard {

// The lowest byte is red and the third is blue, so 255 is pure red, the colour of the pressed
// close button.
QColor colourof(unsigned bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

namespace {

constexpr unsigned captioncolour = 0x723039; // red 57, green 48, blue 114
constexpr unsigned pressedbutton = 13417140; // red 180, green 186, blue 204

// The cast matters: tolower is undefined for negative values, which the bytes of UTF-8 text can be
// where char is signed.
std::string lowercase(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trimspaces(const std::string& s) {
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    const std::size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

// The size test keeps a lone quote from counting as both the opening and the closing one. Spaces
// just inside the quotes are trimmed too; text without quotes comes back unchanged.
std::string unquote(const std::string& v) {
    if (v.size() > 1 && v.front() == '"' && v.back() == '"') return trimspaces(v.substr(1, v.size() - 2));
    return v;
}

// Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 only continue a character:
// an accented letter of two bytes counts as 1.
std::size_t codepoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The size factor of a step; a step outside 1 to 5 sizes the keys as the nearest of them.
double scaleof(double step) { return 1 + (std::clamp(step, 1.0, 5.0) - 1) / 4; }

// One key of a row as addkeyrow makes it.
struct rowkey {
    std::string face, shifted;
    unsigned colour;
    modifierlist list;
    double left, top, width, height;
};

// Walks one row text; calls make for every key, in order.
template <class F>
void walkrow(int row, const std::u32string& unshifted, const std::u32string& shifted, double scale, F make) {
    double x = 8;
    for (std::size_t i = 0; i < unshifted.size(); ++i) {
        char32_t u = unshifted[i];
        // The two texts are read at the same index, so a shifted text has to keep the same
        // positions, including both places a special key takes. Past its end a key shows its
        // unshifted character in both states.
        char32_t s = i < shifted.size() ? shifted[i] : u;
        double width = 30;
        unsigned colour = keywhite;
        modifierlist list = modifierlist::none;
        std::string face, shiftedface;
        bool gap = false;
        // A 0 announces a special key and the element after it is the key's code, so the index
        // moves on twice. A text that ends right after the 0 is read as if code 8 followed.
        if (u == 0) {
            ++i;
            const int code = i < unshifted.size() ? int(unshifted[i]) : 8;
            const auto special = specialkeys(code);
            if (!special || special->gap) {
                gap = true;
            } else {
                width = special->width;
                face = special->face;
                shiftedface = special->shifted;
                colour = special->colour;
                list = special->list;
            }
        } else if (u == 8) {
            gap = true;
        } else {
            if (u == ' ') width = 150;
            // A blank face still makes a key of normal width; only its text is empty.
            face = u == blankface ? std::string() : utf8(u);
            shiftedface = s == blankface ? std::string() : utf8(s);
        }
        if (gap) {
            x += 5 * scale;
            continue;
        }
        // The 28 pixels of the title strip do not grow with the scale, only the row step of 35
        // does: row 2 at step 5 (scale 2) starts at 35 * 2 * 2 + 28 = 168.
        make(rowkey{face, shiftedface, colour, list, x, 35 * row * scale + 5 + 23, width * scale, 30 * scale});
        x += (width + 5) * scale;
    }
}

} // namespace

// The length is found by halving, so a title of any length costs a few dozen measurements; no
// character of the title strip's font is narrower than a quarter pixel, so beginnings longer
// than four characters a pixel cannot fit and are never measured.
std::string fittingbeginning(const std::string& text, double room,
                             const std::function<double(const std::string&)>& width) {
    // ends[n] is the byte length of the first n characters, so a cut cannot split a character: an
    // "a" followed by a two-byte letter gives 0, 1, 3.
    std::vector<std::size_t> ends{0}; // byte offsets at which the text may be cut
    for (std::size_t i = 1; i <= text.size(); ++i)
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
    // The halving relies on the width not shrinking as the beginning grows.
    const auto fits = [&](std::size_t n) { return width(text.substr(0, ends[n])) <= room; };
    const std::size_t most = ends.size() - 1;
    // A room of 10 pixels limits the search to 56 characters. With no room, or with an empty text,
    // the bound is 0, nothing is measured and the result is empty.
    const double bound = room > 0 ? std::min(room * 4 + 16, double(most)) : 0;
    // The empty beginning is the answer when nothing longer fits, also when not even it fits
    // (a room below zero): it is never measured, and the search only looks above it.
    std::size_t lo = 0, hi = std::size_t(bound);
    // The whole text is tried first, so a title that fits costs one measurement. If it fails it is
    // taken out of the search.
    if (hi == most && hi > 0) {
        if (fits(hi)) return text;
        --hi;
    }
    while (lo < hi) {
        // Rounding up keeps the loop moving: with lo 3 and hi 4, a middle rounded down would be 3
        // and setting lo to it would change nothing.
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return text.substr(0, ends[lo]);
}

// Uses the same walkrow as addkeyrow, so the places agree with those of a real window of that
// kind, layout and step without any box being made. Faces go through replacecodes just as in
// keycaption.
std::vector<keyplace> keyplaces(int kind, int layout, double step) {
    std::vector<keyplace> places;
    const std::vector<keyrow> rows = keyboardrows(kind, layout);
    for (std::size_t r = 0; r < rows.size(); ++r)
        walkrow(int(r), rows[r].unshifted, rows[r].shifted, scaleof(step), [&](const rowkey& k) {
            places.push_back({replacecodes(k.face), k.left, k.top, k.width, k.height});
        });
    return places;
}

keyboard::keyboard(kbsender* sender) : QWidget(nullptr), sender(sender) {
    // Load: a frameless tool window on top of the others that never takes the focus.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Kolvex"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colourof(windowcolour));
    setPalette(palette);
    setAutoFillBackground(true);

    cap = new kbbox(this);
    cap->backcolor = colourof(windowcolour);
    cap->forecolor = colourof(captioncolour);
    cap->fontname = "Arial";
    cap->fontsize = 9;
    cap->bold = true;
    closebut = new kbbox(this);
    changebut = new kbbox(this);
    sizbut = new kbbox(this);
    closebut->fontname = "System";
    closebut->fontsize = 9.75;
    closebut->bold = true;
    changebut->fontname = sizbut->fontname = "Wingdings";
    changebut->fontsize = sizbut->fontsize = 8.25;
    for (kbbox* b : {closebut, changebut, sizbut}) {
        b->backcolor = colourof(windowcolour);
        b->place(0, 0, 34, 28);
    }
    // The first key box lasts as long as the window. Rebuilding deletes the other boxes and reuses
    // this one, and new boxes copy its font, size and character set.
    key.push_back(makekey(0));
    key[0]->hide();

    // The value nokbtop means that no place has been chosen, which makes the next rebuild put the
    // window in the lower right corner.
    kbtop = nokbtop;
    siz = kbnumtotext(kbstep);

    // Dragging by the title strip.
    cap->onmousedown = [this](kbbox*, Qt::MouseButton, QPointF p) {
        // The grab point is kept relative to the strip, which starts at the window's own corner,
        // so it can be subtracted from the pointer's screen position during the drag.
        kbgrabx = p.x();
        kbgraby = p.y();
    };
    cap->onmousemove = [this](kbbox* box, Qt::MouseButton buttons, QPointF) {
        if (buttons == Qt::NoButton) return;
        // The window's left + (x - kbgrabx), taken from the pointer's place on the screen:
        // a move that comes before the window system reports the last move stays right.
        kbleft = (box->globalpos.x() - kbgrabx) * twipsperpixel;
        kbtop = (box->globalpos.y() - kbgraby) * twipsperpixel;
        move(int(std::lround(kbleft / twipsperpixel)), int(std::lround(kbtop / twipsperpixel)));
    };
    closebut->onmousedown = [this](kbbox*, Qt::MouseButton, QPointF) { closebutton(true); };
    closebut->onmouseup = [this](kbbox*, Qt::MouseButton, QPointF) { closebutton(false); };
    // Closing only hides the window; the program goes on and the link can show it again.
    closebut->onclick = [this](kbbox*) { showhide(0); };
    changebut->onmousedown = [this](kbbox*, Qt::MouseButton, QPointF) { changebutton(true); };
    changebut->onmouseup = [this](kbbox*, Qt::MouseButton, QPointF) { changebutton(false); };
    changebut->onclick = [this](kbbox*) {
        // Swaps kinds 0 and 1. The result would make no sense for other kinds, and arrangekeys
        // hides this button from kind 2 up.
        kbkind = 1 - kbkind;
        kbtop = nokbtop;
        rebuildkeyboard();
    };
    sizbut->onmousedown = [this](kbbox*, Qt::MouseButton, QPointF) { sizbutton(true); };
    sizbut->onmouseup = [this](kbbox*, Qt::MouseButton, QPointF) { sizbutton(false); };
    sizbut->onclick = [this](kbbox*) {
        kbstep = kbstep + 1;
        kbtop = nokbtop;
        // From a step configured outside 1 to 5 the button still comes back to 1.
        if (kbstep >= 6) kbstep = 1;
        siz = kbnumtotext(kbstep);
        rebuildkeyboard();
    };

    reptimer.setSingleShot(false);
    connect(&reptimer, &QTimer::timeout, this, [this] { repeattick(); });
    // The quarter second runs between showhide(2), which hides the window and calls onending, and
    // the actual quit, so the event loop can still do work in between.
    quittimer.setInterval(250);
    quittimer.setSingleShot(true);
    connect(&quittimer, &QTimer::timeout, this, [this] {
        kbhookwindow(nullptr, 0);
        if (onquit)
            onquit();
        else
            QCoreApplication::quit();
    });
    transtimer.setInterval(20);
    connect(&transtimer, &QTimer::timeout, this, [this] { transtick(); });

    // Seconds since midnight, so the value falls back to 0 once a day; keydown allows for that.
    // Being a stored function, it can be replaced by another clock.
    timeofday = [] { return QTime::currentTime().msecsSinceStartOfDay() / 1000.0; };
}

keyboard::~keyboard() { kbhookwindow(nullptr, 0); }

// The handlers pass the box's own index on, so a box must stand in the key list at exactly the
// index it was made with.
kbbox* keyboard::makekey(int index) {
    auto* k = new kbbox(this, index);
    k->forecolor = QColor(64, 64, 64);
    k->onmousedown = [this](kbbox* b, Qt::MouseButton, QPointF) { keydown(b->index, b->eventtime); };
    k->onmouseup = [this](kbbox* b, Qt::MouseButton, QPointF) { keyup(b->index); };
    return k;
}

void keyboard::hookbox(kbbox* box) { kbhookwindow(box, 0); }

double keyboard::sizescale() const { return scaleof(kbstep); }

void keyboard::sendkeys(const std::string& text) {
    // Without a sender the keys still draw and change state, but nothing is sent.
    if (sender) sender->sendkeys(text);
}

void keyboard::stoprepeat() {
    reptimer.stop();
    // Clearing the held key as well means that a tick arriving after the stop finds nothing to
    // repeat.
    heldkey = -1;
}

// ---- start, rebuild, show and hide ----

void keyboard::rebuildkeyboard(std::function<void()> done) {
    const auto started = std::chrono::steady_clock::now();
    // Each rebuild takes a new number, by which the delayed step at the end can tell whether a
    // later rebuild has replaced it.
    const int generation = ++rebuildgeneration;
    resize(0, 0);
    hide();
    transtimer.stop();
    stoprepeat();
    setalpha(0);
    // New keys start with their unshifted faces first, so the modifiers and a pending swap must be
    // cleared before they are built.
    kbshift = kbcaps = kbctrl = kbalt = kbswappending = false;
    buildkeyboard();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect whole = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    // This has to follow buildkeyboard, which sets the window's size. On a screen 1024 pixels
    // wide, a window of 500 gets its left edge at 1024 - 500 - 25 = 499.
    if (kbtop == nokbtop) {
        kbleft = whole.width() * twipsperpixel - width() * twipsperpixel - 25 * twipsperpixel;
        kbtop = whole.height() * twipsperpixel - height() * twipsperpixel - 25 * twipsperpixel;
    }
    changebut->setToolTip(QString::fromStdString(kbtipchange));
    closebut->setToolTip(QString::fromStdString(kbtipclose));
    sizbut->setToolTip(QString::fromStdString(kbtipsize));
    move(int(std::lround(kbleft / twipsperpixel)), int(std::lround(kbtop / twipsperpixel)));
    setVisible(kbvisible);
    showpointer(!kbnomouse);
    // Measured before the pause, so the 200 ms wait below is not part of it.
    lastrebuildms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (onstate) onstate();
    // A hidden keyboard has no fade to wait for, so done runs before this method returns;
    // otherwise it runs after the pause.
    if (!kbvisible) {
        if (done) done();
        return;
    }
    // The pause lets the window system show the keyboard before it fades in; other events
    // run meanwhile, and a later rebuild takes the fade over.
    QTimer::singleShot(200, this, [this, generation, done] {
        // Only the latest rebuild starts the fade, but done is called for a replaced one too, so
        // its caller is not left waiting.
        if (generation == rebuildgeneration && kbvisible) transtimer.start();
        if (done) done();
    });
}

void keyboard::setalpha(int alpha) {
    kbalpha = alpha;
    setWindowOpacity(alpha / 255.0);
    // Each step of a fade goes to the X server at once, not when the next X event comes.
    display::flushwindowsystem();
}

void keyboard::showEvent(QShowEvent* event) {
    // Right before the window maps (a window manager drops a window's states when it is hidden):
    // no taskbar or pager lists the keyboard. The toolkit adds its own states (above) to these
    // as it maps the window.
    display::keepofftaskbar(windowHandle());
    QWidget::showEvent(event);
}

void keyboard::transtick() {
    if (kbalpha < 230) {
        // Covers about a sixteenth of what is left, rounded up so that the fade cannot stall: from
        // 0 the step is floor(14.375 + 0.99) = 15, and from 229 it is 1, which lands exactly on
        // 230.
        setalpha(kbalpha + int(std::floor((230 - kbalpha) / 16.0 + 0.99)));
    }
    if (kbalpha >= 230) transtimer.stop();
}

// Takes 0 to hide, 1 to toggle and 2 to end the program. The fade and the key repeat stop first in
// each case, so a key held while the window goes away does not keep typing.
void keyboard::showhide(int how) {
    transtimer.stop();
    stoprepeat();
    setalpha(0);
    if (how == 0) {
        kbvisible = false;
        hide();
    } else if (how == 1) {
        // Toggling goes by what the window really is, not by the stored wish, and then brings the
        // wish into line.
        kbvisible = !isVisible();
        setVisible(kbvisible);
        if (kbvisible) transtimer.start();
    } else if (how == 2) {
        hide();
        if (onending) onending();
        quittimer.start();
    }
    if (onstate) onstate();
}

void keyboard::showpointer(bool how) {
    // A display count as the system keeps it: below 0 the pointer is hidden over the window.
    auto call = [this](bool show) {
        ++showcursorcalls;
        displaycount += show ? 1 : -1;
        return displaycount;
    };
    if (how) {
        // Shows raise the count even when the pointer is already visible, and hiding undoes them
        // all: from 3 it counts 2, 1, 0, -1 and stops.
        if (call(true) < 0)
            while (call(true) < 0) {}
    } else {
        if (call(false) >= 0)
            while (call(false) >= 0) {}
    }
    if (displaycount < 0)
        setCursor(Qt::BlankCursor);
    else
        unsetCursor();
}

// ---- the keyboard link ----

int keyboard::linkcommand(const std::string& text) {
    const std::string t = lowercase(trimspaces(text));
    // The result is the argument showhide takes; -1 means the text is a configuration.
    return t == "hide" ? 0 : t == "toggle" ? 1 : t == "exit" ? 2 : -1;
}

void keyboard::linkexecute(const std::string& text, std::function<void()> done) {
    if (const int command = linkcommand(text); command >= 0) {
        showhide(command);
        if (done) done();
        return;
    }
    // The settings must be stored first, because the rebuild reads kind, layout, size and
    // visibility from them.
    storeconfig(text);
    rebuildkeyboard(std::move(done));
}

void keyboard::storeconfig(const std::string& s) {
    // The added semicolons give the first and last items the same borders as the others, so a
    // search for ";font:" matches only at the start of an item.
    std::string c = ";" + s + ";";
    bool inquotes = false;
    for (char& ch : c) {
        if (ch == '"') inquotes = !inquotes;
        if (!inquotes) {
            // Outside quotes case and spaces do not count: Size: 2; Font: "My Font" becomes
            // ;size:2;font:"My Font"; with the quoted name intact. Spaces are first marked with
            // nul bytes and erased together after the loop.
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
            if (ch == ' ') ch = '\0';
        }
    }
    c.erase(std::remove(c.begin(), c.end(), '\0'), c.end());
    c = kbreplaceall(c, "::", ";");
    c = kbreplaceall(c, ";;", ";");
    // Gives the first item of that name, up to the next semicolon. When there is none it returns
    // false and leaves the output alone, so a configuration changes only the settings it names.
    auto value = [&](const char* name, std::string& out) {
        const std::string item = name;
        const std::size_t p = c.find(item);
        if (p == std::string::npos) return false;
        const std::size_t from = p + item.size();
        const std::size_t q = c.find(';', from);
        if (q == std::string::npos) return false;
        out = c.substr(from, q - from);
        return true;
    };
    std::string v;
    if (value(";keyboard:", v)) {
        // Another kind can have another size, so the old position is given up.
        kbkind = kbtexttonum(v);
        kbtop = nokbtop;
    }
    if (value(";font:", v)) kbfont = unquote(v);
    if (value(";charset:", v)) kbcharset = kbtexttonum(v);
    if (value(";copyright:", v)) kbtitle = unquote(v);
    if (value(";visible:", v)) kbvisible = kbtexttonum(v) != 0;
    if (value(";layout:", v)) kblayout = kbtexttonum(v);
    if (value(";tipclose:", v)) kbtipclose = unquote(v);
    if (value(";tipchange:", v)) kbtipchange = unquote(v);
    if (value(";tipsize:", v)) kbtipsize = unquote(v);
    // Only -1 hides the pointer, whereas any number other than 0 counts as yes for visible.
    if (value(";nomouse:", v)) kbnomouse = kbtexttonum(v) == -1;
    if (value(";size:", v)) {
        kbstep = kbtexttonum(v);
        siz = kbnumtotext(kbstep);
    }
}

// ---- title-strip buttons and fonts ----

void keyboard::closebutton(bool pressed) {
    kbbox* b = closebut;
    b->forecolor = Qt::white;
    b->linewidth = 2;
    b->backcolor = pressed ? colourof(255) : colourof(windowcolour);
    b->cls();
    const double w = b->width(), h = b->height();
    // The cross is 12 pixels square and centred: in the 34 by 28 button it runs from 11, 8 to 23,
    // 20.
    const double l = (w - 12) / 2, t = (h - 12) / 2, r = l + 12, bt = t + 12;
    b->line(l, t, r, bt);
    b->line(l, bt, r, t);
}

void keyboard::changebutton(bool pressed) {
    kbbox* b = changebut;
    b->forecolor = Qt::white;
    b->backcolor = pressed ? colourof(pressedbutton) : colourof(windowcolour);
    b->fontsize = b->height() / 2.0; // points: half the height in pixels
    b->cls();
    const std::string mark = symbolglyphs(b->fontname, "7");
    b->currentx = (b->width() - b->textwidth(mark)) / 2;
    b->currenty = (b->height() - b->textheight(mark)) / 2;
    b->print(mark);
}

void keyboard::sizbutton(bool pressed) {
    kbbox* b = sizbut;
    b->forecolor = Qt::white;
    b->linewidth = 1;
    b->backcolor = pressed ? colourof(pressedbutton) : colourof(windowcolour);
    const double cx = b->width() / 2.0, cy = b->height() / 2.0;
    const double L = cx - 6, R = cx + 6, T = cy - 6, B = cy + 6;
    b->cls();
    // Below step 5 the arrow heads sit at the outer corners, pointing outwards, as the next click
    // enlarges the keys. From step 5 on they sit at the inner ends, pointing inwards, as the next
    // click goes back to step 1.
    const double s = kbstep < 5 ? 12 / 2.6 : 12 / 2.8;
    b->line(L, T, L + s, T + s);
    b->line(R, T, R - s, T + s);
    b->line(L, B, L + s, B - s);
    b->line(R, B, R - s, B - s);
    const double a = 12 / 2.6;
    if (kbstep < 5) {
        b->line(L, T, L, T + a);
        b->line(L, T, L + a, T);
        b->line(L, B, L, B - a);
        b->line(L, B, L + a, B);
        b->line(R, T, R, T + a);
        b->line(R, T, R - a, T);
        b->line(R, B, R, B - a);
        b->line(R, B, R - a, B);
    } else {
        const double l = L + s, t = T + s, r = R - s, bt = B - s;
        b->line(l, t, l, t - a);
        b->line(l, t, l - a, t);
        b->line(l, bt, l, bt + a);
        b->line(l, bt, l - a, bt);
        b->line(r, t, r, t - a);
        b->line(r, t, r + a, t);
        b->line(r, bt, r, bt + a);
        b->line(r, bt, r + a, bt);
    }
}

// A null pointer keeps the box's present name, size or character set.
void keyboard::setfont(kbbox* box, const std::string* fname, const double* fsize, const double* fcharset) {
    const std::string name = fname ? *fname : box->fontname;
    // A character set from the configuration may be any number; beyond 0 to 255 it is 1.
    int charset = box->charset;
    if (fcharset) charset = *fcharset >= 0 && *fcharset <= 255 ? int(*fcharset) : 1;
    const double oldsize = box->fontsize;
    auto fold = [](std::string x) { return kbreplaceall(lowercase(std::move(x)), "  ", " "); };
    const std::string wanted = fold(name);
    // The family asked for is what is compared, never the face the font system picks, and
    // two passes at most: a font that is not installed is drawn in its stand-in.
    for (int pass = 0; pass < 2 && fold(box->fontname) != wanted; ++pass) box->fontname = name;
    box->bold = false;
    box->italic = false;
    // Only a size passed in is scaled: 12 at step 3 becomes 12 * 1.5 = 18. The box's own size has
    // been scaled already and would grow with every call if it were scaled again.
    box->fontsize = fsize ? *fsize * sizescale() : oldsize;
    box->charset = charset;
    // Does nothing when the name was accepted above. Otherwise the first pass sets the wanted
    // character set and the second falls back to 1.
    for (int pass = 0; pass < 2 && fold(box->fontname) != wanted; ++pass) {
        box->fontname = name;
        box->charset = charset;
        charset = 1;
    }
}

// ---- keyboards and keys ----

void keyboard::buildkeyboard() {
    addkeyrow(-1);
    const double k = kbkind, l = kblayout;
    // The kind and the layout come from the configuration as any number. A kind such as 1.5 or 12
    // adds no rows, and a layout other than 0, 1 or 2 is passed on as -1.
    const bool wholekind = k == std::floor(k) && k >= 0 && k <= 9;
    const int layout = l == std::floor(l) && l >= 0 && l <= 2 ? int(l) : -1;
    if (wholekind) {
        const std::vector<keyrow> rows = keyboardrows(int(k), layout);
        for (std::size_t r = 0; r < rows.size(); ++r) addkeyrow(int(r), rows[r].unshifted, rows[r].shifted);
    }
    drawallkeys(true);
    arrangekeys();
}

// A negative row clears the keyboard and must come before the rows are added; a row from 0 up
// appends its keys after those already there.
void keyboard::addkeyrow(int row, const std::u32string& unshifted, const std::u32string& shifted) {
    if (row < 0) {
        // The hook is given up before the boxes that were handed to it are deleted.
        kbhookwindow(nullptr, 0);
        for (std::size_t i = 1; i < key.size(); ++i) delete key[i];
        key.resize(1);
        key[0]->hide();
        keycount = 0;
        // Set before any row is added, because each further key copies its font size from this
        // box.
        key[0]->fontsize = 12 * sizescale();
        shiftkeys.clear();
        capskeys.clear();
        ctrlkeys.clear();
        altkeys.clear();
        hookbox(cap);
        hookbox(closebut);
        hookbox(changebut);
        return;
    }
    walkrow(row, unshifted, shifted, sizescale(), [&](const rowkey& k) {
        // The count is raised only at the end of this function, so here it is the index of the key
        // being made.
        switch (k.list) {
        case modifierlist::shift: shiftkeys.push_back(keycount); break;
        case modifierlist::caps: capskeys.push_back(keycount); break;
        case modifierlist::ctrl: ctrlkeys.push_back(keycount); break;
        case modifierlist::alt: altkeys.push_back(keycount); break;
        case modifierlist::none: break;
        }
        kbbox* b;
        if (keycount == 0) {
            b = key[0];
        } else {
            b = makekey(keycount);
            b->fontname = key[0]->fontname;
            b->fontsize = key[0]->fontsize;
            b->charset = key[0]->charset;
            key.push_back(b);
        }
        // Holds both faces with a nul byte between them, the one in use first. The explicit
        // one-character string is needed because appending the literal "\0" would add nothing.
        b->tag = k.face + std::string(1, '\0') + k.shifted;
        b->fillcolor = k.colour;
        b->place(k.left, k.top, k.width, k.height);
        roundkey(b);
        hookbox(b);
        b->show();
        ++keycount;
    });
}

std::string keyboard::keycaption(int index) const {
    if (index < 0 || index >= int(key.size())) return "";
    const std::string& t = key[std::size_t(index)]->tag;
    return replacecodes(t.substr(0, t.find('\0')));
}

void keyboard::arrangekeys() {
    double right = 0, bottom = 0;
    for (kbbox* k : key) {
        // The right edge takes a margin of 8 less one pixel: a key at 8 that is 30 wide asks for a
        // window of 45.
        right = kbmax(right, k->left + k->w + 8 - 1);
        bottom = kbmax(bottom, k->top + k->h + 8 - 1);
    }
    clientwidth = right;
    clientheight = bottom;
    resize(int(std::lround(right)), int(std::lround(bottom)));
    roundkey(this);
    cap->place(0, 0, width(), 28);
    cap->cls();
    // From here x moves left past each button and ends as the room for the title. A window of 400
    // with all three buttons gives 400 - 3 * 34 - 16 = 282.
    double x = width() - closebut->width();
    closebut->place(x, 0, 34, 28);
    closebutton(false);
    x -= sizbut->width();
    sizbut->place(x, 0, 34, 28);
    sizbutton(false);
    if (kbkind < 2) {
        x -= changebut->width();
        changebut->place(x, 0, 34, 28);
        changebut->show();
        changebutton(false);
    } else {
        changebut->hide();
    }
    // The title starts at 8, so taking off 16 leaves 8 pixels free on either side of it.
    x -= 16;
    std::string title = kbtitle;
    cap->currenty = (cap->height() - cap->textheight(title)) / 2;
    cap->currentx = 8;
    // A strip narrower than its buttons shows no title; a shortened one has the whole title as
    // its tooltip.
    title = fittingbeginning(title, x, [this](const std::string& t) { return cap->textwidth(t); });
    cap->setToolTip(title.size() < kbtitle.size() ? QString::fromStdString(kbtitle) : QString());
    shown_title = title;
    cap->print(title);
    // The strip spans the full width, so it is raised first and the buttons after it; the other
    // way round it would cover them.
    cap->raise();
    closebut->raise();
    sizbut->raise();
    changebut->raise();
}

void keyboard::drawkey(int index, bool down) {
    if (index < 0 || index >= int(key.size())) return;
    kbbox* k = key[std::size_t(index)];
    k->backcolor = down ? QColor(0, 0, 128) : colourof(k->fillcolor);
    k->forecolor = down ? QColor(255, 255, 255) : QColor(64, 64, 64);
    std::string s = keycaption(index);
    k->cls();
    const double w = k->width(), h = k->height();
    // A face may carry a font and a size ahead of its caption: "Arial:14:x" draws x in Arial at
    // 14, and "Arial:x" uses 12. A colon in first place belongs to the caption, so the colon key
    // itself still works.
    const std::size_t colon = s.find(':');
    if (colon != std::string::npos && colon >= 1) {
        const std::string font = s.substr(0, colon);
        s = s.substr(colon + 1);
        double size = 12;
        const std::size_t colon2 = s.find(':');
        if (colon2 != std::string::npos && colon2 >= 1) {
            size = kbtexttonum(s.substr(0, colon2));
            s = s.substr(colon2 + 1);
        }
        const double charset = 0;
        setfont(k, &font, &size, &charset);
    }
    // The caption ends at an equals sign, searched for from the second character on, so a key
    // showing "=" keeps its face.
    const std::size_t eq = s.size() > 1 ? s.find('=', 1) : std::string::npos;
    std::string caption = eq == std::string::npos ? s : s.substr(0, eq);
    caption = symbolglyphs(k->fontname, caption);
    k->currentx = std::floor((w - k->textwidth(caption)) / 2);
    if (std::string(",.").find(caption) != std::string::npos) {
        // A comma or full stop is bold and sits higher by a quarter of the text height: with a key
        // of 30 and text of 16 it starts at 3, where other captions start at 7.
        k->currenty = std::floor((h - 1.5 * k->textheight(caption)) / 2);
        k->bold = true;
    } else {
        k->currenty = std::floor((h - k->textheight(caption)) / 2);
        k->bold = false;
    }
    k->print(caption);
}

void keyboard::drawallkeys(bool withfonts) {
    for (int i = 0; i < int(key.size()); ++i) {
        if (withfonts) {
            const std::string s = keycaption(i);
            // A single character takes the configured font and character set, and a longer caption
            // takes Arial. A face that names its own font is skipped here, since drawkey sets that
            // font at each drawing.
            if (codepoints(s) == 1) {
                setfont(key[std::size_t(i)], &kbfont, nullptr, &kbcharset);
            } else {
                const std::size_t colon = s.find(':');
                if (colon == std::string::npos || colon == 0) {
                    const std::string arial = "Arial";
                    const double charset = 0;
                    setfont(key[std::size_t(i)], &arial, nullptr, &charset);
                }
            }
        }
        drawkey(i, false);
    }
}

void keyboard::drawmodifierkeys() {
    // The order must match that of the lists below and of drawndown, where each modifier's last
    // drawn state is kept so that only changed ones are redrawn.
    const bool on[4] = {kbctrl, kbalt, kbshift, kbcaps};
    const std::vector<int>* lists[4] = {&ctrlkeys, &altkeys, &shiftkeys, &capskeys};
    for (int m = 0; m < 4; ++m) {
        if (on[m] && !drawndown[m]) {
            drawndown[m] = true;
            for (int i : *lists[m]) drawkey(i, true);
        } else if (!on[m] && drawndown[m]) {
            drawndown[m] = false;
            for (int i : *lists[m]) drawkey(i, false);
        }
    }
}

void keyboard::swapkeyfaces() {
    for (kbbox* k : key) {
        const std::size_t p = k->tag.find('\0');
        if (p == std::string::npos) continue;
        // Exchanges the two halves of the tag, so keycaption, and with it both drawing and
        // sending, uses the other face. A second swap restores the first state.
        k->tag = k->tag.substr(p + 1) + std::string(1, '\0') + k->tag.substr(0, p);
    }
    drawallkeys(false);
}

// ---- key presses ----

void keyboard::keydown(int index, std::optional<std::uint32_t> when) {
    const double now = timeofday();
    if (index == kblastkey) {
        double elapsed;
        // The stamps of the events themselves are preferred, as they are not stretched when the
        // window's thread was busy; the clock serves when either stamp is missing.
        if (when && kblaststamp) {
            // The server's clock wraps at 2^32 ms; the difference in its own width stays right.
            elapsed = std::uint32_t(*when - *kblaststamp) / 1000.0;
        } else {
            elapsed = now - double(kblasttime);
            // Midnight fell between the presses: from 86399.9 to 0.1 the difference is -86399.8,
            // which becomes 0.2.
            if (elapsed < 0) elapsed += 86400;
        }
        if (elapsed < 0.1) {
            // A second press of the same key within a tenth of a second is ignored, and this flag
            // makes keyup ignore its release as well. The stored time stays that of the accepted
            // press.
            kbskipup = true;
            return;
        }
    }
    kblasttime = float(now);
    kblaststamp = when;
    kblastkey = index;
    heldkey = index;
    drawkey(index, true);
    presskey(index, false);
    // The first repeat waits half a second; repeattick then shortens the interval to 80 ms.
    reptimer.setInterval(500);
    reptag = index;
    reptimer.start();
}

void keyboard::keyup(int index) {
    if (kbskipup) {
        kbskipup = false;
        return;
    }
    stoprepeat();
    // The swap waits for the release so that a held key keeps its face, and thus its character,
    // while it repeats.
    if (kbswappending) {
        kbswappending = false;
        swapkeyfaces();
    }
    drawkey(index, false);
    // Comes last, because the swap and the line above draw keys as released; a modifier that has
    // just been switched on is drawn down again here.
    drawmodifierkeys();
}

void keyboard::repeattick() {
    // A tick that finds no key held down ends the repeat: a release that never came would
    // otherwise type for ever.
    if (heldkey < 0 || heldkey != reptag) {
        stoprepeat();
        return;
    }
    // A keyboard held up past the tick may find the release made but not yet taken in: the
    // window system knows, so the tick asks it rather than type once more.
    if (releasedsince && kblaststamp) {
        ++releaselooks;
        if (releasedsince(*kblaststamp)) {
            stoprepeat();
            return;
        }
    }
    reptimer.setInterval(80);
    presskey(reptag, true);
}

void keyboard::presskey(int index, bool repeat) {
    std::string s = keycaption(index);
    s = sendpartof(s);
    const std::string t = lowercase(s);
    // A held modifier key would switch on and off with every tick, so it does not repeat.
    if (repeat && std::string("/shift/caps/ctrl/alt/").find("/" + t + "/") != std::string::npos) {
        stoprepeat();
        return;
    }
    // Only one modifier counts, Ctrl before Alt before Shift. It is read before the next step
    // clears Shift.
    std::string prefix = kbctrl ? "^" : kbalt ? "%" : kbshift ? "+" : "";
    // Shift holds for one key: the flag falls now, and the faces turn back at the release.
    if (kbshift && t != "shift" && t != "caps") {
        kbshift = false;
        kbswappending = true;
    }
    // The face in use is already the shifted character, so a plus sign would apply Shift twice.
    // Enter and Tab have no such face and keep it: Shift and Tab send "+{TAB}".
    const std::string p = kbreplaceall(prefix, "+", "");
    if (t == "bs") {
        sendkeys("{BS}");
    } else if (t == "del") {
        sendkeys("{DEL}");
    } else if (t == "ctrl") {
        kbctrl = !kbctrl;
        // Without this, an earlier modifier's prefix would make the last step of this method clear
        // the Ctrl just switched on, as when Alt was on before.
        prefix.clear();
        if (kbctrl) {
            kbalt = false;
            if (kbcaps) {
                kbswappending = true;
                kbcaps = false;
            }
        }
    } else if (t == "alt") {
        kbalt = !kbalt;
        prefix.clear();
        if (kbalt) {
            kbctrl = false;
            if (kbcaps) {
                kbswappending = true;
                kbcaps = false;
            }
        }
    } else if (t == "ins") {
        sendkeys("{INSERT}");
    } else if (t == "enter" || t == "tab") {
        sendkeys(prefix + "{" + upper(s) + "}");
    } else if (t == "caps") {
        kbcaps = !kbcaps;
        // Shift and Caps show the same faces, so going from one to the other needs no swap; only
        // switching from or to the plain faces does. The Shift branch mirrors this.
        if (!kbshift)
            kbswappending = true;
        else
            kbshift = false;
    } else if (t == "shift") {
        kbshift = !kbshift;
        if (!kbcaps)
            kbswappending = true;
        else
            kbcaps = false;
    } else if (t == "~" || t == "{" || t == "}" || t == "^" || t == "(" || t == ")" || t == "+" || t == "[" ||
               t == "]") {
        // These characters have a meaning of their own in the sending notation, and the braces
        // make them plain: the plus key sends "{+}".
        sendkeys(p + "{" + s + "}");
    } else if (t == "&&") {
        sendkeys(p + "&");
    } else if (!s.empty()) {
        sendkeys(p + s); // a blank face sends nothing, not even its modifier
    }
    // Ctrl and Alt also hold for one key. A press of either has emptied the prefix, so it does not
    // undo itself here.
    if (!prefix.empty()) {
        kbctrl = false;
        kbalt = false;
    }
}

} // namespace keyboard
