/*
 * Builds and runs a window with a data text box at the left, three button panels sharing one place
 * in the middle, and a chart with a legend over it at the right. Construction makes the controls
 * and reads back the last data and settings; the texts in the user's language come at showing, and
 * hiding writes data and settings out again. A button click parses the data first where that
 * button needs it, then goes on to one of two handler callbacks. Edits run through change
 * callbacks that keep two flags, one per sample, telling whether its results are out of step with
 * its columns. The text box last focused is remembered, so that buttons can give the focus back.
 */
#include "statwindow/statform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTextCursor>

#include "board/stamp.h"
#include "platform/blits.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/iconstore.h"
#include "controls/textscroll.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/textutil.h"
#include "services/windowhelpers.h"
#include "statwindow/statport.h"

namespace statwindow {

namespace {

// Red sits in the low byte and blue in the high one, so the 0x80 in front is the blue 128.
constexpr int formlegendback = 0x80FFFF; // RGB(255, 255, 128)

// A designed measure (pixels at 96 dpi) on this screen.
int px(double v) { return int(v * 15 / services::measures.twipsx + 0.5); }
// Adding 0.5 before the cut to int rounds to the nearest pixel: at 12 twips per pixel a measure of
// 377 gives 377 * 15 / 12 = 471.25, so 471. At 15 twips a whole measure comes out unchanged.
int py(double v) { return int(v * 15 / services::measures.twipsy + 0.5); }

// Where a button stands, in designed measures from the top left corner of its parent: the panel's
// frame, or the chart when panel is -1.
struct buttonplace {
    int panel; // 0 analyse, 1 tests, 2 edit, -1 inside the chart
    int x, y, w, h;
};
// The position in this table is the button's number everywhere: in knop, captions, designtag, the
// settings of activateform and the index given to knopclick. An entry put in the middle would
// shift all of these, so the order must stay.
constexpr buttonplace places[54] = {
    {2, 4, 152, 157, 24},   {0, 4, 111, 77, 33},  {0, 4, 147, 77, 33},  {0, 84, 111, 77, 33}, {0, 84, 147, 77, 33},
    {0, 4, 183, 157, 33},   {0, 4, 402, 157, 24}, {0, 4, 429, 157, 24}, {0, 4, 492, 157, 33}, {0, 4, 456, 157, 33},
    {0, 4, 84, 77, 24},     {0, 84, 84, 77, 24},  {0, 4, 564, 157, 33}, {0, 4, 528, 157, 33}, {0, 4, 375, 157, 24},
    {1, 4, 412, 77, 24},    {1, 84, 412, 77, 24}, {1, 4, 466, 77, 24},  {1, 84, 466, 77, 24}, {1, 4, 493, 77, 24},
    {1, 84, 493, 77, 24},   {1, 4, 547, 157, 24}, {1, 4, 574, 157, 24}, {1, 4, 601, 157, 33}, {1, 4, 212, 157, 24},
    {0, 108, 642, 53, 33},  {1, 56, 642, 49, 33}, {1, 4, 239, 157, 24}, {0, 56, 642, 49, 33}, {1, 108, 642, 53, 33},
    {0, 4, 642, 49, 33},    {1, 4, 642, 49, 33},  {2, 4, 642, 49, 33},  {2, 56, 642, 49, 33}, {2, 108, 642, 53, 33},
    {2, 4, 199, 157, 33},   {2, 4, 235, 157, 24}, {2, 4, 262, 157, 24}, {2, 4, 321, 77, 24},  {2, 84, 321, 77, 24},
    {2, 4, 375, 157, 24},   {2, 4, 4, 117, 36},   {0, 4, 4, 117, 36},   {1, 4, 4, 117, 36},   {1, 4, 520, 157, 24},
    {-1, 444, 460, 21, 24}, {0, 4, 219, 157, 33}, {2, 4, 546, 77, 24},  {2, 84, 546, 77, 24}, {2, 4, 402, 77, 33},
    {2, 84, 402, 77, 33},   {2, 4, 348, 77, 24},  {1, 4, 439, 77, 24},  {1, 84, 439, 77, 24}};
// Caption texts of the buttons; 0 where the caption comes from elsewhere.
constexpr int captions[54] = {317, 223, 224, 223, 224, 225, 226, 227, 228, 229, 230, 230, 231, 232, 233, 234, 234, 235,
                              235, 236, 236, 237, 238, 239, 240, 241, 242, 318, 0,   0,   311, 0,   0,   0,   0,   222,
                              312, 313, 99,  100, 98,  10,  10,  10,  96,  0,   412, 319, 320, 352, 352, 358, 428, 428};

// The start of a button's tag, three style characters. activateform puts the caption behind them,
// and setcalcbuttons changes the second one on buttons 15 and 16: '2' in the normal state, '7'
// when the results are stale. Button 45 has its fourth character here because its entry in
// captions is 0. Button 27 lies inside the range 25 to 34 but takes the general style.
std::string designtag(int i) {
    if (i == 45) return "920C";
    if (i == 36 || i == 37) return "010";
    if (i == 47 || i == 48) return "000";
    if (i >= 25 && i <= 34 && i != 27) return "910";
    return "920";
}

// Like buttonplace without a height, since makefields gives its fields one fixed height of 20.
struct fieldplace {
    int panel, x, y, w;
};

// The size is set as a fraction of points, because the fields and labels use 9.75 and 8.25, which
// a whole point size can't hold.
QFont arial(double points, bool bold = false, bool underline = false) {
    QFont f("Arial");
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setUnderline(underline);
    return f;
}

// The fields show their numbers right-aligned; a number wider than its field (a mean or S of
// 15 digits) is shown from its start, the digits the teacher reads first, not its last ones.
void showstart(platform::TextBox* box) {
    QTextOption option = box->document()->defaultTextOption();
    // The width left for text is the box inside its frame, less the document margin on both sides
    // and one pixel more.
    const int room = box->contentsRect().width() - 2 * int(box->document()->documentMargin()) - 1;
    const Qt::Alignment wanted =
        box->fontMetrics().horizontalAdvance(box->toPlainText()) > room ? Qt::AlignLeft : Qt::AlignRight;
    // Setting the option lays the document out again, so it is left alone when the alignment is
    // right already; this runs at each change of a field.
    if ((option.alignment() & Qt::AlignHorizontal_Mask) == wanted) return;
    option.setAlignment(wanted);
    box->document()->setDefaultTextOption(option);
}

// The window's first building, and the captions and labels of each showing, take longer than a
// frame on a loaded machine: the window's loop runs between their steps, the teacher's input held
// as behind long work, so that the board goes on repainting and answering the window manager
// meanwhile.
void betweenbuildingsteps() {
    // Event processing belongs to the window's own thread, so on another thread this does nothing.
    // Excluded input is not lost: it stays queued until the normal loop runs. Other events can
    // arrive here, so the state of the form must hold at each call.
    if (services::onwindowthread()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
} // namespace

// makecontrols has to come before loadform, which measures the frames, fills the fields and hangs
// handlers on the picture boxes.
statform::statform(QWidget* parent) : toolwindow(parent) {
    setObjectName("statform");
    name = "statform";
    tag = "-1";
    closewindow = [this] { closestatform(); };
    roundedfade = true;
    makeplacebars();
    makecontrols();
    betweenbuildingsteps();
    loaded = loadform();
}

// Each filter installed in makefields is taken off here. A field kept outside the arrays kolom and
// sdata needs a line of its own, as lgrens and klassen have.
statform::~statform() {
    // The fields stop reporting to the window before its parts go.
    statdata->viewport()->removeEventFilter(this);
    statdata->removeEventFilter(this);
    for (auto* b : kolom) b->removeEventFilter(this);
    for (auto* b : sdata) b->removeEventFilter(this);
    lgrens->removeEventFilter(this);
    klassen->removeEventFilter(this);
}

// Places the parts from left to right: 34 pixels of margin, the data box, the panels and the
// chart. The margin is in real pixels and does not scale, while the widths go through px. The
// frames and the chart must exist before makebuttons, makefields and makelabels, which use them as
// parents.
void statform::makecontrols() {
    statdata = new platform::TextBox(this);
    statdata->name = "statdata";
    statdata->setGeometry(34, 0, px(377), py(675));
    QFont courier("Courier New");
    courier.setStyleHint(QFont::Monospace);
    courier.setPointSize(12);
    statdata->setFont(courier);
    statdata->setLineWrapMode(QPlainTextEdit::NoWrap);
    statdata->setFrameShape(QFrame::NoFrame);
    // The three frames lie on the same spot and one is visible at a time; panel 2, the one for
    // editing, is the first to show.
    for (int i = 0; i < 3; ++i) {
        knoppenframe[std::size_t(i)] = new platform::Frame(this);
        knoppenframe[std::size_t(i)]->index = i;
        knoppenframe[std::size_t(i)]->setGeometry(34 + px(377), 0, px(165), py(681));
        knoppenframe[std::size_t(i)]->setVisible(i == 2);
    }
    statana = new platform::PictureBox(this, px(484), py(675));
    statana->name = "statana";
    statana->move(34 + px(377) + px(165), 0);
    statana->surface.backcolor = platform::white;
    statana->surface.cls();
    // As a child of the chart the legend has its position in chart pixels, which stamp uses
    // directly to copy it into the picture.
    legenda = new platform::PictureBox(statana, 40, 40);
    legenda->name = "legenda";
    legenda->move(8, 8);
    legenda->setCursor(Qt::SizeAllCursor);
    legenda->hide();
    // Being a child of the legend, this close button appears and disappears together with it.
    closeabut = new platform::PictureBox(legenda, 34, 28);
    closeabut->move(4, 4);
    for (int i = 0; i < 3; ++i) {
        scrollbar[std::size_t(i)] = new platform::PictureBox(this, 32, 32);
        scrollbar[std::size_t(i)]->name = "scrollbar";
        scrollbar[std::size_t(i)]->index = i;
    }
    makebuttons();
    betweenbuildingsteps();
    makefields();
    makelabels();
}

// Each button's number is caught by value in its click handler, so knopclick gets the same index
// as the tables. Press and release only change the look; the action hangs on the click.
void statform::makebuttons() {
    for (int i = 0; i < 54; ++i) {
        const buttonplace& b = places[i];
        QWidget* parent = b.panel < 0 ? static_cast<QWidget*>(statana) : knoppenframe[std::size_t(b.panel)];
        auto* k = new platform::PictureBox(parent, px(b.w), py(b.h));
        k->move(px(b.x), py(b.y));
        k->name = "knop";
        k->index = i;
        k->tag = designtag(i);
        knop[std::size_t(i)] = k;
        k->mousedown = [k](int, int, double, double) { controls::buttondown(k); };
        k->mouseup = [k](int, int, double, double) { controls::buttonup(k); };
        k->click = [this, i] { knopclick(i); };
    }
    // The button that lies on the chart starts hidden, the same state in which clearchart leaves
    // it.
    knop[45]->hide();
    // Every panel has its own copy of this button at the same spot, since a hidden frame hides its
    // children too.
    for (int i = 0; i < 3; ++i) {
        auto* k = new platform::PictureBox(knoppenframe[std::size_t(i)], px(36), py(36));
        k->move(px(124), py(4));
        k->name = "kb";
        k->index = i;
        kb[std::size_t(i)] = k;
        k->mousedown = [k](int, int, double, double) { controls::setbuttonicon(k, true, 0); };
        k->mouseup = [this, k](int, int, double, double) {
            controls::setbuttonicon(k, false, 0);
            // The click took the attention away from the text; the field last used gets the focus
            // back, so that typing goes on there.
            services::safefocus(lastbox);
        };
        k->click = [this] { kbclick(); };
    }
}

// All one-line fields come from the same lambda, so they share look, event filter and change
// handler. The caller gives name and index afterwards; fieldchange reads them only when a text
// changes, and a field with another name than kolom or sdata marks nothing there.
void statform::makefields() {
    auto make = [this](const fieldplace& f) {
        auto* box = new platform::TextBox(knoppenframe[std::size_t(f.panel)]);
        box->setGeometry(px(f.x), py(f.y), px(f.w), py(20));
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab moves on to the next field instead of putting a tab character in the text.
        box->setTabChangesFocus(true);
        box->document()->setDocumentMargin(1);
        box->setFrameShape(QFrame::Box);
        box->setFont(arial(9.75));
        QTextOption option = box->document()->defaultTextOption();
        option.setAlignment(Qt::AlignRight);
        box->document()->setDefaultTextOption(option);
        box->installEventFilter(this);
        box->change = [this, box] { fieldchange(box); };
        return box;
    };
    // Fields 0 and 1 stand on panel 0. On panel 1 the pair 2 and 3 belongs to sample 1 and the
    // pair 4 and 5 to sample 2; fieldchange and setcalcbuttons count on this.
    const fieldplace kolomplaces[6] = {{0, 32, 60, 21},  {0, 112, 60, 21}, {1, 16, 132, 21},
                                       {1, 48, 132, 21}, {1, 96, 132, 21}, {1, 128, 132, 21}};
    for (int i = 0; i < 6; ++i) {
        kolom[std::size_t(i)] = make(kolomplaces[i]);
        kolom[std::size_t(i)]->name = "kolom";
        kolom[std::size_t(i)]->index = i;
    }
    // The numbers do not follow the places on the screen. Fields 5, 6 and 7 are S, mean and n of
    // sample 1, and 8, 9 and 10 the same for sample 2: field 6 at height 348 stands beside the
    // mean label at 350, field 5 at 368 beside the S label at 370. Field 13 is the n on panel 2.
    // The saved settings use these numbers too.
    const fieldplace sdataplaces[14] = {{1, 4, 288, 61},   {1, 4, 308, 61},   {1, 100, 288, 61}, {1, 100, 308, 61},
                                        {1, 60, 188, 45},  {1, 4, 368, 61},   {1, 4, 348, 61},   {1, 4, 388, 61},
                                        {1, 100, 368, 61}, {1, 100, 348, 61}, {1, 100, 388, 61}, {1, 4, 164, 77},
                                        {1, 84, 164, 77},  {2, 108, 352, 53}};
    for (int i = 0; i < 14; ++i) {
        sdata[std::size_t(i)] = make(sdataplaces[i]);
        sdata[std::size_t(i)]->name = "sdata";
        sdata[std::size_t(i)]->index = i;
    }
    lgrens = make({0, 4, 350, 157});
    lgrens->name = "lgrens";
    klassen = make({2, 56, 128, 53});
    klassen->name = "klassen";
    statdata->installEventFilter(this);
    // The box gets the keys and the focus, but the mouse events go to its viewport, so both need
    // the filter.
    statdata->viewport()->installEventFilter(this);
    statdata->change = [this] {
        // While the program itself fills the box, the change is no edit of the user and must not
        // mark the data as dirty or the results as stale.
        if (fillingbox) return;
        datadirty = true;
        sample1stale = sample2stale = true;
        setcalcbuttons();
    };
}

// The first number of a row is the label's place in justalabel and need not follow the order of
// the rows. Labels with a symbol here keep it in every language; activateform fills most of the
// empty ones.
void statform::makelabels() {
    struct labelplace {
        int index, panel, x, y, w, h;
        char style; // u underlined, y yellow note, s small, r right-aligned, l left-aligned, n plain
        const char* text;
    };
    const labelplace labels[] = {{0, 0, 4, 42, 77, 21, 'u', ""},
                                 {1, 0, 84, 42, 77, 21, 'u', ""},
                                 {2, 0, 4, 273, 157, 57, 'y', ""},
                                 {3, 0, 4, 337, 157, 16, 's', ""},
                                 {4, 1, 4, 114, 77, 21, 'u', ""},
                                 {7, 1, 84, 114, 81, 21, 'u', ""},
                                 {5, 1, 4, 48, 157, 57, 'y', ""},
                                 {6, 1, 4, 270, 157, 21, 'u', ""},
                                 {8, 1, 4, 330, 157, 21, 'u', ""},
                                 {9, 1, 4, 152, 157, 16, 's', ""},
                                 {10, 1, 60, 290, 45, 21, 'n', "= \u03BC ="},
                                 {11, 1, 60, 310, 45, 21, 'n', "= \u03C3 ="},
                                 {12, 1, 4, 190, 53, 17, 'r', "\u03B1 ="},
                                 {13, 1, 108, 190, 17, 17, 'l', "%"},
                                 {19, 1, 60, 350, 45, 21, 'n', "= x\u0304 ="},
                                 {18, 1, 60, 370, 45, 21, 'n', "= S ="},
                                 {20, 1, 60, 390, 45, 21, 'n', "= n ="},
                                 {14, 2, 4, 96, 157, 16, 's', ""},
                                 {15, 2, 4, 110, 157, 21, 'n', ""},
                                 {16, 2, 4, 48, 157, 57, 'y', ""},
                                 {17, 2, 4, 457, 157, 85, 'y', ""},
                                 {21, 2, 4, 303, 157, 21, 'n', ""},
                                 {22, 2, 84, 354, 21, 21, 'r', "n ="}};
    for (const labelplace& l : labels) {
        auto* label = new platform::Label(knoppenframe[std::size_t(l.panel)]);
        label->setGeometry(px(l.x), py(l.y), px(l.w), py(l.h));
        label->name = "justalabel";
        label->index = l.index;
        const bool small = l.style == 'y' || l.style == 's';
        label->setFont(arial(small ? 8.25 : 9.75, false, l.style == 'u'));
        // Wrapping labels are the tall ones that take several lines. The setting also tells
        // activateform which labels to leave out when it makes fonts smaller.
        label->setWordWrap(l.style == 'y' || l.h > 30);
        Qt::Alignment a = Qt::AlignHCenter | Qt::AlignTop;
        if (l.style == 'r') a = Qt::AlignRight | Qt::AlignTop;
        if (l.style == 'l') a = Qt::AlignLeft | Qt::AlignTop;
        label->setAlignment(a);
        if (l.style == 'y') {
            // The yellow of the palette is painted only if the label fills its own background.
            label->setAutoFillBackground(true);
            QPalette pal = label->palette();
            pal.setColor(QPalette::Window, QColor(255, 255, 0));
            label->setPalette(pal);
        } else {
            label->setAttribute(Qt::WA_TranslucentBackground);
        }
        label->setText(QString::fromUtf8(l.text));
        label->mousedown = [this](int, int, double, double) { services::safefocus(lastbox); };
        justalabel[std::size_t(l.index)] = label;
    }
    // The 'x' with a short line over it.
    const struct { int panel, y; } rules[] = {{0, 262}, {2, 187}, {2, 297}, {2, 446}};
    // One-pixel lines between groups of controls: the one at 262 on panel 0 runs between button
    // 46, which ends at 219 + 33 = 252, and the note that starts at 273.
    for (const auto& r : rules) {
        auto* line = new QFrame(knoppenframe[std::size_t(r.panel)]);
        line->setGeometry(px(4), py(r.y), px(157), 1);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet("color: black; background: black");
    }
}

// The width is that of the three columns plus 68, the 34 pixels left of the data box and as many
// right of the chart. At 15 twips per pixel that is 377 + 165 + 484 + 68 = 1094 pixels, passed on
// as 16410 twips.
bool statform::loadform() {
    const double tw = services::measures.twipsx, th = services::measures.twipsy;
    const int width = knoppenframe[0]->width() + statdata->width() + statana->width() + 68;
    const int height = knoppenframe[0]->height();
    controls::loadtoolwindow(this, width * tw, height * th, [this] {
        controls::colorform(this);
        for (auto* f : knoppenframe) controls::setwidgetbackcolour(f, controls::standardbackcolour);
    });
    for (auto* k : kb) controls::setbuttonicon(k, false, 0);
    // The legend's close button takes the size of the window's own. Widget and surface are resized
    // separately and must stay equal, or the drawing would not fill the button.
    closeabut->resize(closebut->width(), closebut->height());
    closeabut->surface.resize(closebut->width(), closebut->height());
    controls::drawclosebutton(closeabut, false, formlegendback);
    closeabut->mousedown = [this](int, int, double, double) { controls::drawclosebutton(closeabut, true, -1); };
    closeabut->mouseup = [this](int, int, double, double) { controls::drawclosebutton(closeabut, false, formlegendback); };
    closeabut->click = [this] { legenda->hide(); };
    legenda->mousedown = [this](int, int, double x, double y) { legendmouse(0, x, y); };
    legenda->mousemove = [this](int, int, double x, double y) { legendmouse(1, x, y); };
    legenda->mouseup = [this](int, int, double x, double y) { legendmouse(2, x, y); };

    // The data go first: a change in the data box may mark both samples stale, and readsettings
    // then puts the saved flags in place.
    loadlaststatdata();
    readsettings();
    // The tag is set without painting, as activateform paints these buttons from their tags at
    // showing. setcalcbuttons then paints only when it drops a flag.
    knop[15]->tag[1] = sample1stale ? '7' : '2';
    knop[16]->tag[1] = sample2stale ? '7' : '2';
    setcalcbuttons();

    controls::attachscrollbars(statdata, scrollbar[0], scrollbar[1], scrollbar[2]);
    // The second argument of scrollbarmouse tells the kind of event: 0 press, 1 move with a button
    // held, 2 release, 3 move with no button. The third picture box has no part in this and only
    // returns the focus.
    for (int i = 0; i < 2; ++i) {
        platform::PictureBox* bar = scrollbar[std::size_t(i)];
        bar->mousedown = [this, i](int, int, double x, double y) { scrollbarmouse(i, 0, x, y); };
        bar->mousemove = [this, i](int b, int, double x, double y) { scrollbarmouse(i, b ? 1 : 3, x, y); };
        bar->mouseup = [this, i](int, int, double x, double y) { scrollbarmouse(i, 2, x, y); };
    }
    scrollbar[2]->mouseup = [this](int, int, double, double) { services::safefocus(lastbox); };
    // A y of -32768 is no pointer position but a signal to bring the scrollbars up to date;
    // ordinary moves over the window do nothing here.
    mousemove = [this](int, int, double, double y) {
        if (y == -32768) controls::updatescrollbars(statdata, scrollbar[0], scrollbar[1]);
    };
    // A press on one of these bars redraws them all, so that they look like a single button.
    for (platform::PictureBox* bar : plaats) {
        bar->mousedown = [this](int, int, double, double) { controls::drawplacebuttons(plaats, true); };
        bar->mouseup = [this](int, int, double, double) { controls::drawplacebuttons(plaats, false); };
        bar->click = [this] { stamp(); };
    }
    closebut->mousedown = [this](int, int, double, double) { controls::drawclosebutton(closebut, true, -1); };
    closebut->mouseup = [this](int, int, double, double) { controls::drawclosebutton(closebut, false, -1); };
    // Until another field gets the focus, the buttons return it to the data box.
    lastbox = statdata;
    return true;
}

// Reads what savesettings wrote, so the keys must agree: "00" to "12" for the first thirteen sdata
// fields, "13" to "18" for kolom, "19" for lgrens, and so on to "24". Field 13 of sdata stands
// apart under "24", because key "13" belongs to kolom[0].
void statform::readsettings() {
    for (int i = 0; i <= 12; ++i)
        setfield(sdata[std::size_t(i)], settings.text(i < 10 ? "0" + std::to_string(i) : std::to_string(i)));
    for (int i = 0; i < 6; ++i) setfield(kolom[std::size_t(i)], settings.text(std::to_string(13 + i)));
    setfield(lgrens, settings.text("19"));
    decimalcomma = settings.flag("20", false);
    setsepbuttons();
    setfield(klassen, std::to_string(settings.number("21", 5.0, 25.0, textdefaultclasses)));
    // Read after the fields, since filling those can run fieldchange, which alters the same two
    // flags.
    sample1stale = settings.flag("22", false);
    sample2stale = settings.flag("23", false);
    setfield(sdata[13], settings.text("24"));
}

// The texts are stored as they stand in the fields, with their blanks; trimming is left to
// fieldtext. A new setting needs a key beyond "24" here and in readsettings.
void statform::savesettings() {
    for (int i = 0; i <= 12; ++i)
        settings.put(i < 10 ? "0" + std::to_string(i) : std::to_string(i), sdata[std::size_t(i)]->text());
    for (int i = 0; i < 6; ++i) settings.put(std::to_string(13 + i), kolom[std::size_t(i)]->text());
    settings.put("19", lgrens->text());
    settings.put("20", decimalcomma);
    settings.put("21", klassen->text());
    settings.put("22", sample1stale);
    settings.put("23", sample2stale);
    settings.put("24", sdata[13]->text());
}

void statform::showEvent(QShowEvent* event) {
    // The box has its size now: the data text that waited for it goes in before the window maps.
    // It is the text of the data read, no edit.
    if (boxwaiting) {
        std::string text = std::move(*boxwaiting);
        filldatabox(std::move(text), false);
        betweenbuildingsteps();
    }
    toolwindow::showEvent(event);
    // Must follow the base class call and runs inside the show event, when isVisible already
    // holds; activateform returns at once without it.
    activateform();
}

// Does the work of one showing. The flag is set before anything else, because the event loop runs
// between the steps and a second call in the meantime must find it set; hideEvent clears it for
// the next showing.
void statform::activateform() {
    if (!isVisible() || activated) return;
    activated = true;
    caption = services::titletext();
    if (!services::config.schoolname.empty()) caption += " - " + services::config.schoolname;
    caption += " - " + services::langtext(211);
    setWindowTitle(QString::fromStdString(caption));
    // Text numbers run along with the labels here: label 0 gets 212 and label 8 gets 220. Label 9
    // repeats 215, the text of label 3.
    for (int i = 0; i <= 8; ++i)
        justalabel[std::size_t(i)]->setText(QString::fromStdString(services::langtext(212 + i)));
    justalabel[9]->setText(QString::fromStdString(services::langtext(215)));
    justalabel[15]->setText(QString::fromStdString(services::langtext(321)));
    justalabel[16]->setText(QString::fromStdString(services::langtext(322)));
    justalabel[17]->setText(QString::fromStdString(services::langtext(323)));
    justalabel[21]->setText(QString::fromStdString(services::langtext(345)));
    // A one-line label whose text is wider than its place gets a smaller font.
    for (platform::Label* l : justalabel) {
        if (!l || l->wordWrap()) continue;
        QFont f = l->font();
        // Goes down by a quarter point and stops at 6 even if the text is still too wide. From
        // 9.75 that is at most 15 steps, so the loop ends for any text.
        while (QFontMetrics(f).horizontalAdvance(l->text()) > l->width() && f.pointSizeF() > 6)
            f.setPointSizeF(f.pointSizeF() - 0.25);
        l->setFont(f);
    }
    // The captions in a few steps: each button's caption is a picture of its own.
    for (int i = 0; i < 54; ++i) {
        if (i % 14 == 0) betweenbuildingsteps();
        if (captions[i] == 0) continue;
        std::string text = services::langtext(captions[i]);
        // Buttons 49 and 50 share text 352, and the ending tells them apart.
        if (i == 49) text += "/1";
        if (i == 50) text += "/2";
        // Only the three style characters are kept from the tag, so a caption left from an earlier
        // showing is replaced and not lengthened. The '7' of a stale sample is among the three and
        // survives.
        std::string t = knop[std::size_t(i)]->tag.substr(0, 3) + text;
        controls::paintbutton(knop[std::size_t(i)], &t, std::nullopt, true, false, true);
    }
    // Pairs of target and source: buttons at the same spot on other panels take over the whole tag
    // of their twin, as 28 and 33 do from 26. The sources must have their captions by now, so this
    // comes after the loop above.
    const int copies[6][2] = {{28, 26}, {33, 26}, {29, 25}, {34, 25}, {31, 30}, {32, 30}};
    for (const auto& c : copies) {
        std::string t = knop[std::size_t(c[1])]->tag;
        controls::paintbutton(knop[std::size_t(c[0])], &t, std::nullopt, true, false, true);
    }
    // One button in the bottom row of each panel gets a face of its own: 28 on panel 0, 29 on
    // panel 1, 32 on panel 2. This has to follow the copying, which paints all three like the
    // rest.
    for (int i : {28, 29, 32}) controls::paintbutton(knop[std::size_t(i)], nullptr, std::nullopt, false, false, true);
    controls::paintbutton(knop[45], nullptr, std::nullopt, true, false, true);
    for (auto* k : kb) controls::settooltip(k, services::langtext(196));
    for (auto* p : plaats) controls::settooltip(p, services::langtext(370));
    betweenbuildingsteps();
    // Makes the first click on a kb button after each showing open the keyboard rather than toggle
    // it.
    kbfirst = true;
    controls::dresswindow(this, false, true);
    startfade();
}

// The common way out for Esc, Alt+F4, the close event and a stamp. The window is hidden and not
// destroyed, so its controls and their contents stay for the next showing.
void statform::closestatform() {
    services::showbusy(true);
    setalpha(0);
    transtimer->setenabled(false);
    hide(); // the data and the settings are saved as the window hides
}

void statform::hideEvent(QHideEvent* event) {
    // Whatever hides the window (close button, Esc, Alt+F4, a stamp, the main window going)
    // keeps the data and the fields for the next run.
    // Data the file already holds are not written again; others go as their file form made
    // with their parse (a typed edit is read first).
    if (!services::folders.datafolder.empty()) {
        // Has to come before the test of datakept, so that a typed edit is seen first. Without a
        // data folder the data are not written at all, but the settings are still saved below.
        parsedata(std::nullopt, false);
        if (!datakept) {
            services::writefile(services::folders.datafolder + "/laststatdata.txt", datatocsv(), false);
            // Only a successful parse counts as kept. If the text was refused or there is no parse
            // result, the file is written now and again at the next hiding.
            datakept = parsecache.value_or(false);
        }
    }
    savesettings();
    services::kbsend(services::kbhide);
    activated = false;
    toolwindow::hideEvent(event);
}

void statform::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from closing the window itself; closestatform hides it instead.
    event->ignore();
    closestatform();
}

void statform::keyPressEvent(QKeyEvent* event) {
    // Handles the keys that reach the form. With the focus in a text box the event filter takes
    // the same keys earlier.
    if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier))) {
        closestatform();
        return;
    }
    toolwindow::keyPressEvent(event);
}

