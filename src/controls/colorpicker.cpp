/*
 * Builds the colour chooser and keeps its displays in step around one shared value,
 * services::pen.pickedcolor. A pick on a slice, disc, grey or magnifier, typing in a field and
 * moving a slider all write that value and then call showcolor, which redraws fields, sample and
 * sliders from it. Pixel (1, 1) of the sample ccol remembers the colour last shown, and sliders,
 * drags and the OK button read it back. A timer glides the slices between stack and slot until
 * none moves. Showing the window runs activate once; wegcol hides it and readies it for the next
 * opening.
 */
#include "controls/colorpicker.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "controls/buttons.h"
#include "controls/colorslices.h"
#include "controls/iconstore.h"
#include "controls/scrollbars.h"
#include "platform/form.h"
#include "platform/surface.h"
#include "platform/widgets.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace controls {

namespace {
// The greys occupy bas[1] to bas[greycount], so this count must stay one below the size of bas.
constexpr int greycount = 9;
constexpr int penlimit = 16777207; // the lightest pen: pure white is no ink on the board

// Red sits in the lowest byte: (180, 186, 204) gives 13417140. Nothing is clamped, so a channel
// above 255 would carry into the next one.
int colournumber(int r, int g, int b) { return r + 256 * g + 65536 * b; }

bool indisc(double x, double y, double cx, double cy, double r) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}
} // namespace

