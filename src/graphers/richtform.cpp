/*
 * Runs the window in which a formula for dY/dX and the axis ranges are typed and drawn as a slope
 * field. The constructor builds the controls, restores the saved texts and toggles and connects
 * the buttons; each showing then fills in the language texts, and each hiding saves the settings.
 * Buttons and mouse events work on the shared slopefield state, whose ranges tell whether a field
 * is drawn. Press, move and release cooperate through the selection box and its tag: a drag makes
 * a box that can be zoomed, while a plain click shows a label or hands the point to
 * oplossingskromme.
 */
#include "graphers/richtform.h"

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
#include "services/lifecycle.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace graphers {

richtform::richtform(QWidget* parent) : grapherform(parent) {
    setObjectName("richtform");
    name = "richtform";
    tag = "-1";
    closewindow = [this] { hidegrapher(); };
    makeplacebars();

    // Set first because the picture, the backup and all later conversions between pixels and
    // values use this width. At 15 twips a pixel, 8295 gives 553.
    slopefield.graphwidth = px(8295);
    const int W = slopefield.graphwidth;
    grafiek = new platform::PictureBox(this, W, graphheight);
    grafiek->move(34, 0);
    grafiek->setCursor(Qt::CrossCursor);
    grafiek->setMouseTracking(true);
    selbox = new platform::PictureBox(grafiek, 1, 1);
    // Lets presses inside the box reach grafiek, where grafiekmousedown tests them with
    // insideselbox. Otherwise the box itself would receive them.
    selbox->setAttribute(Qt::WA_TransparentForMouseEvents);
    platform::hidecontrol(selbox);
    // Must be as large as the graph picture: pointlabels restores the backup only when both sizes
    // agree.
    gbackup = platform::Surface(W, graphheight);
    isocl = platform::Surface(W, graphheight);

    xframe = new platform::Frame(this);
    xframe->setGeometry(34, graphheight, W, px(1545));
    label3 = makelabel(xframe, 0, 90, 705);
    label3->setText("dY/dX=");
    formule = makebox(xframe, 720, 60, 2655, 300);
    vert = makebox(xframe, 3060, 360, 315, 300);
    xmin = makebox(xframe, 4800, 60, 1035, 300);
    xmax = makebox(xframe, 4800, 360, 1035, 300);
    ymin = makebox(xframe, 7200, 60, 1035, 300);
    ymax = makebox(xframe, 7200, 360, 1035, 300);
    // The order is that of the captions in activategrapher: beside xmin, xmax, ymin, ymax and
    // vert. Change both together.
    const int captionleft[5] = {4020, 4020, 6420, 6420, 2280};
    const int captiontop[5] = {90, 390, 90, 390, 390};
    for (int i = 0; i < 5; ++i) justalabel[std::size_t(i)] = makelabel(xframe, captionleft[i], captiontop[i], 735);
    ortho = makebutton(xframe, 120, 840, 1155, 555, "000");
    labels = makebutton(xframe, 1380, 840, 1155, 555, "000");
    but[2] = makebutton(xframe, 2640, 840, 1395, 575, "920");
    but[1] = makebutton(xframe, 4140, 840, 975, 575, "920");
    but[0] = makebutton(xframe, 5220, 840, 1230, 575, "920");
    isolight = new platform::Shape(but[2]);
    isolight->round = true;
    isolight->bordercolor = platform::white;
    isolight->setGeometry(px(1185), px(345), px(195), px(195));
    isolight->setAttribute(Qt::WA_TransparentForMouseEvents);
    kb = makebutton(xframe, 7630, 855, 540, 540, "22");
    ictimer = new platform::Timer(this);
    ictimer->setTimerType(Qt::PreciseTimer);
    ictimer->setinterval(1);
    ictimer->tick = [this] { ictimertick(); };

    const double tw = services::measures.twipsx, th = services::measures.twipsy;
    // The graph starts 34 pixels from the left, and 68 leaves an equal strip on its right: a graph
    // of 553 pixels makes a window of 621, converted to twips.
    loadtoolwindow(this, (W + 68) * tw, (graphheight + xframe->height()) * th, [this] {
        cleargraph();
        controls::colorform(this);
        controls::setwidgetbackcolour(xframe, controls::standardbackcolour);
    });
    controls::paintbutton(but[2], nullptr, std::nullopt, false, false, true);
    isoclinelight(false);
    controls::setbuttonicon(kb, false, 0);
    // Needs the boxes and toggle buttons to exist, and runs before the handlers are connected, so
    // restoring the texts does not set off the check on vert.
    readsettings();

    for (int i = 0; i < 3; ++i) {
        pushlike(but[std::size_t(i)], [this, i] { butclick(i); });
    }
    pushlike(labels, [this] { labelsclick(); });
    pushlike(ortho, [this] { orthoclick(); });
    wirecommon(kb, grafiek);
    for (platform::TextBox* box : {formule, xmin, xmax, ymin, ymax, vert}) box->installEventFilter(this);
    // The crossing box holds one character.
    QObject::connect(vert, &QPlainTextEdit::textChanged, vert, [this] {
        const QString t = vert->toPlainText();
        // Keeps the last character, so typing 5 behind 2 leaves 5. Setting the text fires
        // textChanged once more, but with one character the test fails and the recursion ends.
        if (t.size() > 1) vert->setPlainText(t.right(1));
    });
}