// Empties chart and legend together, along with the button on the chart, so that nothing of an
// earlier drawing stays behind.
void statform::clearchart() {
    statana->surface.backcolor = platform::white;
    platform::clearpicture(statana);
    legenda->surface.cls();
    legenda->hide();
    knop[45]->hide();
    statana->refresh();
}

// Keeps a stale flag only while the sample has something in its column fields and at least one of
// its three results is filled in. With column "3" and all results empty the flag drops to false,
// as there is nothing to be out of date. This never raises a flag; that is done by the change
// handlers.
void statform::setcalcbuttons() {
    auto stale = [this](bool flag, int a, int b, int d0, int d1, int d2) {
        const bool columns = !fieldtext(kolom[std::size_t(a)]).empty() || !fieldtext(kolom[std::size_t(b)]).empty();
        const bool derived = !fieldtext(sdata[std::size_t(d0)]).empty() || !fieldtext(sdata[std::size_t(d1)]).empty() ||
                             !fieldtext(sdata[std::size_t(d2)]).empty();
        return flag && columns && derived;
    };
    sample1stale = stale(sample1stale, 2, 3, 5, 6, 7);
    sample2stale = stale(sample2stale, 4, 5, 8, 9, 10);
    const std::pair<platform::PictureBox*, bool> faces[2] = {{knop[15], sample1stale}, {knop[16], sample2stale}};
    for (const auto& [button, flag] : faces) {
        if (!button) continue;
        const char wanted = flag ? '7' : '2';
        // Painting only on a real change keeps typing quick. One character of the tag is replaced,
        // so the caption behind it stays.
        if (button->tag.size() > 1 && button->tag[1] != wanted) {
            std::string t = button->tag;
            t[1] = wanted;
            controls::paintbutton(button, &t, std::nullopt, true, false, true);
        }
    }
}