// With w = 249 the radius is about 77.8 and the centres are (83, 83), (166, 83) and (124.5,
// 157.1). Point (124.5, 60) lies in the first two discs only and gives 0x00FFFF, yellow; (124.5,
// 83) lies in all three and gives white.
int basecolourat(double x, double y, int w, int back) {
    const double r = w / 3.2;
    int colour = 0;
    bool inside = false;
    const double cx[3] = {w / 3.0, w - w / 3.0, w / 2.0};
    const double cy[3] = {w / 3.0, w / 3.0, w - w / 2.71};
    const int fill[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    for (int i = 0; i < 3; ++i)
        if (indisc(x, y, cx[i], cy[i], r)) {
            inside = true;
            // Each disc fills a byte of its own, so OR mixes overlapping discs as light does.
            colour |= fill[i];
        }
    return inside ? colour : back;
}

std::string hexchannel(int value) {
    static const char digits[] = "0123456789ABCDEF";
    // The clamp keeps both table indexes in range: 300 gives "FF", and 10 gives "0A" with its
    // leading zero.
    value = std::clamp(value, 0, 255);
    return {digits[value / 16], digits[value % 16]};
}

// Drops characters that are not digits first and limits the value afterwards: decimal "3x00"
// becomes "300" and then "255". Empty text stays empty, and leading zeros are kept.
std::string filterfieldtext(const std::string& text, bool hexadecimal) {
    const std::string allowed = std::string("0123456789ABCDEF").substr(0, hexadecimal ? 16 : 10);
    std::string s;
    for (char c : text) {
        // toupper is undefined for negative values, which the bytes of non-ASCII text can have
        // where char is signed; hence the cast.
        const char u = char(std::toupper(static_cast<unsigned char>(c)));
        if (allowed.find(u) != std::string::npos) s += u;
    }
    if (hexadecimal) {
        if (!s.empty() && services::texttonum("&h" + s) > 255) s = "FF";
    } else if (!s.empty() && services::texttonum(s) > 255) {
        s = "255";
    }
    return s;
}

// Works in two rounds: the children first get provisional places, then loadtoolwindow shifts them
// below the caption bar, and only after that are slot, slices and sliders placed from the shifted
// positions.
colorpicker::colorpicker(QWidget* parent) : toolwindow(parent) {
    setObjectName("colorpicker");
    fadetarget = 255;
    // The close button takes the same path as Escape, so activated is reset and the next showing
    // starts afresh.
    closewindow = [this] { wegcol(); };

    cp.push_back(new platform::PictureBox(this, 181, 181));
    cp[0]->move(8, 8);
    cp[0]->hide();
    // Integer division rounds down, so slicecount * cellsize may be less than 181; cp[0] is
    // resized to that side further on.
    cellsize = std::min(181 / slicecount, 181 / slicecount);
    stackleft = cp[0]->x();
    stacktop = cp[0]->y();

    basiskleuren = new platform::Frame(this);
    const int framewidth = 277, frameheight = 432;
    const int frameleft = stackleft + slicecount * cellsize + int(services::roundto(stackleft + 8 * cellsize, 0));
    basiskleuren->setGeometry(frameleft, stacktop, framewidth, frameheight);

    picker = new platform::PictureBox(basiskleuren, 277, 83);
    picker->move(0, 0);
    picker->setCursor(Qt::CrossCursor);
    bas[0] = new platform::PictureBox(basiskleuren, 249, 240);
    bas[0]->move(0, 88);
    for (int k = 0; k < greycount; ++k) {
        // Both edges are rounded from the exact position, so each grey starts where the one before
        // ends: 88 to 115, then 115 to 141. The last ends at 328, level with the bottom of the
        // diagram.
        const int top = int(std::lround(88 + 26.7 * k));
        const int bottom = int(std::lround(88 + 26.7 * (k + 1)));
        auto* grey = new platform::PictureBox(basiskleuren, 25, bottom - top);
        grey->move(252, top);
        // The last step would be 32 * 8 = 256, so it is cut to 255, pure white.
        const int level = std::min(255, 32 * k);
        grey->surface.fill(colournumber(level, level, level));
        bas[k + 1] = grey;
    }
    // Fields 0 to 2 hold red, green and blue in decimal, 3 to 5 the same in hexadecimal. Elsewhere
    // i % 3 gives the channel and i plus or minus 3 the twin field.
    for (int i = 0; i < 6; ++i) {
        auto* field = new QLineEdit(basiskleuren);
        const bool hex = i >= 3;
        field->setGeometry(hex ? 164 : 124, 336 + 36 * (i % 3), hex ? 25 : 33, 19);
        field->setMaxLength(hex ? 2 : 3);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        QFont font("Arial");
        font.setPixelSize(16);
        font.setBold(true);
        field->setFont(font);
        const char* back[3] = {"#ff0000", "#00ff00", "#0000ff"};
        field->setStyleSheet(
            QString("QLineEdit { background: %1; color: %2; }").arg(back[i % 3], i % 3 == 2 ? "white" : "black"));
        field->installEventFilter(this);
        // textChanged also fires for setText from code, which is why fieldmark exists to tell the
        // two apart.
        connect(field, &QLineEdit::textChanged, this, [this, i] { fieldchanged(i); });
        colvalue[i] = field;
    }
    ccol = new platform::PictureBox(basiskleuren, 81, 59);
    ccol->move(196, 332);
    but = new platform::PictureBox(basiskleuren, 81, 36);
    but->move(196, 396);
    but->tag = "920";
    kb = new platform::PictureBox(basiskleuren, 36, 36);
    kb->move(208, 288);
    kb->tag = "22";

    for (int i = 0; i < 3; ++i) {
        colorslide[i] = new platform::PictureBox(this, 237, 31);
        const int back[3] = {0x0000FF, 0x00FF00, 0xFF0000};
        colorslide[i]->surface.backcolor = back[i];
        setwidgetbackcolour(colorslide[i], back[i]);
        colorslide[i]->installEventFilter(this);
        colorslide[i]->mousedown = [this, i](int, int, double x, double y) { sliderdown(i, x, y); };
        colorslide[i]->mousemove = [this, i](int, int, double x, double y) { slidermove(i, x, y); };
        colorslide[i]->mouseup = [this, i](int, int, double, double) { sliderup(i); };
    }
    // The slot's frame and the big arrow beside it are drawn over the slices and take no touch:
    // a press on a slice lying in the slot, or on a cell the arrow's box lies over, picks that
    // cell.
    cpc = new QWidget(this);
    cpc->setStyleSheet("border: 1px solid black;");
    cpc->setAttribute(Qt::WA_StyledBackground);
    cpc->setAttribute(Qt::WA_TransparentForMouseEvents);
    justalabel = new QLabel(QString(QChar(0x21B5)), this);
    justalabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont arrowfont("Arial");
    arrowfont.setPointSize(72);
    justalabel->setFont(arrowfont);
    justalabel->adjustSize();

    mtimer = new platform::Timer(this);
    mtimer->setinterval(50);
    mtimer->tick = [this] { movetick(); };

    // Loading: size, colours, the first dressing (everything moves below the caption bar).
    loadtoolwindow(this, (frameleft + framewidth + stackleft) * services::measures.twipsx,
                   (2 * stacktop + frameheight) * services::measures.twipsy, [this] {
                       colorform(this);
                       setwidgetbackcolour(basiskleuren, standardbackcolour);
                   });
    // Read again because loading has moved cp[0] down; with the old value the slices would glide
    // to places too high by the height of that shift.
    stacktop = cp[0]->y();

    const int side = slicecount * cellsize;
    // The slot is one pixel larger than a slice on every side for its border, and its bottom edge
    // lines up with that of basiskleuren.
    cpc->setGeometry(stackleft - 1, basiskleuren->y() + frameheight - side - 2, side + 2, side + 2);
    cp[0]->place(cp[0]->x(), cp[0]->y(), side, side);

    // The slices: painted once, stacked with slice 0 in front.
    for (int k = 0; k < slicecount; ++k) {
        if (k > 0) cp.push_back(new platform::PictureBox(this, side, side));
        platform::PictureBox* slice = cp[k];
        slice->name = "cp";
        slice->index = k;
        paintslice(slice->surface, k, cellsize);
        slice->move(slicestackposition(k, stackleft, stacktop, cellsize));
        // Each slice goes behind all those before it, which leaves slice 0 on top.
        slice->lower();
        slice->show();
        slice->mousedown = [this, k](int, int, double x, double y) { slicedown(k, x, y); };
        slice->mousemove = [this, k](int, int, double x, double y) { slicemove(k, x, y); };
        slice->mouseup = [this, k](int, int, double, double) { sliceup(k); };
        slice->click = [this] { sliceclick(); };
    }
    // Must follow loadtoolwindow, whose callback sets the back colour that the diagram takes for
    // the area outside its discs.
    paintdiagram();

    justalabel->move(cpc->x() + cpc->width() + stackleft, cpc->y() - justalabel->height() / 2);
    for (int i = 0; i < 3; ++i) {
        QLineEdit* field = colvalue[i];
        const int left = cpc->x() + cpc->width() + stackleft;
        // Leaves a margin of stackleft both between slot and slider and between slider and value
        // field.
        const int width = basiskleuren->x() + field->x() - (cpc->x() + cpc->width()) - 2 * stackleft;
        const int top = basiskleuren->y() + field->y() + field->height() / 2 - colorslide[i]->height() / 2;
        colorslide[i]->place(left, top, width, colorslide[i]->height());
        colorslide[i]->lower();
    }
    // What is lowered later lies deeper: the caption bar ends at the very back, then basiskleuren,
    // then the sliders, so a dragged slice passes in front of them.
    basiskleuren->lower();
    cap->lower();

    // Picks on the magnifier and the base colours: the pixel under the pointer at the release.
    picker->mouseup = [this](int, int, double x, double y) { pointcolor = picker->surface.point(int(x), int(y)); };
    // Relies on mouseup having run before click, since that is where pointcolor is set.
    picker->click = [this] {
        services::pen.pickedcolor = pointcolor;
        showcolor(true);
    };
    for (int k = 0; k <= greycount; ++k) {
        platform::PictureBox* box = bas[k];
        box->mouseup = [this, box](int, int, double x, double y) { pointcolor = box->surface.point(int(x), int(y)); };
        box->click = [this, k] {
            // On the diagram the back colour means the press missed all discs, so the colour stays
            // as it was. A grey box has no such area and always counts.
            if (k > 0 || pointcolor != widgetbackcolour(basiskleuren)) services::pen.pickedcolor = pointcolor;
            showcolor(true);
        };
    }
    but->mousedown = [this](int, int, double, double) { buttondown(but); };
    but->mouseup = [this](int, int, double, double) {
        buttonup(but);
        if (focusfield >= 0) services::safefocus(colvalue[focusfield]);
    };
    // The keyboard button: pressed look while held; brings up the on-screen keyboard (or
    // toggles it) and sends the typing back to the value field used last.
    auto kbpicture = [this](bool pressed) { setbuttonicon(kb, pressed, 0); };
    kbpicture(false);
    kb->mousedown = [kbpicture](int, int, double, double) { kbpicture(true); };
    kb->mouseup = [kbpicture](int, int, double, double) { kbpicture(false); };
    kb->click = [this] {
        // activate sets kbfirst again, because wegcol hides the keyboard: the first click of each
        // opening must show it, not toggle it.
        if (!services::kbalive() || kbfirst) {
            kbfirst = false;
            services::kbshow("Arial", 0, 6, true);
        } else {
            services::kbsend(services::kbtoggle);
        }
        // lastfield outlives the loss of focus that sets focusfield to -1, so the field is still
        // known here.
        if (lastfield >= 0) services::safefocus(colvalue[lastfield]);
    };
    but->click = [this] {
        // Pixel (1, 1) lies just inside the one-pixel border and clear of the arrow, so it holds
        // the colour the user sees.
        services::pen.pickedcolor = ccol->surface.point(1, 1);
        acceptcolour();
    };
}

void colorpicker::paintdiagram() {
    platform::Surface& s = bas[0]->surface;
    const int w = s.width();
    const int back = widgetbackcolour(basiskleuren);
    // Adding 0.5 samples pixel centres. The width of 249 serves as the side although the surface
    // is 240 high; the lowest disc ends near 235, so it still fits.
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < w; ++x) s.setpixel(x, y, basecolourat(x + 0.5, y + 0.5, w, back));
    bas[0]->refresh();
}

