/*
 * Builds the calculator's window and turns clicks, keys and focus changes into calls on the model,
 * then redraws from the shared state cmp through drawargand. A typed text becomes a number when
 * its box loses the focus, or earlier through commitinput, and only if it differs from the text
 * kept in the box's "tag" property. Handlers that may change the operation compare complexop
 * before and after and unlight the button named by litopbutton. The constructor resets cmp and
 * loads the settings; hideEvent saves them, so each way of hiding the window keeps the numbers.
 */
#include "calculators/complexwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <algorithm>
#include <cmath>

#include "board/clipboard.h"
#include "board/stamp.h"
#include "calculators/complexdisplay.h"
#include "calculators/mandelform.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/iconstore.h"
#include "services/globals.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace calculators {

namespace {
constexpr int complexpad = 9;

// Positions are written in twips, 15 to the pixel: 720 becomes 48 pixels and 300 becomes 20.
int complexpx(double twips) { return int(std::lround(twips / 15.0)); }
// The lowest byte of the colour number is red, then come green and blue.
QColor complexqcolour(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

void setback(QWidget* w, int colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, complexqcolour(colour));
    w->setPalette(p);
}

// Shows picture n of the icon store on the button; a picture the store lacks leaves it as it is.
void showicon(platform::PictureBox* button, int n) {
    if (const platform::PictureBox* icon = controls::iconstore().icons(n)) {
        button->surface = icon->surface;
        button->refresh();
    }
}

// Indexed by the button number of memorybutton: two that store c3, two that recall into c1, two
// into c2, two that copy c3, and three that clear.
const char* const gbtags[11] = {"900M1",   "900M2",   "900MR1", "900MR2", "900MR1", "900MR2",
                                "900= c3", "900= c3", "900C",   "900C",   "900C"};
} // namespace

