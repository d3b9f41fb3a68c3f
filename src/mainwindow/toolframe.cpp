/*
 * Builds the control panel: title bar, two rows of tool buttons, five sub-toolbars and three
 * popups beside it, then paints icons on part of the buttons. The constructor creates and places
 * everything; paintbuttons() fills in the pictures afterwards. Buttons are kept in arrays by their
 * index, which is not their order on the screen. The panel's own parts are mostly placed in layout
 * units through placetwips(), the popups in pixels. Creation order matters, because later siblings
 * lie in front of earlier ones.
 */
#include "mainwindow/toolframe.h"

#include <cmath>

#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/iconstore.h"
#include "services/globals.h"

namespace mainwindow {

namespace {

// The picture starts at 0 x 0, so a caller has to size it with placetwips() or resizepicture().
// Index -1 marks a button that belongs to no array.
platform::PictureBox* makebutton(QWidget* parent, const char* name, int index, const std::string& tag) {
    auto* b = new platform::PictureBox(parent, 0, 0);
    b->name = name;
    b->index = index;
    b->tag = tag;
    b->surface.backcolor = controls::standardbackcolour;
    return b;
}

} // namespace

// Divides layout units by the units per pixel, so services::measures must be filled in, and not
// zero, before a panel is built. At 15 units per pixel, 540 becomes 36 pixels. A picture box also
// gets its drawing surface resized, which setGeometry alone does not do here.
void toolframe::placetwips(QWidget* control, double left, double top, double width, double height) {
    const double tx = services::measures.twipsx, ty = services::measures.twipsy;
    const int w = int(std::lround(width / tx)), h = int(std::lround(height / ty));
    control->setGeometry(int(std::lround(left / tx)), int(std::lround(top / ty)), w, h);
    if (auto* box = dynamic_cast<platform::PictureBox*>(control)) box->resizepicture(w, h);
}

toolframe::toolframe(QWidget* parent) : platform::Frame(parent) {
    name = "toolframe";
    placetwips(this, 0, 0, 11400, 3615);
    titlebar = new platform::Frame(this);
    titlebar->name = "titlebar";
    placetwips(titlebar, 0, 0, 11250, 420);
    for (int i = 0; i < 2; ++i) {
        justalabel[i] = new platform::Label(titlebar);
        justalabel[i]->name = "justalabel";
        justalabel[i]->index = i;
        QFont f("Arial");
        f.setPixelSize(12);
        f.setBold(true);
        justalabel[i]->setFont(f);
        justalabel[i]->setStyleSheet("color: #393072; background: transparent;");
    }
    placetwips(justalabel[0], 120, 100, 3000, 240);
    justalabel[0]->setText("Vimrano");
    placetwips(justalabel[1], 9240, 100, 1500, 240);
    justalabel[1]->setAlignment(Qt::AlignRight);
    justalabel[1]->setText("00:00 00:00");

    // Sub-toolbars first: the buttons of the second row lie in front of them.
    const int frames[5][3] = {
        {6660, 4680, 450}, {120, 6435, 900}, {6630, 4650, 360}, {6660, 4755, 900}, {7140, 4145, 360}};
    // The columns of frames are left, width and height; the top is 1050 for all five. Frame 1
    // starts at 120, over the place of the second-row buttons, which is why those are raised
    // further down.
    for (int i = 0; i < 5; ++i) {
        bsubframe[std::size_t(i)] = new platform::Frame(this);
        bsubframe[std::size_t(i)]->name = "bsubframe";
        bsubframe[std::size_t(i)]->index = i;
        placetwips(bsubframe[std::size_t(i)], frames[i][0], 1050, frames[i][1], frames[i][2]);
        bsubframe[std::size_t(i)]->hide();
    }

    // Top row of large buttons: index and left in layout units, Tag = icon number.
    struct place {
        int index, left;
        const char* tag;
    };
    // Each button goes into the array slot of its index, so the order here only sets the stacking.
    // Buttons 20 and 16 share the place at 9990; 16 is made later and lies in front when both
    // show.
    const place toprow[] = {{0, 120, "0"},    {1, 690, "1"},    {2, 1260, "2"},   {3, 1830, "3"},   {4, 2400, "4"},
                            {6, 2970, "6"},   {5, 3540, "5"},   {26, 4110, "57"}, {8, 4680, "8"},   {22, 5250, "21"},
                            {15, 7140, "14"}, {12, 7710, "11"}, {14, 8280, "13"}, {11, 8850, "10"}, {17, 9420, "15"},
                            {20, 9990, "20"}, {16, 9990, "16"}, {9, 10740, "17"}};
    for (const place& p : toprow) {
        auto* b = makebutton(this, "toolbut", p.index, p.tag);
        placetwips(b, p.left, 420, 540, 540);
        toolbut[std::size_t(p.index)] = b;
    }
    // The places are 390 units apart; the gap at 2070, between 1680 and 2460, is filled by
    // afdekken.
    const place second[] = {{24, 120, "24"},  {23, 510, "52"}, {21, 900, "60"},
                            {25, 1290, "25"}, {10, 1680, "9"}, {13, 2460, "12"}};
    for (const place& p : second) {
        auto* b = makebutton(this, "toolbut", p.index, p.tag);
        placetwips(b, p.left, 1050, 360, 360);
        toolbut[std::size_t(p.index)] = b;
    }
    afdekken = makebutton(this, "afdekken", -1, "18");
    placetwips(afdekken, 2070, 1050, 360, 360);
    actbut = makebutton(this, "actbut", -1, "19");
    placetwips(actbut, 120, 2040, 540, 540);
    actbut->hide();

    // The pen colour shows as a small square in the corner of the pen button.
    colind = new platform::Shape(toolbut[0]);
    colind->name = "colind";
    // Read from the button's size, so toolbut[0] must be placed before. On a 36 pixel button the
    // square starts at 23 and leaves a margin of 3.
    colind->setGeometry(toolbut[0]->width() - 13, toolbut[0]->height() - 13, 10, 10);
    colind->bordercolor = 0x723039;
    // Without this a press on the square would not reach the pen button below it.
    colind->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Sub-toolbar buttons: index, frame, left, top, width, height, Tag.
    struct sub {
        int index, frame, left, top, width, height;
        const char* tag;
    };
    // Left and top count from the sub-toolbar's own corner. Frames 2 and 4 have no entries, as the
    // draw and gumb loops fill them. The tag of index 34 is split in two literals because a hex
    // escape takes in every hex digit after it, so the final 1 would be swallowed.
    static const sub subs[] = {
        {35, 0, 0, 0, 435, 360, "920"},
        {12, 0, 480, 0, 435, 360, "920"},
        {13, 0, 960, 0, 435, 360, "920"},
        {14, 0, 1440, 0, 435, 360, "920"},
        {15, 0, 1920, 0, 435, 360, "920"},
        {16, 0, 2400, 0, 435, 360, "920"},
        {17, 0, 2880, 0, 435, 360, "920"},
        {18, 0, 3360, 0, 495, 360, "920"},
        {33, 0, 3900, 0, 330, 360, "920+1"},
        {34, 0, 4280, 0, 330, 360,
         "920\xE2\x80\x93"
         "1"},
        {6, 1, 3000, 0, 1095, 360, "920"},
        {5, 1, 4140, 0, 1095, 360, "920"},
        {7, 1, 5280, 0, 1095, 360, "920"},
        {8, 1, 0, 450, 2695, 360, "920"},
        {4, 1, 3000, 450, 735, 360, "920"},
        {32, 1, 3780, 450, 2595, 360, "920"},
        {0, 3, 0, 0, 360, 360, "44"},
        {1, 3, 0, 455, 360, 360, "45"},
        {2, 3, 420, 0, 360, 360, "46"},
        {3, 3, 420, 450, 360, 360, "47"},
        {9, 3, 900, 0, 2115, 360, "000"},
        {10, 3, 900, 450, 2115, 360, "000"},
        {11, 3, 3060, 0, 1635, 360, "000"},
        {19, 3, 3060, 450, 1635, 360, "000"},
    };
    for (const sub& s : subs) {
        auto* b = makebutton(bsubframe[std::size_t(s.frame)], "but", s.index, s.tag);
        placetwips(b, s.left, s.top, s.width, s.height);
        but[std::size_t(s.index)] = b;
    }
    dlabel = new platform::Label(bsubframe[3]);
    dlabel->name = "dlabel";
    placetwips(dlabel, 900, 240, 900, 240);
    dlabel->hide();

    // Draw shapes: the order on the bar differs from the index order.
    const int drawleft[12] = {0, 390, 780, 1170, 1560, 1950, 3120, 2340, 2730, 3510, 4290, 3900};
    const char* drawtag[12] = {"26", "27", "28", "29", "30", "31", "34", "32", "33", "35", "36", "43"};
    // Button i stands at drawleft[i]: index 6 at 3120 is the ninth from the left, after 7 at 2340
    // and 8 at 2730.
    for (int i = 0; i < 12; ++i) {
        draw[std::size_t(i)] = makebutton(bsubframe[2], "draw", i, drawtag[i]);
        placetwips(draw[std::size_t(i)], drawleft[i], 0, 360, 360);
    }
    for (int i = 0; i < 10; ++i) {
        gumb[std::size_t(i)] = makebutton(bsubframe[4], "gumb", i, "020");
        placetwips(gumb[std::size_t(i)], 420 * i, 0, 360, 360);
    }

    // The small buttons of the second row lie in front of the sub-toolbars.
    for (int i : {24, 23, 21, 25, 10, 13}) toolbut[std::size_t(i)]->raise();
    afdekken->raise();
    actbut->raise();

    // Box 1 is a child of the panel, not of the title bar, which is 150 units narrower and would
    // clip a box at the panel's right edge. From the right the order is 1, 0, 2.
    for (int i = 0; i < 3; ++i) {
        toolbox[std::size_t(i)] = new platform::PictureBox(i == 1 ? static_cast<QWidget*>(this) : titlebar, 34, 28);
        toolbox[std::size_t(i)]->name = "toolbox";
        toolbox[std::size_t(i)]->index = i;
    }
    const int w = width();
    toolbox[0]->setGeometry(w - 68, 0, 34, 28);
    toolbox[1]->setGeometry(w - 34, 0, 34, 28);
    toolbox[2]->setGeometry(w - 102, 0, 34, 28);
    toolbox[1]->raise();

    // The popups beside the panel belong to the main window.
    QWidget* owner = parent ? parent : this;
    shadowframe = new platform::Frame(owner);
    shadowframe->name = "shadowframe";
    shadowframe->tag = "***";
    shadowframe->setAutoFillBackground(true);
    shadowframe->hide();

    graphframe = new platform::Frame(owner);
    graphframe->name = "graphframe";
    graphframe->setAutoFillBackground(true);
    // Pairs of index and tag. These four complete the toolbut array, whose other slots the two
    // rows above have filled.
    const int graphbuttons[4][2] = {{7, 7}, {18, 50}, {19, 23}, {27, 49}};
    for (int i = 0; i < 4; ++i) {
        auto* b = makebutton(graphframe, "toolbut", graphbuttons[i][0], std::to_string(graphbuttons[i][1]));
        b->setGeometry(4 + 40 * i, 4, 36, 36);
        b->resizepicture(36, 36);
        toolbut[std::size_t(graphbuttons[i][0])] = b;
    }
    graphframe->setGeometry(0, 0, 4 + 40 * 4, 44);
    graphframe->hide();

    // The line options: styles, arrow heads, snapping, and the division count below them.
    lineframe = new platform::Frame(owner);
    lineframe->name = "lineframe";
    lineframe->setAutoFillBackground(true);
    // Rows are 28 pixels high and 32 apart, starting at 4. Three buttons of 100 at steps of 104
    // and six of 48 at steps of 52 both end at 312, which leaves a margin of 4 in the 316 wide
    // frame.
    for (int k = 0; k < 3; ++k) {
        but[std::size_t(20 + k)] = makebutton(lineframe, "but", 20 + k, "000");
        but[std::size_t(20 + k)]->setGeometry(4 + 104 * k, 4, 100, 28);
        but[std::size_t(29 + k)] = makebutton(lineframe, "but", 29 + k, "020");
        but[std::size_t(29 + k)]->setGeometry(4 + 104 * k, 68, 100, 28);
    }
    for (int k = 0; k < 6; ++k) {
        but[std::size_t(23 + k)] = makebutton(lineframe, "but", 23 + k, "040");
        but[std::size_t(23 + k)]->setGeometry(4 + 52 * k, 36, 48, 28);
    }
    for (int i = 0; i < 2; ++i) {
        ldivbut[std::size_t(i)] = makebutton(lineframe, "ldivbut", i, "");
        ldivbut[std::size_t(i)]->setGeometry(i == 0 ? 4 : 288, 100, 24, 28);
    }
    divlinepic = makebutton(lineframe, "divlinepic", -1, "");
    divlinepic->setGeometry(32, 100, 252, 28);
    // The buttons above got only a geometry, so their drawing surfaces are sized here in one go; a
    // button added to lineframe has to be made before this loop.
    for (QObject* child : lineframe->children())
        if (auto* b = dynamic_cast<platform::PictureBox*>(child)) b->resizepicture(b->width(), b->height());
    lineframe->setGeometry(0, 0, 316, 132);
    lineframe->hide();
}

// Only the button with index 2 gets geomode; the others get 0. The but, gumb and ldivbut arrays,
// divlinepic and toolbox[2] are not painted here. The toolbut loop also reaches the four buttons
// in graphframe, even while that popup is hidden.
void toolframe::paintbuttons(int geomode) {
    for (platform::PictureBox* b : toolbut)
        if (b) {
            controls::setbuttonicon(b, false, b->index == 2 ? geomode : 0);
        }
    for (platform::PictureBox* b : draw) {
        controls::setbuttonicon(b, false, 0);
    }
    for (platform::PictureBox* b : {afdekken, actbut}) {
        controls::setbuttonicon(b, false, 0);
    }
    controls::drawclosebutton(toolbox[1], false, -1);
    controls::drawminbutton(toolbox[0], false);
}

} // namespace mainwindow
