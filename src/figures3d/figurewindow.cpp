/*
 * Runs the 3D figure composer's window: it builds the widgets, turns mouse, wheel and key input
 * into changes of the shared figure3d, and has drawfigure3d paint the result. A control changes
 * figure3d first, then redraws the picture and, where needed, brings the sliders back in line with
 * it. Loading is split: the constructor makes the widgets and picks the stored figure, and
 * loadnextpart() then does the first drawing in parts, which showEvent completes if any are left.
 * Closing only hides the window, so each new showing goes through activate3d() again, while the
 * widgets and figure3d keep their contents.
 */
#include "figures3d/figurewindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

#include "board/clipboard.h"
#include "board/stamp.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/iconstore.h"
#include "controls/scrollbars.h"
#include "figures3d/catalogue.h"
#include "figures3d/painting.h"
#include "platform/blits.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/hooks.h"
#include "services/langtext.h"
#include "services/longwork.h"
#include "services/numtext.h"
#include "services/settings.h"
#include "services/windowhelpers.h"

namespace figures3d {

namespace {

constexpr int pitch = 36; // slider pitch of the strip
// Thirteen pitches of 36 plus the last slider's 31 pixels make 499. With 139 pixels in view the
// strip can travel 360, exactly ten pitches.
constexpr int stripheight = 499, stripwindow = 139;
constexpr int slotof[14] = {0, 1, 2, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13}; // strip place of each slider
constexpr int sliderbacks[15] = {0x0000FF, 0x00FF00, 0xFF0000, 0x404040, 0x14A2FF, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0,
                                 0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0};

// The figure a stored "3dfig" names: a whole number from 0 to 35, else the square prism.
int storedfigure(const std::string& text) {
    // An empty setting is caught first, so that the choice does not depend on how the number
    // reader takes an empty text.
    if (text.empty()) return 27;
    const double v = services::readnumber(text);
    // The open lower bound only works together with the floor test: -0.5 passes the first and
    // fails the second. A stored -1, 3.5 or 36 and a value that is not a number all end at 27.
    if (v > -1 && v < 36 && v == std::floor(v)) return int(v);
    return 27;
}

} // namespace

// The order matters: the widgets must exist before the catalogue and thumbnails use them, and
// thumbstate is copied before figure3d is reset further down. No figure is drawn in the large
// picture here; that is left to loadnextpart().
figuur3Dform::figuur3Dform() {
    setObjectName("figuur3Dform");
    name = "figuur3Dform";
    closewindow = [this] { hide3d(); };
    makeplacebars();
    for (auto* bar : plaats) {
        bar->mousedown = [this](int, int, double, double) { controls::drawplacebuttons(plaats, true); };
        bar->mouseup = [this](int, int, double, double) { controls::drawplacebuttons(plaats, false); };
        bar->click = [this] { stamp(); };
    }

    figuur = new platform::PictureBox(this, 379, 371);
    figuur->move(34, 0);
    figuur->surface.backcolor = platform::white;
    figuur->surface.cls();
    figuur->mousedown = [this](int, int, double x, double y) { figuurdown(x, y); };
    figuur->mousemove = [this](int button, int, double x, double y) { figuurmove(button, x, y); };
    figuur->mouseup = [this](int, int, double x, double y) { figuurup(x, y); };

    xframe = new platform::Frame(this);
    xframe->setGeometry(figuur->x() + figuur->width(), 0, 124, 529);
    for (int i = 0; i < 36; ++i) {
        auto* b = new platform::PictureBox(xframe, 36, 36);
        b->tag = "030";
        b->index = i;
        // Three columns 40 apart and twelve rows 39 apart: button 7 stands in column 1, row 2, at
        // 44, 78. The last row ends at 465, above the copy button at 480.
        b->move(4 + 40 * (i % 3), 39 * (i / 3));
        // The thumbnail is laid on the button's own surface, so it has to follow each repaint of
        // the button, both here and on release.
        b->mousedown = [this, b, i](int, int, double, double) {
            controls::buttondown(b);
            drawthumbnails(i);
        };
        b->mouseup = [this, b, i](int, int, double, double) {
            controls::buttonup(b);
            drawthumbnails(i);
        };
        b->click = [this, i] { choosefigure(i); };
        figbut[std::size_t(i)] = b;
        shadowbut[std::size_t(i)] = platform::Surface(36, 36);
        // -1 marks a thumbnail not drawn yet; once drawn, the entry holds its own index. The timer
        // and drawthumbnails() both go by this.
        shadowfigure[std::size_t(i)] = -1;
    }
    txtbut = new platform::PictureBox(xframe, 116, 38);
    txtbut->move(4, 480);
    txtbut->tag = "920";
    txtbut->mousedown = [this](int, int, double, double) { controls::buttondown(txtbut); };
    txtbut->mouseup = [this](int, int, double, double) { controls::buttonup(txtbut); };
    txtbut->click = [this] { copyfigure(); };

    xframe2 = new platform::Frame(this);
    xframe2->setGeometry(34, figuur->height(), 80, 157);
    for (int i = 0; i < 6; ++i) {
        auto* b = new platform::PictureBox(xframe2, 36, 36);
        b->move(4 + 40 * (i % 2), 20 + 40 * (i / 2));
        b->index = i;
        // The disabled state doubles as a signal: paintmodebuttons() looks at button 0 to see
        // whether the row still has to be enabled.
        b->setEnabled(false);
        // While held, a button shows the opposite of its resting look: the current mode's button
        // appears released, another one pressed. The release paints it by the mode in force at
        // that moment.
        b->mousedown = [this, i](int, int, double, double) { paintmodebutton(i, i != figure3d.drawmode); };
        b->mouseup = [this, i](int, int, double, double) { paintmodebutton(i, i == figure3d.drawmode); };
        b->click = [this, i] { choosemode(i); };
        modebut[std::size_t(i)] = b;
    }

    xframe1 = new platform::Frame(this);
    xframe1->setGeometry(xframe2->x() + xframe2->width(), figuur->height(), 299, 157);
    xframe4 = new platform::Frame(xframe1);
    xframe4->setGeometry(4, 8, 261, stripwindow);
    xframe3 = new platform::Frame(xframe4);
    xframe3->setGeometry(0, 0, 267, stripheight);
    // Sliders 0 to 13 lie in the moving strip, each at the place slotof gives it. Number 14 is the
    // upright bar beside the strip and changes no figure parameter; it only scrolls.
    for (int i = 0; i < 15; ++i) {
        auto* bar =
            i < 14 ? new platform::PictureBox(xframe3, 257, 31) : new platform::PictureBox(xframe1, 31, stripwindow);
        if (i < 14)
            bar->move(0, pitch * slotof[i]);
        else
            bar->move(268, 8);
        bar->index = i;
        bar->surface.backcolor = sliderbacks[i];
        bar->surface.fontname = "Arial";
        bar->surface.fontbold = true;
        controls::setwidgetbackcolour(bar, sliderbacks[i]);
        bar->mousedown = [this, i](int, int, double x, double y) { sliderdown(i, x, y); };
        bar->mousemove = [this, i](int button, int, double x, double y) { slidermove(i, button, x, y); };
        bar->mouseup = [this, i](int, int, double, double) { sliderup(i); };
        // The wheel over a slider arrives as a marker move.
        services::hookwindow(bar, services::hookinstall, services::kindscroll);
        colscroll[std::size_t(i)] = bar;
    }

    // Loading: the catalogue and its thumbnails, colours, dressing, centring, alpha 0. The
    // thumbnails are drawn with the settings of this moment, four at each turn of the window's
    // loop (all 36 at once held the first opening up, in a slow build for a tenth of a second and
    // more); a thumbnail pressed before its turn is drawn at once. The stored figure is chosen
    // here and drawn by loadnextpart(), a part at each turn: drawn with the window's making, it
    // held the window's thread twice as long as the making itself.
    buildcatalogue();
    for (int i = 0; i < 36; ++i) controls::paintbutton(figbut[std::size_t(i)], nullptr, false, true, false, true);
    // A copy, so that later changes to figure3d do not make late thumbnails differ from early
    // ones. Its cache index is cleared because the cached faces copied along belong to another
    // drawing.
    thumbstate = figure3d;
    thumbstate.cacheindex = -1;
    thumbtimer = new platform::Timer(this);
    thumbtimer->name = "thumbtimer";
    thumbtimer->setinterval(1);
    // Undrawn thumbnails are searched from the start at each tick, so those already drawn by a
    // press are passed over. With none drawn before, nine ticks do all 36 and the tenth finds
    // nothing and stops the timer.
    thumbtimer->tick = [this] {
        int drawn = 0;
        for (int i = 0; i < 36 && drawn < 4; ++i)
            if (shadowfigure[std::size_t(i)] != i) {
                drawthumbnails(i);
                ++drawn;
            }
        if (drawn == 0) thumbtimer->setenabled(false);
    };
    thumbtimer->setenabled(true);
    controls::loadtoolwindow(this, (figuur->width() + xframe->width() + 68) * services::measures.twipsx,
                             xframe->height() * services::measures.twipsy, [this] {
                                 controls::colorform(this);
                                 for (QWidget* panel : {static_cast<QWidget*>(xframe), static_cast<QWidget*>(xframe1),
                                                        static_cast<QWidget*>(xframe2), static_cast<QWidget*>(xframe3),
                                                        static_cast<QWidget*>(xframe4)})
                                     controls::setwidgetbackcolour(panel, controls::standardbackcolour);
                             });
    // Room for the two place bars either side of the picture.
    for (QWidget* w : {static_cast<QWidget*>(figuur), static_cast<QWidget*>(xframe), static_cast<QWidget*>(xframe1),
                       static_cast<QWidget*>(xframe2)})
        w->raise();

    // figure3d outlives the window, so a newly made window has to put these settings back itself
    // instead of relying on the initial values of the struct.
    figure3d.figindex = -1;
    figure3d.cacheindex = -1;
    figure3d.decorations = true;
    figure3d.perspective = 0;
    figure3d.lightcolor = 0;
    figure3d.drawmode = 2;
    figure3d.linethickness = 1;
    figure3d.colortemp = 0.3f;
    figure3d.savedcolor = 13813960;
    figure3d.contrast = 0.4f;
    controls::drawscrollbar(colscroll[14], 0, std::nullopt, std::nullopt);
    xframe3->move(0, 0);
    figure3d.figindex = storedfigure(services::getsetting("3dfig"));
    // Makes the first redraw(), in part 1 of loadnextpart(), start the stored figure afresh. Its
    // button is already painted as chosen here, but its thumbnail comes with part 0.
    figure3d.newfigure = true;
    controls::paintbutton(figbut[std::size_t(figure3d.figindex)], nullptr, true, true, false, true);
}

// Does one part per call and returns true if it did one; the call after the last part returns
// false. The picture is drawn before the sliders, which show the values figure3d holds after that
// drawing.
bool figuur3Dform::loadnextpart() {
    switch (loadpart++) {
    case 0:
        drawthumbnails(figure3d.figindex);
        paintmodebuttons();
        return true;
    case 1: redraw(); return true;
    case 2: showsliderrange(0, slidercount / 2); return true;
    case 3:
        showsliderrange(slidercount / 2, slidercount);
        // Mouse input on the picture is accepted only from here on, because a drag reads its
        // angles from the sliders and these must hold the figure's values first.
        figuurinput = true;
        captionsfresh = true;
        return true;
    // The counter has already been raised by the switch, so it is set back to 4; however often the
    // window is shown, it stays there.
    default: loadpart = 4; return false;
    }
}

figuur3Dform::~figuur3Dform() { endrepeat(); }

// Tool button 8 ------------------------------------------------------------------------------

controls::toolwindowentry figureentry() {
    // The slot gets loadnextpart() as the step to repeat, so the loading can be spread over
    // several turns.
    return {"figuur3Dform", [] { figureslot.showinturns([](figuur3Dform& w) { return w.loadnextpart(); }); },
            [] { figureslot.unload(); }};
}

// Showing and hiding -------------------------------------------------------------------------

void figuur3Dform::showEvent(QShowEvent* event) {
    // Finishes the parts that have not run yet, so the window does not appear half loaded. On
    // later showings the first call returns false and nothing is drawn again.
    while (loadnextpart()) {
    }
    toolwindow::showEvent(event);
    activate3d();
}

void figuur3Dform::activate3d() {
    // Runs once per showing: hideEvent() clears the flag. It must follow the base class's
    // showEvent, since it does nothing while the window is not visible.
    if (!isVisible() || activated) return;
    activated = true;
    // Only the three leading characters of the tag are kept and the text is added anew, so
    // captions do not pile up from one showing to the next and a changed language is picked up.
    std::string tag = txtbut->tag.substr(0, 3) + services::langtext(5);
    controls::paintbutton(txtbut, &tag, std::nullopt, figure3d.figindex >= 0, false, true);
    paintmodebuttons();
    startfade();
    caption = services::titletext();
    if (!services::config.schoolname.empty()) caption += " - " + services::config.schoolname;
    caption += " - " + services::langtext(6);
    setWindowTitle(QString::fromStdString(caption));
    for (auto* bar : plaats) controls::settooltip(bar, services::langtext(370));
    // Written by the load just before, in the same language.
    if (!std::exchange(captionsfresh, false)) slidercaptions();
    controls::dresswindow(this, false, true);
}

void figuur3Dform::hide3d() {
    // Alpha returns to 0 and the timer stops before the window goes, so the next showing can fade
    // in from nothing.
    setalpha(0);
    transtimer->setenabled(false);
    hide();
}

void figuur3Dform::hideEvent(QHideEvent* event) {
    // A held end arrow gets no release once the window is gone: the repeat ends here.
    endrepeat();
    activated = false;
    // Forces the next showing to write the slider captions again, as the language may have changed
    // while the window was hidden.
    captionsfresh = false;
    dragging = false;
    // The choice is stored at each hiding, whichever way the window was hidden; storedfigure()
    // reads it back when the window is next made.
    services::putsetting("3dfig", figure3d.figindex);
    toolwindow::hideEvent(event);
}

void figuur3Dform::changeEvent(QEvent* event) {
    // Another window taking the pointer and keys ends a held slider's repeat too.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) endrepeat();
    toolwindow::changeEvent(event);
}

// May be called at any time, also with nothing held. Clearing heldslider is what makes the waiting
// loop in sliderdown() stop, as that loop compares it with its own slider.
void figuur3Dform::endrepeat() {
    if (heldslider >= 0 && heldslider < 15 && colscroll[std::size_t(heldslider)])
        controls::scrollbarup(colscroll[std::size_t(heldslider)]);
    heldslider = -1;
}

void figuur3Dform::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Goes through closeEvent(), which refuses the close and hides instead, so Escape and
        // Alt+F4 end the same way.
        close();
        return;
    }
    if (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier)) {
        hide3d();
        return;
    }
    toolwindow::keyPressEvent(event);
}

