/*
 * Builds the calculator window, feeds keys and button clicks to the calculation engine and shows
 * the text that comes back. Typed keys arrive through eventFilter before the line edit sees them,
 * while the fraction and history buttons go through the member calcstep; both hand a copy of the
 * display text to calculators::calcstep and write back what it changed. The constructor loads the
 * settings before the first layout, since the layout measures the display's font. Each showing
 * runs activation once, and hideEvent saves the settings and arms activation again. The engine's
 * global calc and the pen's fadealpha are shared state here.
 */
#include "calculators/calcwindow.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPalette>
#include <algorithm>
#include <cmath>

#include "board/stamp.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/fontchooser.h"
#include "controls/iconstore.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/numtext.h"
#include "services/settings.h"
#include "services/windowhelpers.h"

namespace calculators {

namespace {
constexpr int displayback = 11134377; // RGB(169, 229, 169)
constexpr int calculatorpad = 2, compactpad = 8;

// The colour numbers hold red in the lowest byte, then green, then blue.
QColor qcolour(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Takes the horizontal scale for both axes: at 15 twips a pixel, 465 twips give 31 pixels.
int px(double twips) { return int(std::lround(twips / services::measures.twipsx)); }
} // namespace

const controls::settingsfamily calcwindow::settings{"c."};

calcwindow::calcwindow() {
    setObjectName("rekform");
    roundedfade = true;
    closewindow = [this] { hidecalc(); };
    makeplacebars();

    display = new QLineEdit(this);
    display->setObjectName("display");
    display->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    display->setFrame(false);
    display->setText("0");
    // The filter lets the calculator act on a key before the line edit inserts it, which clearing
    // an old result depends on.
    display->installEventFilter(this);
    displayfont.fontname = "Arial";
    displayfont.fontsize = 26.25;

    xframe = new platform::Frame(this);
    xframe->setGeometry(px(60), px(960), px(4470), px(855));
    for (int i = 2; i <= 3; ++i) {
        but[i] = new platform::PictureBox(xframe, px(465), px(405));
        but[i]->move(px(i == 2 ? 120 : 720), px(225));
        // Gives 0 for the older arrow and 2 for the newer one, the same directions that activation
        // draws.
        const int direction = 2 * i - 4;
        but[i]->mousedown = [this, i, direction](int, int, double, double) {
            controls::arrowbutton(but[i], direction, true);
        };
        but[i]->mouseup = [this, i, direction](int, int, double, double) {
            controls::arrowbutton(but[i], direction, false);
        };
        but[i]->click = [this, i] { calcstep(i == 2 ? keyolder : keynewer); };
    }
    grad = new platform::PictureBox(xframe, px(915), px(555));
    grad->move(px(1320), px(150));
    grad->tag = "020";
    grad->mousedown = [this](int, int, double, double) { controls::buttondown(grad); };
    grad->mouseup = [this](int, int, double, double) { controls::buttonup(grad); };
    grad->click = [this] { toggleangle(); };
    but[1] = new platform::PictureBox(xframe, px(615), px(555));
    but[1]->move(px(2400), px(150));
    but[1]->tag = "920a//b";
    but[1]->mousedown = [this](int, int, double, double) { controls::buttondown(but[1]); };
    but[1]->mouseup = [this](int, int, double, double) { controls::buttonup(but[1]); };
    but[1]->click = [this] {
        controls::togglebutton(but[1]);
        calcstep(keyfraction);
    };

    toolframe = new platform::Frame(this);
    toolframe->setGeometry(px(3075), px(960), px(1455), px(855));
    fontbut = new platform::PictureBox(toolframe, px(540), px(540));
    fontbut->move(px(120), px(157));
    fontbut->tag = "51";
    fontbut->mousedown = [this](int, int, double, double) { controls::setbuttonicon(fontbut, true, 0); };
    fontbut->mouseup = [this](int, int, double, double) { controls::setbuttonicon(fontbut, false, 0); };
    fontbut->click = [this] { choosefont(); };
    kb = new platform::PictureBox(toolframe, px(540), px(540));
    kb->move(px(780), px(157));
    kb->tag = "22";
    kb->mousedown = [this](int, int, double, double) { controls::setbuttonicon(kb, true, 0); };
    kb->mouseup = [this](int, int, double, double) { controls::setbuttonicon(kb, false, 0); };
    kb->click = [this] { keyboardrequest(); };

    // Either bar draws both as pressed or released, and a click on either stamps the text.
    for (auto* bar : plaats) {
        bar->mousedown = [this](int, int, double, double) { controls::drawplacebuttons(plaats, true); };
        bar->mouseup = [this](int, int, double, double) {
            controls::drawplacebuttons(plaats, false);
            services::safefocus(display);
        };
        bar->click = [this] { stamp(); };
    }
    transtimer->tick = [this] {
        // The calculator's fade rounds its steps: 43 ticks from 0 to 230.
        services::pen.fadealpha = calcfadestep(services::pen.fadealpha);
        setalpha(services::pen.fadealpha);
        if (services::pen.fadealpha >= fadetarget) transtimer->setenabled(false);
    };
    keydown = [this](int& code, int shift) {
        // Codes 37 to 40 are the arrow keys, 46 is Delete and 115 is F4. Moving or deleting inside
        // a shown result means it is being edited, so the next key must not clear it; eventFilter
        // applies the same rule to keys in the display.
        const bool ctrlonly = shift == platform::ctrlmask;
        const bool plain = shift == 0;
        if (ctrlonly || (plain && ((code >= 37 && code <= 40) || code == 46))) calc.resultshown = false;
        if (code == 115 && (shift & platform::altmask)) {
            code = 0;
            hidecalc();
        }
    };

    // The state is global and may still hold an earlier window's values, so it is reset before
    // loadsettings fills it.
    calc = {};
    loadsettings();
    // The design size is rounded to whole pixels and then turned back into twips.
    controls::loadtoolwindow(this, px(4650) * services::measures.twipsx, px(1900) * services::measures.twipsy,
                             [this] { controls::colorform(this); });
    QPalette pal = display->palette();
    pal.setColor(QPalette::Base, qcolour(displayback));
    display->setPalette(pal);
    controls::setbuttonicon(kb, false, 0);
    calclayout();
}

void calcwindow::loadsettings() {
    const std::string stored = settings.text("buffer");
    if (!stored.empty() && stored[0] == historyseparator)
        restorehistory(stored, settings.number("bufferp", std::nullopt, std::nullopt, 0));
    else
        restorehistory("", 0);
    calc.calcangle = int(settings.number("grad", 0, 1, 0));
    // The angle button's caption depends on calcangle, so it is painted after the mode is read.
    paintangle();
    const std::string text = settings.text("display");
    if (!text.empty()) settext(text);
    const std::string fontname = settings.text("fontname");
    if (!fontname.empty()) displayfont.fontname = fontname;
    const std::string fontsize = settings.text("fontsize");
    if (!fontsize.empty()) {
        const double size = services::readnumber(fontsize);
        // A size the display cannot take leaves the design size.
        if (size >= 4 && size <= 200) displayfont.fontsize = size;
    }
    services::setfontstyle(displayfont, int(settings.number("fontspc", 0, 7, 0)));
    applyfont();
}

// Called from hideEvent. Position and history are saved together, since restorehistory accepts the
// position only where the history has a separator.
void calcwindow::savesettings() {
    settings.put("buffer", calc.calchistory);
    settings.put("bufferp", calc.historypos);
    settings.put("display", display->text().toStdString());
    settings.put("grad", calc.calcangle);
    settings.put("fontname", displayfont.fontname);
    // Stored in whole points, so the design size 26.25 comes back as 26.
    settings.put("fontsize", services::roundto(displayfont.fontsize, 0));
    settings.put("fontcharset", 1);
    // The style is packed into bits, 1 bold, 2 italic and 4 underline: bold with underline gives
    // 5, and 7 is the highest value, as loadsettings expects.
    settings.put("fontspc", (displayfont.fontbold ? 1 : 0) + (displayfont.fontitalic ? 2 : 0) +
                                (displayfont.fontunderline ? 4 : 0));
}

// displayfont is the master copy and the line edit gets its font from here. The layout does not
// follow by itself, so calclayout has to run afterwards.
void calcwindow::applyfont() {
    QFont f = displayfont.font();
    f.setStyleStrategy(QFont::PreferDefault);
    display->setFont(f);
}

// Puts the caret behind the last character, so the next typed key continues the text.
void calcwindow::settext(const std::string& text) {
    display->setText(QString::fromStdString(text));
    display->deselect();
    display->setCursorPosition(display->text().size());
}

void calcwindow::paintangle() {
    // Keeps the first three characters of the tag and replaces the caption behind them: text 11
    // for radians, 12 for degrees.
    std::string tag = grad->tag.substr(0, 3) + services::langtext(11 + calc.calcangle);
    controls::paintbutton(grad, &tag, std::nullopt, true, false, true);
}

void calcwindow::toggleangle() {
    // Swaps 0 and 1. The shown result is not worked out again; the new mode counts from the next
    // evaluation.
    calc.calcangle = 1 - calc.calcangle;
    paintangle();
    services::safefocus(display);
}

void calcwindow::showEvent(QShowEvent* event) {
    toolwindow::showEvent(event);
    activation();
}

// Prepares one showing: it repaints the buttons, takes over the pen colour, starts the fade and
// brings up the keyboard. calcshown makes repeated show events harmless to a fade already running,
// until hideEvent clears it.
void calcwindow::activation() {
    if (!isVisible() || calc.calcshown) return;
    calc.calcshown = true;
    controls::paintbutton(but[1], nullptr, std::nullopt, true, false, true);
    controls::arrowbutton(but[2], 0, false);
    controls::arrowbutton(but[3], 2, false);
    paintangle();
    controls::setbuttonicon(fontbut, false, 0);
    // Makes the keyboardrequest at the end configure and show the keyboard; otherwise it could
    // toggle it.
    calc.kbfirst = true;
    // The fade starts from 0, so the window's own alpha is set to 0 below as well; the timer's
    // ticks raise both.
    services::pen.fadealpha = 0;
    transtimer->setenabled(true);
    QPalette pal = display->palette();
    pal.setColor(QPalette::Text, qcolour(services::pen.pencolor));
    display->setPalette(pal);
    services::safefocus(display);
    setalpha(0);
    calclayout();
    controls::settooltip(plaats[0], services::langtext(370));
    controls::settooltip(plaats[1], services::langtext(370));
    controls::settooltip(kb, services::langtext(196));
    controls::settooltip(but[1], services::langtext(197));
    controls::settooltip(but[2], services::langtext(198));
    controls::settooltip(but[3], services::langtext(198));
    controls::settooltip(fontbut, services::langtext(210));
    keyboardrequest();
}

// Sizes the window from the display's font, so it must run after each change of that font. The
// display is made wide enough for a long number, the frames are set below it, and the window keeps
// its centre.
void calcwindow::calclayout() {
    caption = services::titletext();
    if (!services::config.schoolname.empty()) caption += " - " + services::config.schoolname;
    caption += " - " + services::langtext(30);
    const QFontMetrics fm(display->font());
    int w = fm.horizontalAdvance("-9.99999999999999E-999") + 8;
    // The button frame sets the least width: at 15 twips a pixel it is 298 pixels wide, so the
    // display gets at least 284 and the window 366, unless the screen is narrower.
    w = std::max(w, xframe->width() - 14);
    // The window never grows beyond the screen: the display gets narrower instead.
    if (services::measures.screenpixelsx > 0) w = std::min(w, services::measures.screenpixelsx - 82);
    const int h = std::max(fm.height() + 4, 29);
    // Taken before resize, because the final move puts the new size around the old centre.
    const QPoint centre = geometry().center();
    display->setGeometry(41, 7, w, h);
    xframe->move(34, h + 7);
    resize(w + 82, xframe->y() + xframe->height());
    cap->tag.clear();
    controls::dresswindow(this, false, true);
    controls::roundcorners(display, true);
    // The tool frame ends exactly where the right-hand bar begins, whatever the window's width.
    toolframe->move(plaats[1]->x() - toolframe->width(), xframe->y());
    move(centre.x() - width() / 2, centre.y() - height() / 2);
    services::safefocus(display);
}

// The path for buttons. Unlike eventFilter it has no line edit to pass a key on to, so a passon
// outcome inserts no character.
void calcwindow::calcstep(int key) {
    calcdisplay d{display->text().toStdString()};
    const keyoutcome outcome = calculators::calcstep(key, d);
    if (outcome == keyoutcome::hide) {
        hidecalc();
        return;
    }
    // A swallowed key rewrites even an unchanged text, which drops the selection and puts the
    // caret at the end.
    if (d.text != display->text().toStdString() || outcome == keyoutcome::swallowed) settext(d.text);
    services::safefocus(display);
}

bool calcwindow::eventFilter(QObject* watched, QEvent* event) {
    // A click places the caret in the result to edit it, so the next key must not clear the text.
    // The event itself still goes on to the line edit.
    if (watched == display && event->type() == QEvent::MouseButtonPress) calc.resultshown = false;
    if (watched != display || event->type() != QEvent::KeyPress) return toolwindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is masked out, so keys on the numeric pad count as unmodified.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (key->key() == Qt::Key_F4 && (mods & Qt::AltModifier)) {
        hidecalc();
        return true;
    }
    // Ctrl alone is meant: Ctrl with Alt, which Windows reports for AltGr, goes on to the
    // character handling below. Apart from Ctrl+A, these shortcuts are left to the line edit.
    if (mods == Qt::ControlModifier) {
        calc.resultshown = false;
        if (key->key() == Qt::Key_A) {
            display->selectAll();
            return true;
        }
        return false;
    }
    int code = 0;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: code = keyenter; break;
    case Qt::Key_Escape: code = keyescape; break;
    case Qt::Key_Backspace: code = 8; break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Home, End and arrows with a modifier leave resultshown as it is, so a digit typed after
        // them still starts a new formula.
        if (mods == Qt::NoModifier && key->key() != Qt::Key_Home && key->key() != Qt::Key_End) calc.resultshown = false;
        return false;
    default: {
        const QString t = key->text();
        if (t.isEmpty() || t[0].unicode() < 32) return false;
        code = t[0].unicode() < 128 ? t[0].unicode() : 0x7F; // any other character starts a formula too
    }
    }
    calcdisplay d{display->text().toStdString()};
    const keyoutcome outcome = calculators::calcstep(code, d);
    if (outcome == keyoutcome::hide) {
        hidecalc();
        return true;
    }
    // The cleared text must be set before the key is passed on. With the result 12 shown, a 7
    // first empties the display, and the line edit then inserts it, giving 7. An unchanged text is
    // not rewritten, which keeps the caret in place while typing in the middle.
    if (d.text != display->text().toStdString()) settext(d.text);
    return outcome != keyoutcome::passon;
}

void calcwindow::hidecalc() {
    // Alpha goes to 0 and the timer stops, so no tick of a running fade can raise the alpha of the
    // hidden window.
    setalpha(0);
    transtimer->setenabled(false);
    hide();
    services::kbsend(services::kbhide);
}

// However the window goes (closed, or with the main window), its settings are kept.
void calcwindow::hideEvent(QHideEvent* event) {
    // Lets the next showEvent run activation again.
    calc.calcshown = false;
    savesettings();
    toolwindow::hideEvent(event);
}

platform::Surface calcwindow::stamppicture() const {
    platform::Surface picture(display->width(), display->height());
    picture.fontname = displayfont.fontname;
    picture.fontsize = displayfont.fontsize;
    picture.fontbold = displayfont.fontbold;
    picture.fontitalic = displayfont.fontitalic;
    picture.fontunderline = displayfont.fontunderline;
    picture.forecolor = services::pen.pencolor;
    picture.cls();
    const std::string text = display->text().toStdString();
    const int tw = picture.textwidth(text);
    // The text is centred vertically. With a display 300 wide and a text of 100 it starts at 196;
    // a text wider than the display starts at 0 and loses its right end.
    const int th = picture.textheight(text);
    // Right-aligned as the display shows it, inside its margins.
    picture.printat(std::max(0, display->width() - tw - 4), std::max(0, (display->height() - th) / 2), text);
    return picture;
}

// Lays the text on the board at the place where the display stood. The window turns transparent
// first, and the position is read before it hides; without a board widget it just hides.
void calcwindow::stamp() {
    setalpha(0);
    const platform::Surface picture = stamppicture();
    if (board::stamping.boardwidget) {
        const QPoint at = board::stamping.boardwidget->mapFromGlobal(display->mapToGlobal(QPoint(0, 0)));
        board::stamponboard(picture, at.x(), at.y());
    }
    hidecalc();
}

void calcwindow::choosefont() {
    // The chooser works directly on displayfont through this global pointer, which is cleared
    // again once the dialog has closed.
    controls::fontchoice.fonttarget = &displayfont;
    controls::fontchoice.fonttargetcharset = nullptr;
    transtimer->setenabled(false);
    // The window is made transparent rather than hidden, so hideEvent does not run and activation
    // is not needed afterwards; the fade is restarted by hand below.
    setalpha(0);
    services::kbsend(services::kbhide);
    services::showmodal(&controls::fontsform());
    controls::fontchoice.fonttarget = nullptr;
    applyfont();
    services::pen.fadealpha = 0;
    calclayout();
    transtimer->setenabled(true);
}

void calcwindow::keyboardrequest() {
    // A keyboard program that is not running, or the first request of a showing, gets the full
    // set-up; later requests toggle it.
    if (!services::kbalive() || calc.kbfirst) {
        calc.kbfirst = false;
        services::kbshow(std::string("Arial"), 0, services::config.nomathtools ? compactpad : calculatorpad, true);
    } else {
        services::kbsend(services::kbtoggle);
    }
    services::safefocus(display);
}

controls::toolwindowentry calcentry() {
    return {"rekform", [] { calcslot.show(); }, [] { calcslot.unload(); }};
}

} // namespace calculators