void colorpicker::showEvent(QShowEvent* event) {
    toolwindow::showEvent(event);
    activate();
}

// Runs once per opening: repeated show events return at once until wegcol clears activated.
void colorpicker::activate() {
    if (!isVisible() || activated) return;
    activated = true;
    services::pen.fadealpha = 0;
    startfade();
    kbfirst = true;
    // Only the first three characters are taken from the tag, so text already standing behind them
    // is not doubled on a later opening.
    std::string tag = but->tag.substr(0, 3) + services::langtext(203);
    paintbutton(but, &tag, std::nullopt, true, false, true);
    settooltip(kb, services::langtext(196));
    caption = services::titletext();
    if (!services::config.schoolname.empty()) caption += " - " + services::config.schoolname;
    caption += " - " + services::langtext(202);
    setWindowTitle(QString::fromStdString(caption));
    dresswindow(this, false, true); // takes the caption into the caption bar
    showcolor(true);
    magnifyboard();
    mtimer->setenabled(true);
}

// Hides the window without destroying it and leaves pickedcolor alone. Clearing activated is what
// lets the next showing set up fade, texts and keyboard again.
void colorpicker::wegcol() {
    setalpha(0);
    transtimer->setenabled(false);
    hide();
    activated = false;
    services::kbsend(services::kbhide);
}

