/*
 * Builds the grapher window, wires its controls and keeps its choices in the settings between
 * showings. The constructor makes the controls, loads the window, restores the settings and only
 * then attaches the handlers. Showing the window dresses it once, guarded by grapher.activated;
 * hiding it clears that flag and saves. Clicks mostly just change the shared flags in grapher,
 * which the drawing and table routines are started with later, while the on/off state of each
 * formula lives in its button alone.
 */
#include "graphers/formuleform.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QHideEvent>
#include <QShowEvent>

#include "board/clipboard.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/iconstore.h"
#include "controls/popuplists.h"
#include "expressions/formula.h"
#include "expressions/symbolic.h"
#include "graphers/axes.h"
#include "graphers/graphkit.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/settings.h"
#include "services/windowhelpers.h"

namespace graphers {

namespace {

constexpr int tablebackcolour = 0xFFFFFF;

} // namespace

formuleform::formuleform(QWidget* parent) : grapherform(parent) {
    setObjectName("formuleform");
    name = "formuleform";
    tag = "-1";
    closewindow = [this] { hidegrapher(); };
    makeplacebars();

    // The frame below uses the same 9315, so picture and controls come out equally wide.
    grapher.graphwidth = px(9315);
    const int W = grapher.graphwidth;
    grafiek = new platform::PictureBox(this, W, graphheight);
    grafiek->move(34, 0);
    grafiek->setCursor(Qt::CrossCursor);
    grafiek->setMouseTracking(true);
    selbox = new platform::PictureBox(grafiek, 1, 1);
    // The selection box lies on top of the picture; mouse events over it must still reach grafiek.
    selbox->setAttribute(Qt::WA_TransparentForMouseEvents);
    selbox->surface.backcolor = platform::white;
    selbox->surface.forecolor = 0xC0C000;
    selbox->surface.fillcolor = 0xFFFF00;
    platform::hidecontrol(selbox);
    gbackup = platform::Surface(W, graphheight);

    xframe = new platform::Frame(this);
    xframe->setGeometry(34, graphheight, px(9315), px(1845));
    // Colour numbers hold red in the lowest byte, so these are red, green and blue.
    const int ycolours[3] = {0x0000FF, 0x008000, 0xFF0000};
    for (int i = 0; i < 3; ++i) {
        ylabel[i] = new QLabel("Y", xframe);
        ylabel[i]->setGeometry(px(60), px(90 + 300 * i) - 2, 16, 20);
        QFont font("Arial");
        font.setPointSize(12);
        font.setBold(true);
        ylabel[i]->setFont(font);
        QPalette pal = ylabel[i]->palette();
        pal.setColor(QPalette::WindowText, platform::qcolour(ycolours[i]));
        ylabel[i]->setPalette(pal);
        ylabel[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        factive[i] = makebutton(xframe, 360, 90 + 300 * i, 255, 255, "031=");
        factive[i]->index = i;
        // The first box ends at 660 + 2655 = 3315, level with the right edge of the derivative
        // buttons (3060 + 255). The other two end at 3015 to leave room for those buttons.
        formule[i] = makebox(xframe, 660, 60 + 300 * i, i == 0 ? 2655 : 2355, 300);
        formule[i]->index = i;
    }
    for (int i = 0; i < 2; ++i) {
        // Button i stands in the row of formula i + 1, the box it writes to, not in the row of the
        // formula it derives.
        der[i] = makebutton(xframe, 3060, 390 + 300 * i, 255, 255, "");
        der[i]->index = i;
    }
    xmin = makebox(xframe, 4200, 60, 1575, 300);
    xmax = makebox(xframe, 4200, 360, 1575, 300);
    xstep = makebox(xframe, 4200, 660, 1575, 300);
    ymin = makebox(xframe, 7680, 60, 1575, 300);
    ymax = makebox(xframe, 7680, 360, 1575, 300);
    ystep = makebox(xframe, 7680, 660, 1575, 300);
    // The range captions end just left of their boxes; those of x begin right of the
    // derivative buttons, which they never cover.
    const int labelleft[6] = {3360, 3360, 3360, 6780, 6720, 6780};
    // The first three captions belong to x and the last three to y, with i % 3 as the row. Each
    // ends 60 units before its box: caption 0 is 4200 - 60 - 3360 = 780 wide.
    for (int i = 0; i < 6; ++i) {
        const int top = 120 + 300 * (i % 3) - 30;
        justalabel[std::size_t(i)] = makelabel(xframe, labelleft[i], top, (i < 3 ? 4200 : 7680) - 60 - labelleft[i]);
    }
    grad = makebutton(xframe, 120, 1140, 975, 555, "020");
    // The indexes do not follow the order on screen: 1 shows the x axis, 2 the y axis, and 0, the
    // rightmost, asks for equal scales. assenclick and the settings rely on this numbering.
    assen[1] = makebutton(xframe, 1200, 1140, 1215, 555, "000");
    assen[2] = makebutton(xframe, 2520, 1140, 1215, 555, "000");
    assen[0] = makebutton(xframe, 3840, 1140, 1635, 575, "000");
    but[1] = makebutton(xframe, 5580, 1140, 975, 575, "920");
    but[2] = makebutton(xframe, 6660, 1140, 915, 575, "920");
    but[0] = makebutton(xframe, 7680, 1140, 865, 575, "920");
    but[5] = makebutton(xframe, 6240, 60, 465, 465, "");
    but[4] = makebutton(xframe, 6240, 600, 465, 465, "");
    // but[3] stays null, so loops over the buttons name their indexes instead of counting from 0
    // to 5.
    for (int i : {0, 1, 2, 4, 5}) but[std::size_t(i)]->index = i;
    but[4]->hide();
    but[5]->hide();
    kb = makebutton(xframe, 8650, 1155, 540, 540, "22");

    // Loading: size, colours, the first dressing (everything moves below the caption bar).
    const double tw = services::measures.twipsx, th = services::measures.twipsy;
    // The size is passed in twips, hence the factors. W + 68 leaves 34 pixels on both sides of the
    // picture, which starts at column 34. The callback uses grafiek and xframe, so both must exist
    // before this call.
    loadtoolwindow(this, (W + 68) * tw, (graphheight + xframe->height()) * th, [this] {
        cleargraph(true);
        controls::colorform(this);
        controls::setwidgetbackcolour(xframe, controls::standardbackcolour);
    });
    controls::arrowbutton(but[4], 1, false);
    controls::arrowbutton(but[5], 3, false);
    controls::setbuttonicon(kb, false, 0);
    paintderbutton(-1, false);
    // Paints the stored states into the toggle buttons, so it has to follow their creation.
    readsettings();

    // Events.
    for (int i = 0; i < 3; ++i) {
        // i is captured by value because the handler runs long after the loop has ended.
        pushlike(factive[std::size_t(i)], [this, i] { factiveclick(i); });
        pushlike(assen[std::size_t(i)], [this, i] { assenclick(i); });
    }
    pushlike(grad, [this] { gradclick(); });
    for (int i : {0, 1, 2, 4, 5}) {
        platform::PictureBox* b = but[std::size_t(i)];
        // The two arrows have their own painter, with direction 1 for but[4] and 3 for but[5]; the
        // last argument is the pressed look.
        b->mousedown = [b, i](int, int, double, double) {
            if (i >= 4)
                controls::arrowbutton(b, i == 4 ? 1 : 3, true);
            else
                controls::buttondown(b);
        };
        b->mouseup = [this, b, i](int, int, double, double) {
            if (i >= 4)
                controls::arrowbutton(b, i == 4 ? 1 : 3, false);
            else
                controls::buttonup(b);
            restorefocus();
        };
        b->click = [this, i] { butclick(i); };
    }
    for (int i = 0; i < 2; ++i) {
        der[std::size_t(i)]->mousedown = [this, i](int, int, double, double) { paintderbutton(i, true); };
        der[std::size_t(i)]->mouseup = [this, i](int, int, double, double) {
            paintderbutton(i, false);
            restorefocus();
        };
        der[std::size_t(i)]->click = [this, i] { makederivative(i); };
    }
    wirecommon(kb, grafiek);
    // With the filter installed, the window gets the events of these nine boxes before the boxes
    // do.
    for (platform::TextBox* box : {formule[0], formule[1], formule[2], xmin, xmax, xstep, ymin, ymax, ystep})
        box->installEventFilter(this);
}

void formuleform::readsettings() {
    // Names and boxes are paired by position, and savesettings repeats both lists; a change here
    // must be made there too, or a text would return in another box or be lost.
    const char* names[9] = {"form0", "form1", "form2", "xmin", "xmax", "xstep", "ymin", "ymax", "ystep"};
    platform::TextBox* boxes[9] = {formule[0], formule[1], formule[2], xmin, xmax, xstep, ymin, ymax, ystep};
    for (int i = 0; i < 9; ++i) boxes[i]->settext(settings.text(names[i]));
    // Limited to 0 and 1, which gradclick needs for its flip and gradcaption for its text number.
    grapher.degmode = int(settings.number("grad", 0.0, 1.0, 0));
    grapher.dxisdy = settings.flag("dxisdy", false);
    grapher.xvis = settings.flag("xvis", false);
    grapher.yvis = settings.flag("yvis", false);
    gradcaption();
    // These three states exist twice, in grapher and in the button, so the buttons are painted
    // from the flags just read.
    controls::paintbutton(assen[1], nullptr, grapher.xvis, true, false, true);
    controls::paintbutton(assen[2], nullptr, grapher.yvis, true, false, true);
    controls::paintbutton(assen[0], nullptr, grapher.dxisdy, true, false, true);
    // Formulas are on unless stored as off. No flag in grapher mirrors this; savesettings reads it
    // back from the button.
    for (int i = 0; i < 3; ++i)
        controls::paintbutton(factive[std::size_t(i)], nullptr, settings.flag("factive" + std::to_string(i), true),
                              true, false, true);
}

std::string formuleform::boxtext(platform::TextBox* box) const { return box->text(); }

void formuleform::showEvent(QShowEvent* event) {
    toolwindow::showEvent(event);
    activategrapher();
}

// Does its work once per showing: it returns at once when the window is hidden or already active,
// and hideEvent makes it ready again. The texts are fetched anew each time.
void formuleform::activategrapher() {
    if (!isVisible() || grapher.activated) return;
    grapher.activated = true;
    gradcaption();
    // The text numbers run against the index: button 0 gets 37, button 1 gets 36 and button 2 gets
    // 35.
    for (int i = 0; i < 3; ++i) repaintwithtag(assen[std::size_t(i)], services::langtext(37 - i));
    controls::popupadd("tmp", "", "");
    for (int n : {34, 33, 32, 31}) controls::popupadd("tmp", services::langtext(n), "");
    startfade();
    // Makes the first keyboard click of this showing open the keyboard rather than toggle it.
    grapher.kbpending = true;
    caption = services::titletext();
    // Without a school name its separator is left out too, so no empty part appears between the
    // dashes.
    if (!services::config.schoolname.empty()) caption += " - " + services::config.schoolname;
    caption += " - " + services::langtext(13);
    setWindowTitle(QString::fromStdString(caption));
    for (platform::PictureBox* bar : plaats) controls::settooltip(bar, services::langtext(370));
    controls::settooltip(kb, services::langtext(196));
    for (auto* f : factive) controls::settooltip(f, services::langtext(77));
    for (auto* d : der) controls::settooltip(d, services::langtext(78));
    repaintwithtag(but[0], services::langtext(9));
    repaintwithtag(but[1], services::langtext(10));
    repaintwithtag(but[2], services::langtext(18));
    // Texts 390 to 392 caption the x boxes and 393 to 395 the y boxes, in the order of justalabel.
    for (int i = 0; i < 6; ++i)
        justalabel[std::size_t(i)]->setText(QString::fromStdString(services::langtext(390 + i) + "="));
    controls::dresswindow(this, false, true);
}

// Saves on hiding, not at each change, so edits reach the settings only here. Clearing activated
// lets the next showing dress the window again.
void formuleform::hideEvent(QHideEvent* event) {
    grapher.activated = false;
    services::kbsend(services::kbhide);
    savesettings();
    controls::popupadd("tmp", "", "");
    toolwindow::hideEvent(event);
}

void formuleform::savesettings() {
    const char* names[9] = {"form0", "form1", "form2", "xmin", "xmax", "xstep", "ymin", "ymax", "ystep"};
    platform::TextBox* boxes[9] = {formule[0], formule[1], formule[2], xmin, xmax, xstep, ymin, ymax, ystep};
    for (int i = 0; i < 9; ++i) settings.put(names[i], boxes[i]->text());
    settings.put("grad", grapher.degmode);
    settings.put("dxisdy", grapher.dxisdy);
    settings.put("xvis", grapher.xvis);
    settings.put("yvis", grapher.yvis);
    // The button is the only holder of this state, so it is asked directly.
    for (int i = 0; i < 3; ++i)
        settings.put("factive" + std::to_string(i), controls::buttonstate(factive[std::size_t(i)]));
}

// Graphs and tables share one picture; forgraphs picks the background and whether the frame is
// drawn.
void formuleform::cleargraph(bool forgraphs) {
    platform::Surface& s = grafiek->surface;
    s.backcolor = forgraphs ? graphbackcolour : tablebackcolour;
    s.forecolor = platform::black;
    // A picture that still shares its pixels with the label backup gets pixels of its own
    // rather than a copy that the clearing would overwrite at once.
    if (!s.image().isDetached()) s.image() = QImage(s.width(), s.height(), s.image().format());
    // Cleared here in one pass (the toolkit's own fill hands a picture this size to helper
    // threads, which costs more than it saves).
    std::fill_n(s.bits(), s.stride() * s.height(), 0xFF000000u | platform::topixel(s.backcolor));
    s.currentx = s.currenty = 0;
    // drawaxes leaves the pen 3 pixels wide, so the width goes back to 1 before the frame is
    // drawn.
    s.drawwidth = 1;
    if (forgraphs) graphframe(s, grapher.graphwidth, graphheight);
    grafiek->refresh();
}

// Mode 0 shows text 11 and mode 1 text 12.
void formuleform::gradcaption() { repaintwithtag(grad, services::langtext(11 + grapher.degmode)); }

void formuleform::paintderbutton(int index, bool pressed) {
    // A negative index stands for both buttons.
    if (index < 0) {
        paintderbutton(0, false);
        paintderbutton(1, false);
        return;
    }
    platform::PictureBox* b = der[std::size_t(index)];
    platform::Surface& s = b->surface;
    // The button has the colour of the formula it derives: 255 (red) for index 0 and 256 * 255 =
    // 65280 (green) for index 1. Pressed, all three parts are 255, which is white.
    s.backcolor =
        (pressed || index == 0 ? 255 : 0) + 256 * (pressed || index == 1 ? 255 : 0) + 65536 * (pressed ? 255 : 0);
    platform::clearpicture(b);
    s.fontname = "Arial";
    s.fontsize = 9.75;
    s.fontbold = true;
    // 82 is the letter R and 82 - 11 = 71 is G, giving R' and G'.
    const std::string text = std::string(1, char(82 - 11 * index)) + "'";
    s.forecolor = platform::black;
    s.printat((s.width() - s.textwidth(text)) / 2.0, (s.height() - s.textheight(text)) / 2.0, text);
    b->refresh();
    controls::roundcorners(b, true);
}

// Takes i 0 or 1, since the result goes to box i + 1. An empty t marks every kind of failure, so
// the one test at the end beeps for an empty formula, a refused one and one without a derivative.
void formuleform::makederivative(int i) {
    std::string t = expressions::normalizeformula(formule[std::size_t(i)]->text());
    // Formulas that call YR, YG or YB are refused. The test needs the normalized text, so it comes
    // after that step.
    if (t.find("YR(") != std::string::npos || t.find("YG(") != std::string::npos || t.find("YB(") != std::string::npos)
        t.clear();
    if (!t.empty()) {
        // The source box is rewritten in display form even if the derivation then fails; the
        // target box keeps its old text in that case.
        formule[std::size_t(i)]->settext(expressions::displayformula(t));
        // The angle mode matters here: in degrees, the derivative of a sine gains a factor pi /
        // 180.
        t = expressions::derive(t, "X", grapher.degmode, false);
        if (!t.empty()) formule[std::size_t(i) + 1]->settext(expressions::displayformula(t));
    }
    if (t.empty()) QApplication::beep();
}

void formuleform::butclick(int i) {
    // Leaves out the arrows 4 and 5, which are painted by their own mouse handlers.
    if (i < 4) controls::togglebutton(but[std::size_t(i)]);
    switch (i) {
    case 0:
        // The mode is stored before drawing so that drawnow can later repeat the same kind of
        // output. Copying and the arrows leave it alone.
        grapher.tablemode = false;
        drawgraphs();
        break;
    case 1: board::setclipboardpicture(grafiek->surface); break;
    case 2:
        grapher.tablemode = true;
        drawtable(0);
        break;
    case 4: drawtable(1); break;
    case 5: drawtable(-1); break;
    default: break;
    }
}

void formuleform::kbclick() {
    // The first click after a showing, or any click while the keyboard is not running, opens it;
    // clearing kbpending lets the following clicks toggle it.
    if (!services::kbalive() || grapher.kbpending) {
        grapher.kbpending = false;
        services::kbshow(std::string("Arial"), 0, 3, true);
    } else {
        services::kbsend(services::kbtoggle);
    }
    restorefocus();
}

void formuleform::gradclick() {
    // Flips 0 and 1. Nothing is redrawn, so the picture keeps the old mode until the next drawing.
    grapher.degmode = 1 - grapher.degmode;
    gradcaption();
}

void formuleform::assenclick(int i) {
    // The new state comes from the button and is copied to the matching flag, which keeps the two
    // equal. As with the angle mode, it shows only at the next drawing.
    const bool state = controls::togglebutton(assen[std::size_t(i)]);
    if (i == 0)
        grapher.dxisdy = state;
    else if (i == 1)
        grapher.xvis = state;
    else
        grapher.yvis = state;
}

void formuleform::factiveclick(int i) { controls::togglebutton(factive[std::size_t(i)]); }

// Repeats the last chosen output with the current settings; 0 redraws the table without the step
// of 1 or -1 that the arrows pass.
void formuleform::drawnow() {
    if (grapher.tablemode)
        drawtable(0);
    else
        drawgraphs();
}

controls::toolwindowentry grapherentry() {
    // The functions reach the slot only when called, so making the entry does not create the
    // window.
    return {"formuleform", [] { grapherslot.show(); }, [] { grapherslot.unload(); }};
}

} // namespace graphers