complexwindow::complexwindow() {
    setObjectName("complex");
    closewindow = [this] { hidecomplex(); };
    commitinput = [this] { commitfocusedbox(); };
    makeplacebars();
    // cmp is global and may still hold an earlier window's state. The reset also clears
    // complexshown, without which activation would return at once; loadcomplexsettings fills in
    // the numbers further down.
    cmp = {};

    cmplx = new platform::Frame(this);
    cmplx->setGeometry(0, 0, 840, 420);
    const int columns[3] = {complexpx(720), complexpx(4260), complexpx(7800)};
    const int rows[4] = {complexpx(240), complexpx(540), complexpx(840), complexpx(1140)};
    const char* rowlabels[4] = {"Re=", "Im=", "Mod=", "Arg="};
    QFont boxfont("Arial");
    boxfont.setPointSizeF(9.75);
    for (int i = 0; i < 3; ++i) {
        // Pointers to the four member arrays let one loop create all boxes, in the row order that
        // box() and boxkind use.
        std::array<QLineEdit*, 3>* kinds[4] = {&re, &im, &md, &ag};
        for (int k = 0; k < 4; ++k) {
            auto* b = new QLineEdit(cmplx);
            b->setGeometry(columns[i], rows[k], complexpx(2175), complexpx(300));
            b->setFont(boxfont);
            // The boxes of c3 only display: they are read-only and the Tab key passes them by.
            b->setReadOnly(i == 2);
            b->setFocusPolicy(i == 2 ? Qt::ClickFocus : Qt::StrongFocus);
            setback(b, lightcolour(i));
            // From here on focus changes and key presses of the boxes reach eventFilter first,
            // which is where typed text is taken over.
            b->installEventFilter(this);
            (*kinds[k])[static_cast<std::size_t>(i)] = b;
            auto* label = new QLabel(rowlabels[k], cmplx);
            label->setGeometry(columns[i] - 44, rows[k], 42, complexpx(300));
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        auto* name = new QLabel(QString("c%1").arg(i + 1), cmplx);
        name->setGeometry(columns[i], 0, 60, rows[0]);
    }
    // Tab order: the boxes of c1 and c2, then the rest.
    for (int n = 0; n < 7; ++n) QWidget::setTabOrder(inputbox(n), inputbox(n + 1));

    QFont stepfont("Courier New");
    stepfont.setPointSize(18);
    for (int p = 0; p < 16; ++p) {
        // Splits p just as stepperstep does, k for the number and j for the row; a change in one
        // place needs the same change in the other.
        const int k = p / 8, j = (p % 8) / 2;
        auto* b = new platform::PictureBox(cmplx, complexpx(300) - 2, complexpx(300) - 2);
        // The minus button of a pair stands 20 pixels to the right of its plus button.
        b->move((k == 0 ? complexpx(2960) : complexpx(6500)) + (p % 2) * complexpx(300) + 1, rows[j] + 1);
        b->tag = p % 2 == 0 ? "920/+" : "920/-";
        b->mousedown = [this, p](int, int, double, double) { stepperdown(p); };
        b->mouseup = [this, p](int, int, double, double) { stepperup(p); };
        pm[static_cast<std::size_t>(p)] = b;
    }
    // Memory, copy and clear buttons under their columns.
    const int gbcolumn[11] = {2, 2, 0, 0, 1, 1, 0, 1, 0, 1, 2};
    // gbcolumn gives the number a button stands under and gbslot its place in the row. Button 7,
    // which copies c3 to c2, has column 1 and slot 2, so its x is 284 + 2*39 - 3 = 359.
    const int gbslot[11] = {0, 1, 0, 1, 0, 1, 2, 2, 3, 3, 3};
    for (int b = 0; b < 11; ++b) {
        auto* g = new platform::PictureBox(cmplx, complexpx(570) - 2, complexpx(300));
        g->move(columns[gbcolumn[b]] + gbslot[b] * (complexpx(570) + 1) - 4 + 1, complexpx(1500));
        g->tag = gbtags[b];
        g->surface.fontsize = 15.75 * 0.6;
        g->mousedown = [g](int, int, double, double) { controls::buttondown(g); };
        g->mouseup = [this, g](int, int, double, double) {
            controls::buttonup(g);
            refocusinput();
        };
        g->click = [this, b] { memoryclick(b); };
        gb[static_cast<std::size_t>(b)] = g;
    }
    for (int i = 0; i < 12; ++i) {
        auto* f = new platform::PictureBox(cmplx, complexpx(1335), complexpx(375) - 2);
        f->move(complexpx(4560), complexpx(1860) + complexpx(360) * i + 1);
        f->tag = "020";
        // While pressed, a button shows the opposite of its state: lit if another operation is
        // selected, unlit if it is the current one. The release paints the state held in
        // complexop, and the selection itself is changed by the click.
        f->mousedown = [this, i](int, int, double, double) { paintopbutton(i, i != cmp.complexop); };
        f->mouseup = [this, i](int, int, double, double) {
            paintopbutton(i, i == cmp.complexop);
            refocusinput();
        };
        f->click = [this, i] { operationclick(i); };
        fbut[static_cast<std::size_t>(i)] = f;
    }
    pl = new platform::PictureBox(cmplx, complexpx(4335), complexpx(4335));
    pl->move(complexpx(120), complexpx(1860));
    for (int i = 0; i < 3; ++i) {
        auto* b = new platform::PictureBox(pl, complexpx(255), complexpx(255));
        b->move(complexpx(3960), complexpx(3240) + complexpx(360) * i);
        // A show button changes only the flag and the drawing; the flag lasts until the next
        // complexcompute, which sets it anew.
        b->click = [this, i] {
            toggleshown(i);
            drawargand();
            refocusinput();
        };
        pbut[static_cast<std::size_t>(i)] = b;
    }
    for (int n = 0; n < 9; ++n) {
        auto* e = new platform::PictureBox(cmplx, complexpx(6495), complexpx(495));
        e->move(complexpx(6000), complexpx(1860) + complexpx(480) * n);
        // Rows 0 to 2 belong to c1, 3 to 5 to c2 and 6 to 8 to c3, matching the index 3 * i + n in
        // drawargand.
        e->surface.backcolor = lightcolour(n / 3);
        expr[static_cast<std::size_t>(n)] = e;
    }
    copybut = new platform::PictureBox(cmplx, complexpx(1035), complexpx(540));
    copybut->move(complexpx(10200), complexpx(120));
    copybut->tag = "920";
    copybut->mousedown = [this](int, int, double, double) { controls::buttondown(copybut); };
    copybut->mouseup = [this](int, int, double, double) {
        controls::buttonup(copybut);
        refocusinput();
    };
    copybut->click = [this] { copyplot(); };
    fractal = new platform::PictureBox(cmplx, complexpx(540), complexpx(540));
    fractal->move(complexpx(11280), complexpx(120));
    fractal->mousedown = [this](int, int, double, double) { showicon(fractal, 161); };
    fractal->mouseup = [this](int, int, double, double) {
        showicon(fractal, 162);
        refocusinput();
    };
    fractal->click = [this] {
        // The fractal window takes the calculator's place while it is open.
        frac.next = fractalhandover::fractal;
        hidecomplex();
    };
    kb = new platform::PictureBox(cmplx, complexpx(540), complexpx(540));
    kb->move(complexpx(11940), complexpx(120));
    kb->tag = "22";
    kb->mousedown = [this](int, int, double, double) { controls::setbuttonicon(kb, true, 0); };
    kb->mouseup = [this](int, int, double, double) {
        controls::setbuttonicon(kb, false, 0);
        refocusinput();
    };
    kb->click = [this] { keyboardrequest(); };

    ditimer = new platform::Timer(this);
    ditimer->setinterval(100);
    // The timer's tag carries the number of the held stepper as text. stepperdown must set it
    // before enabling the timer, since std::stoi throws on a text without a number.
    ditimer->tick = [this] {
        stepperstep(std::stoi(ditimer->tag));
        drawargand();
    };
    for (auto* bar : plaats) {
        bar->mousedown = [this](int, int, double, double) { controls::drawplacebuttons(plaats, true); };
        bar->mouseup = [this](int, int, double, double) {
            controls::drawplacebuttons(plaats, false);
            refocusinput();
        };
        bar->click = [this] { stamp(); };
    }
    keydown = [this](int& code, int shift) {
        if (code == 115 && (shift & platform::altmask)) {
            code = 0;
            hidecomplex();
        }
    };

    // Leaves 34 pixels free on each side of the frame, which is why 68 is added to the width
    // below.
    cmplx->move(34, 0);
    controls::loadtoolwindow(this, (cmplx->width() + 68) * services::measures.twipsx,
                             cmplx->height() * services::measures.twipsy, [this] { controls::colorform(this); });
    loadcomplexsettings();
    // Must follow the loading, as the tooltips show the contents of the memories.
    setmemorytips();
}

// The faces take most of a first showing's work: painted a few at a time, each part in its own
// turn of the window's thread when the showing spreads them, else all at the showing.
bool complexwindow::paintnextpart() {
    // Part 0 paints the small buttons, and parts 1 to 3 paint four operation buttons each. Part 4
    // finds nothing left and returns false without counting on, so later calls also return false
    // and the faces are painted once per window.
    constexpr int opsperpart = 4;
    const int part = paintedparts;
    if (part == 0) {
        controls::setbuttonicon(kb, false, 0);
        showicon(fractal, 162);
        for (auto* p : pm) controls::paintbutton(p);
        for (auto* g : gb) controls::paintbutton(g);
        for (auto* b : pbut) controls::roundcorners(b, true);
    } else if ((part - 1) * opsperpart < 12) {
        for (int i = (part - 1) * opsperpart; i < std::min(12, part * opsperpart); ++i)
            paintopbutton(i, i == cmp.complexop);
    } else {
        return false;
    }
    ++paintedparts;
    return true;
}

// kind follows the order of boxkind: re, im, md, ag.
QLineEdit* complexwindow::box(int i, int kind) const {
    const std::array<QLineEdit*, 3>* kinds[4] = {&re, &im, &md, &ag};
    return (*kinds[kind])[static_cast<std::size_t>(i)];
}

void complexwindow::showEvent(QShowEvent* event) {
    toolwindow::showEvent(event);
    activation();
}

void complexwindow::activation() {
    // complexshown makes this run once per showing; hideEvent clears it again.
    if (!isVisible() || cmp.complexshown) return;
    cmp.complexshown = true;
    // Paints whatever parts are still missing, so the window is complete however many were painted
    // beforehand.
    while (paintnextpart()) {
    }
    services::pen.fadealpha = 0;
    startfade();
    // Makes the first keyboard request of each showing open the keyboard instead of toggling it.
    cmp.kbfirst = true;
    caption = services::titletext();
    if (!services::config.schoolname.empty()) caption += " - " + services::config.schoolname;
    caption += " - " + services::langtext(436);
    controls::settooltip(kb, services::langtext(196));
    controls::settooltip(plaats[0], services::langtext(370));
    controls::settooltip(plaats[1], services::langtext(370));
    controls::settooltip(fractal, services::langtext(440));
    // Keeps the first three characters of the tag and adds the label in the current language,
    // starting from the stored tag at each showing.
    std::string tag = copybut->tag.substr(0, 3) + services::langtext(10);
    controls::paintbutton(copybut, &tag, std::nullopt, true, false, true);
    controls::dresswindow(this, false, true);
    drawargand();
}

// The face is painted first and the caption printed over it; clear is false in printsupsub, so the
// face stays.
void complexwindow::paintopbutton(int i, bool on) {
    platform::PictureBox* f = fbut[static_cast<std::size_t>(i)];
    std::string tag = f->tag;
    controls::paintbutton(f, &tag, on, true, false, false);
    f->surface.fontname = "Arial";
    f->surface.fontbold = true;
    printsupsub(f->surface, opcaptions()[static_cast<std::size_t>(i)], false, false);
    f->refresh();
}

void complexwindow::operationclick(int i) {
    // Must come before selectoperation, which overwrites litopbutton with the new operation and
    // would leave the old button lit.
    paintopbutton(cmp.litopbutton, false);
    if (i >= 0) paintopbutton(i, true);
    selectoperation(i);
    drawargand();
    refocusinput();
}

void complexwindow::memoryclick(int b) {
    const int before = cmp.complexop;
    memorybutton(b);
    // The model may have deselected the operation, for example after clearing c1. litopbutton
    // still names the old one, so its button can be unlit.
    if (cmp.complexop != before) paintopbutton(cmp.litopbutton, false);
    setmemorytips();
    drawargand();
    refocusinput();
}

void complexwindow::setmemorytips() {
    for (int k = 0; k < 2; ++k) {
        const std::string tip = complextext(cmp.cmemory[static_cast<std::size_t>(k)]);
        // Buttons k, k + 2 and k + 4 all work on memory k: one stores into it, the others recall
        // it into c1 and c2.
        for (int b : {k, k + 2, k + 4}) controls::settooltip(gb[static_cast<std::size_t>(b)], tip);
    }
}

// A held stepper steps at once and then on every tick until its release. Pending messages are
// handled before the first step; a release among them (a quick tap, whose press and release
// arrive together) leaves the one step and no repeat.
void complexwindow::stepperdown(int p) {
    heldstepper = p;
    // A release handled in here runs stepperup, which sets heldstepper to -1; the comparison below
    // then sees that the button is no longer held.
    QApplication::processEvents();
    const bool held = heldstepper == p;
    if (held) controls::buttondown(pm[static_cast<std::size_t>(p)]);
    ditimer->tag = std::to_string(p);
    const int before = cmp.complexop;
    stepperstep(p);
    // A step that brings a number to 0 can deselect the operation.
    if (cmp.complexop != before) paintopbutton(cmp.litopbutton, false);
    drawargand();
    // The visibility is tested because the messages handled above may have hidden the window, and
    // hideEvent has then already stopped the timer.
    ditimer->setenabled(held && isVisible());
}

// Resetting heldstepper matters when this runs inside the processEvents of stepperdown; switching
// off the timer matters after it.
void complexwindow::stepperup(int p) {
    heldstepper = -1;
    controls::buttonup(pm[static_cast<std::size_t>(p)]);
    ditimer->setenabled(false);
    refocusinput();
}

// Brings the whole display up to date from cmp: show buttons, formula lines, boxes and plot.
// Handlers call it after the model has changed, so it must not alter the model itself.
void complexwindow::drawargand() {
    for (int i = 0; i < 3; ++i) {
        const auto k = static_cast<std::size_t>(i);
        pbut[k]->surface.fill(cmp.shown[k] ? purecolour(i) : lightcolour(i));
        pbut[k]->refresh();
        const auto lines = formulalines(i);
        for (int n = 0; n < 3; ++n) {
            // Each line is cleared even when it has no text, so the formula of a hidden or emptied
            // number disappears.
            platform::PictureBox* e = expr[static_cast<std::size_t>(3 * i + n)];
            e->surface.fontname = "Arial";
            e->surface.cls();
            if (!lines[static_cast<std::size_t>(n)].empty())
                printsupsub(e->surface, lines[static_cast<std::size_t>(n)], false, true);
            e->refresh();
        }
        const complexnumber& c = cmp.cvalue[k];
        std::array<std::string, 4> texts{};
        // A valid number with modulus 0, such as c3 after subtracting c1 from itself, shows a
        // single 0 in its Re box; an empty number shows four blank boxes.
        if (c.valid && c.mod != 0)
            texts = {services::numtotext(c.re), services::numtotext(c.im), services::numtotext(c.mod),
                     services::numtotext(c.arg)};
        else if (c.valid)
            texts = {"0", "", "", ""};
        for (int kind = 0; kind < 4; ++kind) {
            QLineEdit* b = box(i, kind);
            b->setText(QString::fromStdString(texts[static_cast<std::size_t>(kind)]));
            // setText drops the selection, so the text is selected again and the next key replaces
            // it.
            if (b == focustarget && b->hasFocus()) b->selectAll();
        }
    }
    drawplot(pl->surface);
    pl->refresh();
}

// Buttons hand the keyboard focus back to the input box used last; before any box has had the
// focus there is nothing to do.
void complexwindow::refocusinput() {
    if (focustarget) services::safefocus(focustarget);
}

// Takes the text of input box n (c1 and c2 only) into its number when it changed since the box
// got the focus; false when there was nothing to take.
bool complexwindow::commitinputbox(int n) {
    const int i = n / 4, kind = n % 4;
    QLineEdit* b = inputbox(n);
    // The boxes of c3 reach this from FocusOut and are turned away by i == 2. An unchanged text is
    // not read again, so merely passing through a box does not rebuild the number from its
    // displayed digits or clear the trails.
    if (i == 2 || b->text() == b->property("tag").toString()) return false;
    std::array<std::string, 4> texts;
    // commitbox needs the other box of the pair as well, so all four texts are passed. Its
    // rewritten copies are not put back from here; drawargand fills the boxes from the new number.
    for (int k = 0; k < 4; ++k) texts[static_cast<std::size_t>(k)] = box(i, k)->text().toStdString();
    const int before = cmp.complexop;
    commitbox(i, static_cast<boxkind>(kind), texts);
    if (cmp.complexop != before) paintopbutton(cmp.litopbutton, false);
    drawargand();
    return true;
}

// A button touched while a box is being typed in works on the typed value: the box is taken
// over first, as leaving it would, and keeps the focus with its new text as the one it got.
void complexwindow::commitfocusedbox() {
    for (int n = 0; n < 8; ++n) {
        QLineEdit* b = inputbox(n);
        if (b != focusWidget()) continue;
        // With the new text as the tag, leaving the box later does not take the same input a
        // second time.
        if (commitinputbox(n)) b->setProperty("tag", b->text());
        return;
    }
}

bool complexwindow::eventFilter(QObject* watched, QEvent* event) {
    auto* b = qobject_cast<QLineEdit*>(watched);
    int index = -1;
    // Finds the box among all twelve; an index below 8 is an input box, and anything else goes to
    // the base class or counts as c3.
    for (int n = 0; n < 12; ++n)
        if (b && box(n / 4, n % 4) == b) index = n;
    if (index < 0) return toolwindow::eventFilter(watched, event);
    const int i = index / 4;
    switch (event->type()) {
    case QEvent::FocusIn:
        // A click on a box of c3 sends the focus back to the last input box.
        if (i == 2) {
            refocusinput();
            return false;
        }
        focustarget = b;
        // Remembers the text on entry; commitinputbox compares against it to see whether anything
        // was typed.
        b->setProperty("tag", b->text());
        // Queued because the mouse press that gave the focus is handled after this event and would
        // undo a selection made now.
        QMetaObject::invokeMethod(
            b, [b] { b->selectAll(); }, Qt::QueuedConnection);
        return false;
    case QEvent::FocusOut:
        if (commitinputbox(index)) b->setProperty("tag", QString());
        return false;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Return walks through the boxes of c1 and c2 and from the last one back to the first.
            // The move takes the focus away, so the FocusOut branch takes over the typed text.
            const int next = (i < 2 && index < 7) ? index + 1 : 0;
            inputbox(next)->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) {
            b->selectAll();
            return true;
        }
        if (key->key() == Qt::Key_F4 && (key->modifiers() & Qt::AltModifier)) {
            hidecomplex();
            return true;
        }
        return false;
    }
    default: return false;
    }
}