void figuur3Dform::closeEvent(QCloseEvent* event) {
    // Refusing the event keeps the window and its loaded state alive for the next showing.
    event->ignore();
    hide3d();
}

// Drawing ------------------------------------------------------------------------------------

void figuur3Dform::redraw(int clickx, int clicky) {
    drawfigure3d(figuur->surface, clickx, clicky);
    figuur->refresh();
}

void figuur3Dform::drawthumbnails(int i) {
    const auto k = std::size_t(i);
    // The figure is drawn only the first time, into shadowbut; every later call just lays that
    // picture on the button again, which makes it cheap enough for each press and release.
    if (shadowfigure[k] != i) {
        shadowfigure[k] = i;
        // Works on its own copy, so neither thumbstate nor the user's figure3d is changed by the
        // overrides below.
        figurestate s = thumbstate;
        s.lightcolor = 7483449;
        s.drawmode = 3;
        s.linethickness = 1;
        s.decorations = false;
        s.figindex = i;
        s.newfigure = true;
        drawfigure3d(shadowbut[k], s, -1, -1);
    }
    // White counts as transparent, so the button's face, pressed or not, shows around the figure.
    platform::transparentblit(figbut[k]->surface, 0, 0, 36, 36, shadowbut[k], 0, 0, platform::white);
    controls::roundcorners(figbut[k], true);
    figbut[k]->refresh();
}