void richtform::readsettings() {
    formule->settext(settings.text("form"));
    xmin->settext(settings.text("xmin"));
    xmax->settext(settings.text("xmax"));
    ymin->settext(settings.text("ymin"));
    ymax->settext(settings.text("ymax"));
    // Unlike the other boxes, this one goes through a number and back to text instead of taking
    // the stored text as it is.
    vert->settext(services::numtotext(double(settings.number("vert", 0.0, 5.0, 0))));
    slopefield.orthoon = settings.flag("orton", false);
    slopefield.labelson = settings.flag("labon", false);
    controls::paintbutton(ortho, nullptr, slopefield.orthoon, true, false, true);
    controls::paintbutton(labels, nullptr, slopefield.labelson, true, false, true);
}

// The keys must be the ones readsettings uses, or a value is lost between sessions. The toggles
// are taken from slopefield, not from the buttons.
void richtform::savesettings() {
    settings.put("form", formule->text());
    settings.put("xmin", xmin->text());
    settings.put("xmax", xmax->text());
    settings.put("ymin", ymin->text());
    settings.put("ymax", ymax->text());
    settings.put("vert", vert->text());
    settings.put("orton", slopefield.orthoon);
    settings.put("labon", slopefield.labelson);
}

void richtform::showEvent(QShowEvent* event) {
    toolwindow::showEvent(event);
    activategrapher();
}

void richtform::activategrapher() {
    // Runs once per showing: hideEvent clears the flag, so the next showing fetches all texts
    // again and follows a change of language.
    if (!isVisible() || slopefield.activated) return;
    slopefield.activated = true;
    repaintwithtag(but[0], services::langtext(169));
    repaintwithtag(but[1], services::langtext(10));
    repaintwithtag(but[2], services::langtext(55), slopefield.isoclineready);
    // Only the first three characters of the old tag are reused, so the text of an earlier showing
    // does not pile up behind them.
    std::string t = labels->tag.substr(0, 3) + services::langtext(170);
    controls::paintbutton(labels, &t, slopefield.labelson, true, false, true);
    t = ortho->tag.substr(0, 3) + services::langtext(171);
    controls::paintbutton(ortho, &t, slopefield.orthoon, true, false, true);
    controls::popupadd("tmp", "", "");
    controls::popupadd("tmp", services::langtext(34), "");
    startfade();
    caption = services::titletext();
    if (!services::config.schoolname.empty()) caption += " - " + services::config.schoolname;
    caption += " - " + services::langtext(172);
    setWindowTitle(QString::fromStdString(caption));
    for (platform::PictureBox* bar : plaats) controls::settooltip(bar, services::langtext(370));
    controls::settooltip(kb, services::langtext(196));
    const int captions[5] = {390, 391, 393, 394, 398};
    for (int i = 0; i < 5; ++i)
        justalabel[std::size_t(i)]->setText(QString::fromStdString(services::langtext(captions[i]) + "="));
    // Makes the first keyboard click after each showing open the keyboard with kbshow; later
    // clicks only toggle it while it is alive.
    slopefield.kbfirst = true;
    controls::dresswindow(this, false, true);
}

void richtform::hideEvent(QHideEvent* event) {
    slopefield.activated = false;
    services::kbsend(services::kbhide);
    savesettings();
    controls::popupadd("tmp", "", "");
    toolwindow::hideEvent(event);
}

// Wipes only the pixels. The ranges and the label table in slopefield stay, so fielddrawn answers
// as before.
void richtform::cleargraph() {
    cleargraphpicture(grafiek->surface, slopefield.graphwidth, graphheight);
    grafiek->refresh();
}

// Equal bounds count as no field. The test also secures the ordered ranges that pointlabels
// demands of its callers.
bool richtform::fielddrawn() const { return slopefield.xmin < slopefield.xmax && slopefield.ymin < slopefield.ymax; }

