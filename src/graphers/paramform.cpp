/*
 * Builds the window of the parametric grapher and connects its controls to the drawing. The
 * constructor creates the picture, input boxes and buttons, restores the saved settings and then
 * attaches the click handlers. Showing the window runs the activation once, filling in the
 * language texts; hiding it saves the settings and allows the next activation. The toggles merely
 * change fields of the shared paramgrapher state, which drawparamcurves reads when the draw button
 * is pressed, so a graph already on the picture stays as it is.
 */
#include "graphers/paramform.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QShowEvent>

#include "board/clipboard.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/iconstore.h"
#include "controls/popuplists.h"
#include "graphers/axes.h"
#include "graphers/graphkit.h"
#include "services/globals.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/windowhelpers.h"

namespace graphers {

namespace {
// The keys under which the box texts are stored, in the same order as inputboxes. The two lists
// are matched by index, so a change in one must be made in the other or texts return in the wrong
// box.
const char* const boxnames[10] = {"form0", "form1", "tmin", "tmax", "xmin", "xmax", "xstep", "ymin", "ymax", "ystep"};
} // namespace

paramform::paramform(QWidget* parent) : grapherform(parent) {
    setObjectName("paramform");
    name = "paramform";
    tag = "-1";
    closewindow = [this] { hidegrapher(); };
    makeplacebars();

    // Set before anything else is laid out: the picture, its backup surface, the frame and the
    // window size all take their width from it.
    paramgrapher.graphwidth = px(8295);
    const int W = paramgrapher.graphwidth;
    grafiek = new platform::PictureBox(this, W, graphheight);
    grafiek->move(34, 0);
    grafiek->setCursor(Qt::CrossCursor);
    // Without tracking, Qt reports moves only while a button is held, and the pointer could not
    // react to what lies under it.
    grafiek->setMouseTracking(true);
    selbox = new platform::PictureBox(grafiek, 1, 1);
    // Mouse events pass through the box to the picture, so presses on it arrive in picture
    // coordinates.
    selbox->setAttribute(Qt::WA_TransparentForMouseEvents);
    platform::hidecontrol(selbox);
    gbackup = platform::Surface(W, graphheight);

    xframe = new platform::Frame(this);
    xframe->setGeometry(34, graphheight, W, px(1845));
    label3 = makelabel(xframe, 0, 90, 465);
    label4 = makelabel(xframe, 0, 390, 465);
    label3->setText("x(t)=");
    label4->setText("y(t)=");
    formule[0] = makebox(xframe, 480, 60, 2295, 300);
    formule[1] = makebox(xframe, 480, 360, 2295, 300);
    tmin = makebox(xframe, 3540, 60, 1035, 300);
    tmax = makebox(xframe, 3540, 360, 1035, 300);
    xmin = makebox(xframe, 5340, 60, 1035, 300);
    xmax = makebox(xframe, 5340, 360, 1035, 300);
    xstep = makebox(xframe, 5340, 660, 1035, 300);
    ymin = makebox(xframe, 7200, 60, 1035, 300);
    ymax = makebox(xframe, 7200, 360, 1035, 300);
    ystep = makebox(xframe, 7200, 660, 1035, 300);
    // Captions end just left of their boxes.
    const int captionleft[8] = {4560, 4560, 4560, 6420, 6420, 6420, 2760, 2760};
    // A caption's width runs to 60 units before its box: 5340 - 60 - 4560 = 720 for xmin. Rows are
    // 300 apart, so index 4, ymax, is at 90 + 300 = 390, and indexes 6 and 7 are the two t limits.
    const int boxleft[8] = {5340, 5340, 5340, 7200, 7200, 7200, 3540, 3540};
    for (int i = 0; i < 8; ++i)
        justalabel[std::size_t(i)] =
            makelabel(xframe, captionleft[i], 90 + 300 * (i < 6 ? i % 3 : i - 6), boxleft[i] - 60 - captionleft[i]);
    // The indexes do not follow the screen order: assen[0], the equal axis ratio, stands to the
    // right of assen[1] and assen[2], the x-axis and y-axis. assenclick and the captions depend on
    // these numbers.
    grad = makebutton(xframe, 120, 1140, 975, 555, "020");
    assen[1] = makebutton(xframe, 1200, 1140, 1215, 555, "000");
    assen[2] = makebutton(xframe, 2520, 1140, 1215, 555, "000");
    assen[0] = makebutton(xframe, 3840, 1140, 1635, 575, "000");
    but[1] = makebutton(xframe, 5580, 1140, 975, 575, "920");
    but[0] = makebutton(xframe, 6660, 1140, 865, 575, "920");
    kb = makebutton(xframe, 7630, 1155, 540, 540, "22");

    const double tw = services::measures.twipsx, th = services::measures.twipsy;
    // The width adds 68 pixels to the picture: the 34 it is shifted by on the left and as much on
    // the right.
    loadtoolwindow(this, (W + 68) * tw, (graphheight + xframe->height()) * th, [this] {
        cleargraph();
        controls::colorform(this);
        controls::setwidgetbackcolour(xframe, controls::standardbackcolour);
    });
    controls::setbuttonicon(kb, false, 0);
    // Has to follow the creation of all boxes and toggles, because it fills the boxes and paints
    // the buttons in their stored state.
    readsettings();

    for (int i = 0; i < 3; ++i) {
        pushlike(assen[std::size_t(i)], [this, i] { assenclick(i); });
    }
    pushlike(grad, [this] { gradclick(); });
    for (int i = 0; i < 2; ++i) {
        pushlike(but[std::size_t(i)], [this, i] { butclick(i); });
    }
    wirecommon(kb, grafiek);
    for (platform::TextBox* box : inputboxes()) box->installEventFilter(this);
}

// The order matters: readsettings and savesettings pair these boxes with boxnames by position.
std::array<platform::TextBox*, 10> paramform::inputboxes() const {
    return {formule[0], formule[1], tmin, tmax, xmin, xmax, xstep, ymin, ymax, ystep};
}

// Restores the state and then repaints the buttons from it, so what they show agrees with the
// fields the drawing uses.
void paramform::readsettings() {
    const auto boxes = inputboxes();
    for (std::size_t i = 0; i < boxes.size(); ++i) boxes[i]->settext(settings.text(boxnames[i]));
    paramgrapher.degmode = int(settings.number("grad", 0.0, 1.0, 0));
    paramgrapher.dxisdy = settings.flag("dxisdy", false);
    paramgrapher.xvis = settings.flag("xvis", false);
    paramgrapher.yvis = settings.flag("yvis", false);
    gradcaption();
    controls::paintbutton(assen[1], nullptr, paramgrapher.xvis, true, false, true);
    controls::paintbutton(assen[2], nullptr, paramgrapher.yvis, true, false, true);
    controls::paintbutton(assen[0], nullptr, paramgrapher.dxisdy, true, false, true);
}

// Stores the box texts rather than their values, so an expression typed as a limit comes back as
// an expression. Called whenever the window is hidden.
void paramform::savesettings() {
    const auto boxes = inputboxes();
    for (std::size_t i = 0; i < boxes.size(); ++i) settings.put(boxnames[i], boxes[i]->text());
    settings.put("grad", paramgrapher.degmode);
    settings.put("dxisdy", paramgrapher.dxisdy);
    settings.put("xvis", paramgrapher.xvis);
    settings.put("yvis", paramgrapher.yvis);
}

void paramform::showEvent(QShowEvent* event) {
    toolwindow::showEvent(event);
    activategrapher();
}

// Runs once per showing: activated blocks repeats until hideEvent clears it. The texts are fetched
// here rather than in the constructor, so they are renewed each time the window is shown again.
void paramform::activategrapher() {
    if (!isVisible() || paramgrapher.activated) return;
    paramgrapher.activated = true;
    gradcaption();
    for (int i = 0; i < 3; ++i) repaintwithtag(assen[std::size_t(i)], services::langtext(37 - i));
    controls::popupadd("tmp", "", "");
    for (int n : {34, 29, 32}) controls::popupadd("tmp", services::langtext(n), "");
    startfade();
    // Makes the next press of the keyboard button configure the keyboard for this window, even if
    // it is already running.
    paramgrapher.kbpending = true;
    caption = services::titletext();
    // The school name is placed between the program title and the window's own name, and is left
    // out together with its dash when none is set.
    if (!services::config.schoolname.empty()) caption += " - " + services::config.schoolname;
    caption += " - " + services::langtext(21);
    setWindowTitle(QString::fromStdString(caption));
    for (platform::PictureBox* bar : plaats) controls::settooltip(bar, services::langtext(370));
    controls::settooltip(kb, services::langtext(196));
    repaintwithtag(but[0], services::langtext(9));
    repaintwithtag(but[1], services::langtext(10));
    // Texts 390 to 397 are also the numbers drawparamcurves passes to graphmessage, so a message
    // about a limit refers to the same text as the caption beside its box.
    for (int i = 0; i < 8; ++i)
        justalabel[std::size_t(i)]->setText(QString::fromStdString(services::langtext(390 + i) + "="));
    controls::dresswindow(this, false, true);
}

// Clearing activated comes with the end of this showing; the settings are saved here too, so
// closing the window by hiding it keeps them.
void paramform::hideEvent(QHideEvent* event) {
    paramgrapher.activated = false;
    services::kbsend(services::kbhide);
    savesettings();
    controls::popupadd("tmp", "", "");
    toolwindow::hideEvent(event);
}

// Clears the pixels only. The drawn ranges that mark a graph as present are reset separately by
// drawparamcurves.
void paramform::cleargraph() {
    cleargraphpicture(grafiek->surface, paramgrapher.graphwidth, graphheight);
    grafiek->refresh();
}

// Angle mode 0 selects text 11 and mode 1 text 12, so the caption follows degmode without a test.
void paramform::gradcaption() { repaintwithtag(grad, services::langtext(11 + paramgrapher.degmode)); }

void paramform::butclick(int i) {
    controls::togglebutton(but[std::size_t(i)]);
    if (i == 0)
        drawparamcurves();
    else
        board::setclipboardpicture(grafiek->surface);
}

// The keyboard is shown with its full setup when it is not running or when this is the first press
// since activation; later presses just toggle it. The focus is then restored, since the click went
// to a button.
void paramform::kbclick() {
    if (!services::kbalive() || paramgrapher.kbpending) {
        paramgrapher.kbpending = false;
        services::kbshow(std::string("Arial"), 0, 4, true);
    } else {
        services::kbsend(services::kbtoggle);
    }
    restorefocus();
}

// Subtracting from 1 swaps 0 and 1. The graph keeps its own angle mode in drawndeg, so the new
// mode counts from the next drawing on.
void paramform::gradclick() {
    paramgrapher.degmode = 1 - paramgrapher.degmode;
    gradcaption();
}

// The state returned by the button is stored as it is, which keeps the field and the look of the
// button in step.
void paramform::assenclick(int i) {
    const bool state = controls::togglebutton(assen[std::size_t(i)]);
    if (i == 0)
        paramgrapher.dxisdy = state;
    else if (i == 1)
        paramgrapher.xvis = state;
    else
        paramgrapher.yvis = state;
}

// Passing no ranges makes the drawing read the boxes again, just as the draw button does.
void paramform::drawnow() { drawparamcurves(); }

controls::toolwindowentry paramentry() {
    return {"paramform", [] { paramslot.show(); }, [] { paramslot.unload(); }};
}

} // namespace graphers