void colorpicker::acceptcolour() {
    // Compares whole colour numbers, so only colours with blue and green at 255 and red above 247
    // change: white, 16777215, becomes (247, 255, 255). Yellow, 65535, passes untouched.
    services::setpencolor(std::min(services::pen.pickedcolor, penlimit));
    wegcol();
}

// Does no filtering of its own and counts on fieldchanged having removed wrong characters. An
// empty field reads as 0.
int colorpicker::fieldvalue(int i) const {
    const std::string text = colvalue[i]->text().toStdString();
    if (text.empty()) return 0;
    return int(services::texttonum(i >= 3 ? "&h" + text : text));
}

void colorpicker::settext(int i, const std::string& text) {
    // Equal text must return before the mark is set: setText would then emit no textChanged, the
    // mark would remain, and the user's next keystroke would be swallowed as the program's own.
    if (colvalue[i]->text().toStdString() == text) return;
    fieldmark[i] = "*";
    colvalue[i]->setText(QString::fromStdString(text));
    colvalue[i]->setCursorPosition(int(text.size()));
    colvalue[i]->deselect();
}

// Shows pickedcolor everywhere. With selectslice the slice nearest in blue is also sent to the
// slot; without it the slot stays as it is.
void colorpicker::showcolor(bool selectslice) {
    int rgb[3];
    splitcolor(services::pen.pickedcolor, rgb[0], rgb[1], rgb[2]);
    for (int i = 0; i < 6; ++i) {
        if (i == typingfield) continue;
        const int channel = rgb[i % 3];
        settext(i, i < 3 ? services::numtotext(channel) : hexchannel(channel));
    }
    platform::Surface& s = ccol->surface;
    const int w = s.width(), h = s.height();
    s.fill(services::pen.pickedcolor);
    s.box(0, 0, w - 1, h - 1, 0, false);
    static const double arrow[7][2] = {{.3, .1}, {.3, .5}, {.1, .5}, {.5, .9}, {.9, .5}, {.7, .5}, {.7, .1}};
    std::vector<platform::vertex> points;
    // Scales the fractions to pixels: on the 81 x 59 sample the first point (.3, .1) lands on (24,
    // 6).
    for (const auto& p : arrow) points.push_back({std::nearbyint(p[0] * (w - 1)), std::nearbyint(p[1] * (h - 1))});
    points.push_back(points.front());
    s.drawwidth = 2;
    // Picks the arrow colour by the channel sum for contrast: yellow, sum 510, gets a black arrow;
    // pure blue, sum 255, a white one.
    s.polyline(points, rgb[0] + rgb[1] + rgb[2] > 384 ? 0 : 0xFFFFFF);
    // Back to 1 for the border of the next call; a thicker one could cover pixel (1, 1), which is
    // read back as the shown colour.
    s.drawwidth = 1;
    ccol->refresh();
    for (int i = 0; i < 3; ++i) drawscrollbar(colorslide[i], rgb[i], std::nullopt, std::nullopt);
    if (selectslice) {
        const int slice = nearestslice(rgb[2]);
        // slotslice counts from 1 because 0 means an empty slot. The timer stops itself once all
        // is at rest, so a new target has to start it again.
        if (slotslice != slice + 1) {
            slotslice = slice + 1;
            mtimer->setenabled(true);
        }
    }
}