void figuur3Dform::choosefigure(int i) {
    auto* b = figbut[std::size_t(i)];
    controls::paintbutton(b, nullptr, true, true, false, true);
    const int before = figure3d.figindex;
    // Choosing the current figure again skips the release of the old button, which would undo the
    // pressed look just painted, but still starts the figure afresh.
    if (before >= 0 && before != i) {
        controls::paintbutton(figbut[std::size_t(before)], nullptr, false, true, false, true);
        drawthumbnails(before);
    }
    drawthumbnails(i);
    // Must be set before paintmodebuttons(), which enables the mode buttons by it. The sliders
    // come last so that they show figure3d as the drawing left it.
    figure3d.figindex = i;
    figure3d.newfigure = true;
    paintmodebuttons();
    redraw();
    showsliders();
}

void figuur3Dform::paintmodebutton(int i, bool pressed) {
    auto* b = modebut[std::size_t(i)];
    if (!b->isEnabled()) {
        b->surface.fill(controls::standardbackcolour);
    } else if (auto* icon = controls::iconstore().icons(37 + i + (pressed ? 100 : 0))) {
        platform::bitblt(b->surface, 0, 0, icon->surface.width(), icon->surface.height(), icon->surface, 0, 0);
    }
    b->refresh();
}

// pressedmode is the mode shown as pressed plus one, and 0 means none is shown yet. Besides the
// buttons, this method swaps the two colours when the mode changes group, so it has to run after
// drawmode is set and before the drawing.
void figuur3Dform::paintmodebuttons() {
    auto& s = figure3d;
    if ((s.figindex >= 0 && !modebut[0]->isEnabled()) || pressedmode == 0) {
        for (int i = 0; i < 6; ++i) {
            modebut[std::size_t(i)]->setEnabled(s.figindex >= 0);
            paintmodebutton(i, false);
        }
        pressedmode = 0;
    }
    // Also keeps a repeated call from swapping the colours twice. With pressedmode 0 the
    // comparison is with -1, which no mode equals, so the button still gets painted.
    if (s.drawmode == pressedmode - 1) return;
    if (pressedmode > 0) {
        paintmodebutton(pressedmode - 1, false);
        // Modes 0 to 3 share one colour and modes 4 and 5 the other. Going from 3 to 4,
        // pressedmode is still 4 and drawmode is 4, so the colours change places; going from 4 to
        // 5 leaves them alone.
        if ((s.drawmode >= 4 && pressedmode <= 4) || (s.drawmode <= 3 && pressedmode >= 5))
            std::swap(s.lightcolor, s.savedcolor);
    }
    pressedmode = s.drawmode + 1;
    paintmodebutton(s.drawmode, true);
}