void complexwindow::copyplot() {
    board::setclipboardpicture(pl->surface);
    refocusinput();
}

// Stamps the plot and then the lines of those numbers that are both shown and valid, and hides the
// window in either case.
void complexwindow::stamp() {
    if (board::stamping.boardwidget) {
        // The plot and the formula lines are one change on the board, taken back by one undo.
        board::stampgroup group;
        board::stamponboard(pl);
        const QPoint home = pos();
        // The operation buttons stand between the plot and the formula lines. Moving the window
        // left by their width while the lines are stamped closes that gap on the board; the window
        // then goes back to its place.
        move(home.x() - fbut[0]->width(), home.y());
        for (int n = 0; n < 9; ++n) {
            const auto i = static_cast<std::size_t>(n / 3);
            if (cmp.shown[i] && cmp.cvalue[i].valid) board::stamponboard(expr[static_cast<std::size_t>(n)]);
        }
        move(home);
    }
    hidecomplex();
}

void complexwindow::keyboardrequest() {
    // A keyboard that is not running is opened, and so is one asked for the first time in this
    // showing; later requests toggle it.
    if (!services::kbalive() || cmp.kbfirst) {
        cmp.kbfirst = false;
        services::kbshow(std::string("Arial"), 0, complexpad, true);
    } else {
        services::kbsend(services::kbtoggle);
    }
}

// Saving and stopping the stepper are left to hideEvent, which hide() triggers, so they also
// happen when the window disappears by another route.
void complexwindow::hidecomplex() {
    setalpha(0);
    transtimer->setenabled(false);
    hide();
    services::kbsend(services::kbhide);
}

// However the window goes, a held stepper stops (nothing steps a hidden number) and the
// numbers, memories and operation are kept.
void complexwindow::hideEvent(QHideEvent* event) {
    heldstepper = -1;
    ditimer->setenabled(false);
    // Lets activation run again at the next showing.
    cmp.complexshown = false;
    savecomplexsettings();
    toolwindow::hideEvent(event);
}

// Describes the calculator to the window list under the name "complex". Unloading it also unloads
// the fractal window, which takes the calculator's place through frac.next and so belongs to the
// same entry.
controls::toolwindowentry complexentry() {
    return {"complex", [] { showcalculatorandfractals(); },
            [] {
                mandelslot.unload();
                complexslot.unload();
            }};
}

} // namespace calculators