void colorpicker::magnifyboard() {
    platform::Surface& s = picker->surface;
    const int w = s.width(), h = s.height();
    if (w <= 0 || h <= 0) return;
    // Magnifies about eight times: for 277 x 83 pixels a patch of 35 x 10 is taken from (121, 36),
    // which centres it under the magnifier, since 7/16 plus half of 1/8 is one half.
    const QPoint p(int(std::nearbyint(7.0 * w / 16)), int(std::nearbyint(7.0 * h / 16)));
    const int aw = int(std::nearbyint(w / 8.0)), ah = int(std::nearbyint(h / 8.0));
    if (host.boardarea) {
        const QImage area = host.boardarea(picker->mapToGlobal(p), aw, ah);
        // Without an image the previous picture stays, and only the border is redrawn.
        if (!area.isNull()) {
            QPainter painter(&s.image());
            painter.drawImage(QRect(0, 0, w, h), area);
        }
    }
    s.box(0, 0, w - 1, h - 1, 0, false);
    picker->refresh();
}

void colorpicker::moveEvent(QMoveEvent* event) {
    toolwindow::moveEvent(event);
    // Another part of the board lies under the magnifier after a move; moves before the window is
    // visible are passed over.
    if (isVisible()) magnifyboard();
}

// Fields -------------------------------------------------------------------------------------