// Buttons 47 and 48 act as one switch: with a decimal comma 48 is the chosen one, otherwise 47.
// Both are painted each time, so that they can't show the same state.
void statform::setsepbuttons() {
    platform::PictureBox* chosen = knop[decimalcomma ? 48 : 47];
    platform::PictureBox* other = knop[decimalcomma ? 47 : 48];
    controls::paintbutton(chosen, nullptr, true, true, false, true);
    controls::paintbutton(other, nullptr, false, true, false, true);
}

// The data box can be edited only while panel 2 shows; on the other panels it is read-only but
// still gets the focus.
void statform::showpanel(int panel) {
    for (int i = 0; i < 3; ++i) knoppenframe[std::size_t(i)]->setVisible(i == panel);
    statdata->setReadOnly(panel != 2);
    services::safefocus(statdata);
}

void statform::knopclick(int index) {
    // Buttons 36 and 37 turn on the modes in which a click in the data box picks a column; any
    // other button ends such a mode and paints its button back.
    if (index != 36 && index != 37) {
        if (insertcolmode) {
            insertcolmode = false;
            controls::paintbutton(knop[36], nullptr, false, true, false, true);
        }
        if (deletecolmode) {
            deletecolmode = false;
            controls::paintbutton(knop[37], nullptr, false, true, false, true);
        }
    }
    // The index as two digits: 5 gives "105" and then "05". With blanks around both list and key
    // only whole entries match. Buttons in noparselist work without valid data; the others stop
    // here if the parse fails.
    const std::string key = std::to_string(index + 100).substr(1);
    if (std::string(" ").append(noparselist).append(" ").find(" " + key + " ") == std::string::npos) {
        // The count tells whether parsedata really read the text again. If it went up, a text that
        // is too big has already given its message; if not, the answer was a remembered one and
        // the message has to come from here.
        const int parses = parsecount;
        if (!parsedata(std::nullopt, false)) {
            // A text refused as too big has said so as it was read; asked again, it says so again.
            if (!datatoobig || parsecount == parses)
                services::showmessage(0, services::langtext(datatoobig ? 252 : 324));
            return;
        }
    }
    if (index != 36 && index != 37) services::safefocus(lastbox);
    // Numbers 1 to 20 and 46 go to the analysis handler, the rest to the other one. If the handler
    // for a number isn't set, the click does nothing more.
    if (index == 46 || (index >= 1 && index <= 20)) {
        if (buttons.analysisbuttons) buttons.analysisbuttons(*this, index);
    } else if (buttons.statbuttons) {
        buttons.statbuttons(*this, index);
    }
}