void figuur3Dform::choosemode(int i) {
    if (i != figure3d.drawmode) {
        figure3d.drawmode = i;
        paintmodebuttons();
        // The mode decides whether sliders 3 and 4 are enabled, and the colour may have been
        // swapped, so all sliders are shown again.
        showsliders();
    }
    redraw();
}

void figuur3Dform::copyfigure() {
    if (figure3d.figindex < 0) return;
    // The clipboard gets the picture's own surface, so the orientation mark has to be drawn away
    // first and brought back afterwards.
    figure3d.decorations = false;
    redraw();
    board::setclipboardpicture(figuur->surface);
    figure3d.decorations = true;
    redraw();
}

void figuur3Dform::stamp() {
    figure3d.decorations = false;
    redraw();
    board::stamponboard(figuur);
    figure3d.decorations = true;
    // Brings the mark back before hiding, so the picture is complete when the window is shown
    // again.
    redraw();
    hide3d();
}

// Sliders ------------------------------------------------------------------------------------

void figuur3Dform::setslider(int i) {
    const double v = controls::scrollbarvalue(colscroll[std::size_t(i)]);
    if (i == 14) {
        // The bar's 0 to 255 is spread over the 360 pixels of travel: value 128 gives 180.7, so
        // the strip moves to -181.
        xframe3->move(0, -int(services::roundto(v * (stripheight - stripwindow) / 255, 0)));
        return;
    }
    sliderparameter(figure3d, i, v);
    redraw();
}