void colorpicker::fieldchanged(int i) {
    // A marked change came from setText in this class. The mark is used up here, so it covers
    // exactly one change and stops fields from setting each other off in turn.
    if (fieldmark[i] == "*") {
        fieldmark[i].clear();
        return;
    }
    const bool hex = i >= 3;
    const std::string s = filterfieldtext(colvalue[i]->text().toStdString(), hex);
    if (s != colvalue[i]->text().toStdString()) {
        // setText calls this method again before it returns, so the mark has to be set first.
        fieldmark[i] = "*";
        const int caret = colvalue[i]->cursorPosition();
        colvalue[i]->setText(QString::fromStdString(s));
        colvalue[i]->setCursorPosition(std::min(caret, int(s.size())));
        QApplication::beep();
    }
    const int value = s.empty() ? 0 : int(services::texttonum(hex ? "&h" + s : s));
    // The twin shows the same channel in the other notation: "1F" typed in field 3 puts "31" in
    // field 0.
    const int twin = hex ? i - 3 : i + 3;
    std::string twintext;
    if (hex) {
        twintext = services::numtotext(value);
    } else {
        twintext = hexchannel(value);
        if (twintext[0] == '0') twintext.erase(0, 1);
    }
    if (colvalue[twin]->text().toStdString() != twintext) {
        fieldmark[twin] = "*";
        colvalue[twin]->setText(QString::fromStdString(twintext));
    }
    // Reads the decimal fields only, so a hexadecimal entry counts only because its twin was
    // updated above.
    services::pen.pickedcolor = colournumber(fieldvalue(0), fieldvalue(1), fieldvalue(2));
    typingfield = i;
    showcolor(true);
    typingfield = -1;
}

void colorpicker::fieldfocusin(int i) {
    focusfield = lastfield = i;
    // Clears a zero so that typing starts in an empty field. The colour does not change, as empty
    // also reads as 0 and settext marks the change.
    if (fieldvalue(i) == 0 && !colvalue[i]->text().isEmpty()) settext(i, "");
}

// Restores the full form on leaving: an empty field shows zero again, and a hexadecimal "A"
// becomes "0A".
void colorpicker::fieldfocusout(int i) {
    focusfield = -1;
    const int value = fieldvalue(i);
    settext(i, i < 3 ? services::numtotext(value) : hexchannel(value));
}

// Sliders ------------------------------------------------------------------------------------

void colorpicker::applyslider(int i) {
    int rgb[3];
    // The two other channels come from the colour last shown, and only channel i is taken from its
    // slider.
    splitcolor(ccol->surface.point(1, 1), rgb[0], rgb[1], rgb[2]);
    rgb[i] = int(scrollbarvalue(colorslide[i]));
    services::pen.pickedcolor = colournumber(rgb[0], rgb[1], rgb[2]);
    showcolor(true);
}

void colorpicker::sliderdown(int i, double x, double y) {
    sliderheld = true;
    scrollbardown(colorslide[i], x, y);
    // Lies outside the channel range, so the first pass applies the slider's value even when that
    // is 0.
    int last = -1;
    // The first pass lets what is pending run; while an end repeats, each further pass waits
    // for its next step or the release, so nothing spins meanwhile.
    QEventLoop::ProcessEventsFlags passes = QEventLoop::AllEvents;
    do {
        // Moves and the release are delivered inside this call, so slidermove and sliderup can run
        // before sliderdown returns.
        QCoreApplication::processEvents(passes);
        passes = QEventLoop::WaitForMoreEvents;
        const int v = int(scrollbarvalue(colorslide[i]));
        if (v != last) {
            last = v;
            applyslider(i);
        }
    } while (scrollbarbusy());
    // The repeat ended with the press while the release went to another window (the bar is no
    // longer held, yet its release never came here): the slider is let go as that release would
    // have let it go.
    if (sliderheld && !scrollbaron(colorslide[i])) sliderup(i);
}

void colorpicker::slidermove(int i, double x, double y) {
    if (sliderheld) {
        scrollbarmove(colorslide[i], x, y);
        applyslider(i);
    }
}

void colorpicker::slidewheel(int i, int y) {
    // The new value is stored by drawing the bar, and applyslider then reads it back. Turning the
    // wheel up (y = 1) lowers the value: 120 becomes 110.
    drawscrollbar(colorslide[i], scrollbarvalue(colorslide[i]) - 10.0 * y, std::nullopt, std::nullopt);
    applyslider(i);
}

// sliderheld is cleared first, so later moves are ignored and the check at the end of sliderdown
// does not release a second time.
void colorpicker::sliderup(int i) {
    sliderheld = false;
    scrollbarup(colorslide[i]);
    applyslider(i);
    services::safefocus(colorslide[i]);
}

// Slices -------------------------------------------------------------------------------------

QPoint colorpicker::slotposition() const { return {cpc->x() + 1, cpc->y() + 1}; }