// Opens the keyboard when it isn't running or at the first click of this showing; later clicks
// toggle it. The focus goes back to the field last used.
void statform::kbclick() {
    if (!services::kbalive() || kbfirst) {
        kbfirst = false;
        services::kbshow(std::string("Arial"), 0, 7, true);
    } else {
        services::kbsend(services::kbtoggle);
    }
    services::safefocus(lastbox);
}

// Typing in a column field of a sample makes its results stale, while a change in one of the
// results clears the flag, since that value now stands by itself. So a change in kolom[2] with a
// result in sdata[6] gives button 15 its '7', and a change in sdata[6] brings back the '2'. Fields
// outside these groups only get their alignment checked.
void statform::fieldchange(platform::TextBox* box) {
    showstart(box);
    if (box->name == "kolom") {
        if (box->index == 2 || box->index == 3)
            sample1stale = true;
        else if (box->index == 4 || box->index == 5)
            sample2stale = true;
        else
            return;
    } else if (box->name == "sdata") {
        const int i = box->index;
        if (i >= 5 && i <= 7)
            sample1stale = false;
        else if (i >= 8 && i <= 10)
            sample2stale = false;
        else
            return;
    } else {
        return;
    }
    setcalcbuttons();
}

void statform::stamp() {
    // The chart with the legend over it, where they show: one change on the board, which one
    // undo takes back whole.
    if (board::stamping.boardwidget) {
        platform::Surface picture(statana->width(), statana->height());
        platform::bitblt(picture, 0, 0, statana->width(), statana->height(), statana->surface, 0, 0);
        if (legenda->isVisible())
            platform::bitblt(picture, legenda->x(), legenda->y(), legenda->width(), legenda->height(), legenda->surface,
                             0, 0);
        // The place goes by way of screen coordinates, as chart and board lie in different
        // windows; the picture lands on the board right under where the chart was seen.
        const QPoint at = board::stamping.boardwidget->mapFromGlobal(statana->mapToGlobal(QPoint(0, 0)));
        board::stamponboard(picture, at.x(), at.y());
    }
    // The window closes after the click even when there is no board to stamp on.
    closestatform();
}