void figuur3Dform::showsliders() {
    showsliderrange(0, slidercount);
    figuurinput = true;
}

// The sliders from `from` up to `to` with the figure's values and their captions.
void figuur3Dform::showsliderrange(int from, int to) {
    const bool shaded = figure3d.drawmode > 3;
    // Enabling comes before the captions are written, because writecaption() takes its outline
    // colour from it. Only modes 4 and 5 use these two sliders.
    colscroll[3]->setEnabled(shaded);
    colscroll[4]->setEnabled(shaded);
    for (int i = from; i < to; ++i) {
        auto* bar = colscroll[std::size_t(i)];
        controls::drawscrollbar(bar, slidervalue(figure3d, i), std::nullopt, std::nullopt);
        // The caption is drawn on the bar's own surface, so it goes on after the bar has been
        // drawn.
        controls::scrollbarup(bar);
        writecaption(i, services::langtext(375 + i));
    }
}

// Renews the texts only and leaves the slider values as they are, unlike showsliders().
void figuur3Dform::slidercaptions() {
    for (int i = 0; i < slidercount; ++i) {
        controls::scrollbarup(colscroll[std::size_t(i)]);
        writecaption(i, services::langtext(375 + i));
    }
}

// Tries the caption on one line, then broken in two, and draws it centred on the bar's surface. It
// does not redraw the bar, so callers see to that first.
void figuur3Dform::writecaption(int i, const std::string& caption) {
    auto* bar = colscroll[std::size_t(i)];
    platform::Surface& s = bar->surface;
    std::string t = caption;
    const int w = s.width(), h = s.height();
    // The widest line and the height of all lines at the current size.
    auto measure = [&s](const std::string& text, int& widest, int& height) {
        widest = height = 0;
        std::string::size_type start = 0;
        while (true) {
            const auto end = text.find('\n', start);
            const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            widest = std::max(widest, s.textwidth(line));
            height += s.textheight(line);
            if (end == std::string::npos) return;
            start = end + 1;
        }
    };
    // The largest size from 16 down to 10 at which the text keeps clear of the end arrows.
    auto search = [&]() -> double {
        for (double size = 16; size >= 10; size -= 0.5) {
            s.fontsize = size;
            int widest = 0, height = 0;
            measure(t, widest, height);
            // The side margin must exceed the bar's height. On a bar 257 wide and 31 high, a line
            // of 193 leaves 32 and passes, while one of 195 leaves 31 and fails.
            if (services::roundto((w - widest) / 2.0, 0) > h && services::roundto((h - height) / 2.0, 0) > 0)
                return size;
        }
        return 0;
    };
    double size = search();
    if (size == 0) {
        // Break the line at the blank nearest the middle (not the middle itself) and try again.
        const int m = int(t.size() / 2);
        bool broken = false;
        // Positions count from 1, and the right one is tried first at each distance. For 12
        // characters, m is 6, so the 7th is looked at, then the 5th, the 8th and so on; without a
        // blank there the text stays whole.
        for (int d = 1; d < m && !broken; ++d)
            for (int position : {m + d, m - d})
                if (position >= 1 && position <= int(t.size()) && t[std::size_t(position - 1)] == ' ') {
                    t[std::size_t(position - 1)] = '\n';
                    broken = true;
                    break;
                }
        size = search();
    }
    // If the text fits at no size even after the break, it is drawn at 10 and may reach the
    // arrows.
    s.fontsize = size == 0 ? 10 : size;
    int widest = 0, height = 0;
    measure(t, widest, height);
    const double top = services::roundto((h - height) / 2.0, 0);
    const int outline = bar->isEnabled() ? platform::black : controls::standardbackcolour;
    double y = top;
    std::string::size_type start = 0;
    while (true) {
        const auto end = t.find('\n', start);
        const std::string line = t.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const double x = services::roundto((w - s.textwidth(line)) / 2.0, 0);
        s.forecolor = outline;
        // Four prints, each shifted by one pixel, form the outline; the white text has to come
        // last to lie on top. On a disabled bar the outline takes the background colour instead of
        // black.
        for (auto [dx, dy] : {std::pair{-1, 0}, {0, -1}, {1, 0}, {0, 1}}) s.printat(x + dx, y + dy, line);
        s.forecolor = platform::white;
        s.printat(x, y, line);
        // Lines are set at 0.8 of their height, closer together than measure() counted them.
        y += 0.8 * s.textheight(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    bar->refresh();
}

// Stays in this call while an end arrow is held, handling events as it waits, so sliderup(),
// hideEvent() and the other handlers run inside it.
void figuur3Dform::sliderdown(int i, double x, double y) {
    auto* bar = colscroll[std::size_t(i)];
    if (!bar->isEnabled()) return;
    controls::scrollbardown(bar, x, y);
    heldslider = i;
    // No real slider value, so the first pass applies the pressed position; after that the figure
    // is redrawn only when the whole value changes.
    int last = -1;
    while (true) {
        const int v = int(controls::scrollbarvalue(bar));
        if (v != last) {
            last = v;
            setslider(i);
        }
        // Ends when the bar has no repeat running, when another handler has let go of this slider,
        // or when the window has been hidden.
        if (!controls::scrollbarbusy() || heldslider != i || !isVisible()) break;
        // Waits for the repeat's next step or the release; nothing spins meanwhile.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (heldslider == i && !isVisible()) endrepeat();
}

void figuur3Dform::slidermove(int i, int button, double x, double y) {
    auto* bar = colscroll[std::size_t(i)];
    if (!bar->isEnabled()) return;
    if (x == services::markermove) {
        // One wheel step on the upright bar is about one pitch: 26 of 255 moves the strip 36.7
        // pixels, and the snap then settles it at 36.
        const double k = i < 14 ? 10 : 26;
        controls::drawscrollbar(bar, controls::scrollbarvalue(bar) - k * y, std::nullopt, std::nullopt);
        setslider(i);
        // A wheel move has no release of its own, so the caption and the strip's snapping are done
        // here.
        sliderup(i);
        return;
    }
    if (!button) return;
    controls::scrollbarmove(bar, x, y);
    setslider(i);
}

void figuur3Dform::sliderup(int i) {
    auto* bar = colscroll[std::size_t(i)];
    controls::scrollbarup(bar);
    // Lets the loop in sliderdown() end. Another slider's hold is left alone.
    if (heldslider == i) heldslider = -1;
    if (i < 14) {
        writecaption(i, services::langtext(375 + i));
        return;
    }
    snapstrip();
}

void figuur3Dform::snapstrip() {
    const int top = xframe3->y();
    // Rounds to the nearest whole pitch, so no slider stays cut off at the top. From -50 the
    // quotient is -1.39, giving -36; the bar is set to 25.5 and the strip slides back 14 pixels
    // one by one.
    const int snapped = int(pitch * services::roundto(top / double(pitch), 0));
    controls::drawscrollbar(colscroll[14], 255.0 * -snapped / (stripheight - stripwindow), std::nullopt, std::nullopt);
    for (int t = top; t != snapped; t += snapped > top ? 1 : -1) {
        xframe3->move(0, t);
        xframe4->repaint();
        services::pausewindow(10);
    }
    xframe3->move(0, snapped);
}

// Drag and click on the picture ----------------------------------------------------------------

void figuur3Dform::figuurdown(double x, double y) {
    if (!figuurinput) return;
    dragstartx = x;
    dragstarty = y;
}

void figuur3Dform::figuurmove(int button, double x, double y) {
    if (!figuurinput || !button || x == services::markermove) return;
    const double rx = (x - dragstartx) / figuur->width(), ry = (y - dragstarty) / figuur->height();
    // Distances are fractions of the picture's size, and the limit comes to about 12 pixels. Less
    // than that remains a click; once passed, the drag lasts until the release, even if the
    // pointer returns.
    if (rx * rx + ry * ry > 0.001) dragging = true;
    if (!dragging) return;
    auto value = [this](int i) { return controls::scrollbarvalue(colscroll[std::size_t(i)]); };
    // Every move turns the figure by its own step, but the picture is drawn once for all the
    // moves that came together: a finger's moves wait in a row while a picture is drawn, and
    // drawing each of them in turn would hold the window's thread for as long as they took.
    bool turned = false;
    // A drag puts slider 9 back to its middle, 128, before turning the figure by sliders 7 and 8.
    if (value(9) != 128) {
        controls::drawscrollbar(colscroll[9], 128, std::nullopt, std::nullopt);
        sliderparameter(figure3d, 9, value(9));
        turned = true;
    }
    // With slider 8 above 192 or below 64 the sideways direction is reversed.
    const double s = value(8) > 192 || value(8) < 64 ? -1 : 1;
    // The full width or height stands for 64 slider steps, about 6 pixels each.
    const int d7 = int(services::roundto(64 * rx * s, 0)), d8 = int(services::roundto(64 * ry, 0));
    if (d7 != 0 || d8 != 0) {
        // 32768 is a multiple of 256, so it keeps the sum positive without changing the remainder,
        // and the angle wraps round: 250 plus 10 gives 4, and 3 less 10 gives 249.
        controls::drawscrollbar(colscroll[7], (int(value(7)) + d7 + 32768) % 256, std::nullopt, std::nullopt);
        sliderparameter(figure3d, 7, value(7));
        controls::drawscrollbar(colscroll[8], (int(value(8)) + d8 + 32768) % 256, std::nullopt, std::nullopt);
        sliderparameter(figure3d, 8, value(8));
        // The start point moves on only when a step was taken, so slow movements too small for one
        // step add up until they make one.
        dragstartx = x;
        dragstarty = y;
        turned = true;
    }
    if (!turned || dragredrawpending) return;
    dragredrawpending = true;
    // Runs once the events already waiting have been handled. Tied to this window, the call is
    // dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { drawdragged(); });
}

void figuur3Dform::drawdragged() {
    // Both the timer and the release call this; whichever comes first clears the flag and draws,
    // and the other does nothing.
    if (!std::exchange(dragredrawpending, false)) return;
    redraw();
}

void figuur3Dform::figuurup(double x, double y) {
    if (!figuurinput) return;
    if (dragging) {
        dragging = false;
        // The drag ends with the figure drawn where its last move turned it.
        drawdragged();
        // The drag redrew these three bars without their captions, so they are written again.
        for (int i = 7; i <= 9; ++i) writecaption(i, services::langtext(375 + i));
        return;
    }
    // Modes 0 and 1 do not fill the faces, and a click on the picture does nothing there; in the
    // others the drawing receives the clicked point.
    if (figure3d.drawmode > 1) redraw(int(x), int(y));
}

} // namespace figures3d