// Moves each slice one step towards its target, the slot or its place in the stack. The timer
// stops once a tick moves nothing, so code that changes slotslice or pressedslice must enable it.
void colorpicker::movetick() {
    bool moved = false;
    for (int k = 0; k < slicecount; ++k) {
        // The held slice follows the pointer; stepping it here would pull it away from the hand.
        if (pressedslice == k + 1) continue;
        const QPoint target =
            slotslice == k + 1 ? slotposition() : slicestackposition(k, stackleft, stacktop, cellsize);
        QPoint position = cp[k]->pos();
        if (slicestep(position, target)) {
            cp[k]->move(position);
            moved = true;
        }
    }
    if (moved)
        repaint();
    else
        mtimer->setenabled(false);
}

void colorpicker::slicedown(int k, double x, double y) {
    services::pen.pickedcolor = cp[k]->surface.point(int(x), int(y));
    pressx = x;
    pressy = y;
    slicedragged = false;
    // Claiming the slot at the press sends the slice that was in it back to the stack while this
    // one is still held.
    pressedslice = slotslice = k + 1;
    mtimer->setenabled(true);
}

void colorpicker::slicemove(int k, double x, double y) {
    if (pressedslice != k + 1) return;
    // Up to 8 pixels still counts as a click, so a shaky press picks a colour. Once beyond that,
    // slicedragged keeps even small moves following the pointer.
    if (slicedragged || std::abs(x - pressx) > 8 || std::abs(y - pressy) > 8) {
        // The coordinates are relative to the slice, which moves along, so each difference is just
        // the distance since the last move.
        cp[k]->move(cp[k]->x() + int(std::lround(x - pressx)), cp[k]->y() + int(std::lround(y - pressy)));
        // A drag is no pick: this undoes the colour slicedown took, so a click that follows shows
        // the old colour again.
        services::pen.pickedcolor = ccol->surface.point(1, 1);
        slicedragged = true;
    }
}

void colorpicker::sliceup(int k) {
    pressedslice = 0;
    // Dropped clear of the slot, the slice gives up its claim and glides back to the stack;
    // touching the slot, it glides into it.
    if (!slicemeetsslot(cp[k]->geometry(), cpc->geometry())) slotslice = 0;
    mtimer->setenabled(true);
}

// Passes false because sliceup has settled what lies in the slot; true would call the slice
// nearest in blue there.
void colorpicker::sliceclick() { showcolor(false); }

// Keys ---------------------------------------------------------------------------------------

bool colorpicker::handlekey(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        acceptcolour();
        return true;
    }
    if (key == Qt::Key_Escape || (key == Qt::Key_F4 && (modifiers & Qt::AltModifier))) {
        wegcol();
        return true;
    }
    return false;
}

// Serves keys that reach the window itself; those typed in a value field go through eventFilter
// first.
void colorpicker::keyPressEvent(QKeyEvent* event) {
    if (handlekey(event->key(), event->modifiers())) return;
    toolwindow::keyPressEvent(event);
}

bool colorpicker::eventFilter(QObject* watched, QEvent* event) {
    for (int i = 0; i < 6; ++i) {
        if (watched != colvalue[i]) continue;
        // Focus events are noted but not consumed, so the field still handles them itself.
        if (event->type() == QEvent::FocusIn) fieldfocusin(i);
        if (event->type() == QEvent::FocusOut) fieldfocusout(i);
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (handlekey(key->key(), key->modifiers())) return true;
            const QString text = key->text();
            if (text.size() == 1 && text[0].isLower()) {
                // Typed letters arrive in upper case.
                colvalue[i]->insert(text.toUpper());
                // Consumes the key, or the field would add the lower-case letter as well. The
                // insert has already run fieldchanged, so the digit filter applies to it.
                return true;
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (watched == colorslide[i] && event->type() == QEvent::Wheel) {
            const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
            // Only the direction counts, so a fast turn reported as one large delta is still a
            // single step of 10.
            if (delta != 0) slidewheel(i, delta > 0 ? 1 : -1);
            return true;
        }
    }
    return toolwindow::eventFilter(watched, event);
}

} // namespace controls