// Passes x and y on with the conventions of pointlabels: no x refreshes the backup and empties the
// table, a negative x redraws the marks without adding one. Returns true only when the picture
// changed.
bool richtform::fieldlabels(std::optional<double> x, std::optional<double> y) {
    const slopestate& s = slopefield;
    if (!pointlabels(x, y, slopefield.labels, s.xmin, s.xmax, s.ymin, s.ymax, s.graphwidth, graphheight,
                     grafiek->surface, gbackup, labelpiflags{}))
        return false;
    grafiek->refresh();
    return true;
}

void richtform::butclick(int i) {
    controls::togglebutton(but[std::size_t(i)]);
    if (i == 0) {
        drawslopefield();
    } else if (i == 1) {
        board::setclipboardpicture(grafiek->surface);
    } else {
        // A colouring needs a drawn field; the button is enabled only after one.
        if (!slopefield.isoclineready || !fielddrawn()) return;
        // Cleared before the colouring starts, so another press is ignored until the flag is set
        // again.
        slopefield.isoclineready = false;
        controls::paintbutton(but[2], nullptr, std::nullopt, false, false, true);
        isoclinecolours(true);
    }
}

void richtform::labelsclick() {
    // The flag changes even without a field, but then there are no marks to show or remove.
    slopefield.labelson = controls::togglebutton(labels);
    if (!fielddrawn()) return;
    if (slopefield.labelson) {
        fieldlabels(-1, std::nullopt);
    } else {
        // Brings back the unmarked picture but keeps the table, so switching the labels on again
        // shows the same ones.
        grafiek->surface.image() = gbackup.image();
        grafiek->refresh();
    }
}

void richtform::orthoclick() { slopefield.orthoon = controls::togglebutton(ortho); }

void richtform::kbclick() {
    if (!services::kbalive() || slopefield.kbfirst) {
        slopefield.kbfirst = false;
        services::kbshow(std::string("Arial"), 0, 5, true);
    } else {
        services::kbsend(services::kbtoggle);
    }
    restorefocus();
}

void richtform::grafiekmousedown(int, int, double x, double y) {
    selbox->tag.clear();
    slopefield.pressx = x, slopefield.pressy = y;
    if (!selbox->isHidden() && insideselbox(selbox, x, y)) {
        // The choice is asked for while the box is still visible; boxchoice then converts the box
        // to values and hides it.
        boxchoice(boxlistchoice());
        return;
    }
    if (selbox->isHidden()) return;
    platform::hidecontrol(selbox);
    selbox->tag = "x";
}

void richtform::boxchoice(int choice) {
    const slopestate& s = slopefield;
    const boxrange r = selboxrange(selbox, s.xmin, s.xmax, s.ymin, s.ymax, s.graphwidth, graphheight);
    platform::hidecontrol(selbox);
    if (choice == 0 && fielddrawn()) return drawslopefield(r.x1, r.x2, r.y1, r.y2);
    // Any other choice, or no field, drops the box. The tag keeps the release of this press from
    // being taken as a click on the graph.
    selbox->tag = "x";
}

void richtform::grafiekmousemove(int button, int, double x, double y) {
    if (!fielddrawn()) {
        services::pointerarrow(grafiek);
        return;
    }
    // With the labels switched off the table still holds their boxes, so the flag is tested too;
    // otherwise the arrow would appear over invisible labels.
    if (slopefield.labelson && !labelat(x, y, slopefield.labels).empty())
        services::pointerarrow(grafiek);
    else
        services::pointercross(grafiek);
    // Without a pressed button there is no drag, and a set tag means the press was used up by
    // closing a box.
    if (button <= 0 || !selbox->tag.empty()) return;
    dragselbox(grafiek, selbox, slopefield.pressx, slopefield.pressy, x, y);
}

void richtform::grafiekmouseup(int, int, double x, double y) {
    if (fielddrawn() && selbox->isHidden() && selbox->tag.empty()) {
        // While labels are off the text stays empty, so a click on the place of a hidden label
        // goes to oplossingskromme like any other.
        const std::string text = slopefield.labelson ? labelat(x, y, slopefield.labels) : "";
        if (!text.empty())
            services::showmessage(0, text);
        else
            oplossingskromme(x, y, true);
    } else {
        // The end of a drag, or of a press that closed a box: the tag is freed for the next press
        // and the box is trimmed to the graph.
        selbox->tag.clear();
        trimselbox(selbox, slopefield.graphwidth, graphheight);
    }
    restorefocus();
}

void richtform::drawnow() { drawslopefield(); }

controls::toolwindowentry richtentry() {
    // The window is reached through richtslot only when one of the two functions is called, so
    // building the entry opens nothing.
    return {"richtform", [] { richtslot.show(); }, [] { richtslot.unload(); }};
}

} // namespace graphers