std::optional<int> statform::printreport(const std::string& text) {
    const auto y = drawmarkup(statana->surface, report, text);
    statana->refresh();
    return y;
}

// A null box and a field with only blanks both give an empty text, so callers need one test for
// "nothing filled in".
std::string statform::fieldtext(const platform::TextBox* box) {
    return box ? services::trimblanks(box->text()) : std::string();
}

// An equal text is not set again, so the field's change handler isn't started for nothing and the
// cursor stays where it is.
void statform::setfield(platform::TextBox* box, const std::string& text) {
    if (box && box->text() != text) box->settext(text);
}

// Sees the events of the text boxes before they do. Returning true swallows an event; the rest
// goes on to the base class.
bool statform::eventFilter(QObject* watched, QEvent* event) {
    if (watched == statdata->viewport()) {
        // In the modes for inserting or deleting a column the press chooses a place in the data.
        // It is swallowed so that the box doesn't start a selection, and the pointer position is
        // passed on as a character position in the text.
        if (event->type() == QEvent::MouseButtonPress && (insertcolmode || deletecolmode)) {
            auto* e = static_cast<QMouseEvent*>(event);
            services::safefocus(statdata);
            statdatamousedown(statdata->cursorForPosition(e->position().toPoint()).position());
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) statdatamouseup();
        return toolwindow::eventFilter(watched, event);
    }
    auto* box = dynamic_cast<platform::TextBox*>(watched);
    // This is where lastbox follows the user: any filtered text box that gets the focus becomes
    // the one the buttons return to.
    if (box && event->type() == QEvent::FocusIn) lastbox = box;
    if (box && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        if (k == Qt::Key_Escape || (k == Qt::Key_F4 && (key->modifiers() & Qt::AltModifier))) {
            closestatform();
            return true;
        }
        if (k == Qt::Key_A && (key->modifiers() & Qt::ControlModifier)) {
            box->selectAll();
            return true;
        }
        // The data box is left out here, as it needs Enter to begin a new row.
        if (box != statdata && (k == Qt::Key_Return || k == Qt::Key_Enter)) return true; // fields hold one line
    }
    return toolwindow::eventFilter(watched, event);
}

// Falls back on the primary screen when the measures are not known; with no screen at all both
// sizes are 0 and the answer is no. The 68 and 28 pixels are taken off before scaling and added
// again after it, because the margins keep their size on every screen.
bool windowfits() {
    int sw = services::measures.screenpixelsx, sh = services::measures.screenpixelsy;
    if (sw <= 0 || sh <= 0) {
        const QScreen* screen = QApplication::primaryScreen();
        sw = screen ? screen->size().width() : 0;
        sh = screen ? screen->size().height() : 0;
    }
    return sw >= px(statwidth - 68) + 68 && sh >= py(statheight - 28) + 28;
}

// The entry through which the window is shown and unloaded. The screen size is tested only before
// the first loading; if the window doesn't fit, a message comes and nothing is built. A window
// already loaded is shown at once.
controls::toolwindowentry statentry() {
    return {"statform",
            [] {
                if (!statslot.loaded()) {
                    services::showbusy(true);
                    if (!windowfits()) {
                        services::showmessage(0, services::langtext(362));
                        return;
                    }
                }
                statslot.show();
            },
            [] { statslot.unload(); }};
}

} // namespace statwindow
