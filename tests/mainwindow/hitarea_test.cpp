// Every control of every tool window answers a finger over the whole of its face: each tool
// window is opened the way the program opens it, over a real main window, at its own size, and
// for every control that shows and is enabled the widget under its middle and under a point
// 3 pixels inside each corner must be the control itself or a part of it. A caption, a frame or
// another control lying over a button would take the touch meant for it.
//
// What counts as a control: a picture box or a label that answers the mouse (picture buttons,
// derivative and keyboard buttons, graphs and pictures that take clicks, caption bars, the
// program's own scroll bars and sliders, which are picture boxes), a frame that answers the
// mouse, and the toolkit's own input widgets: text boxes, one-line edits, list boxes, scroll
// bars, sliders, check boxes and buttons. Plain pictures, captions and frames that only hold
// other controls are no controls; nor is anything that lets the mouse through by design.
// A control with a shape (rounded corners, a frame around a window's edges) is touched inside
// its shape: at the middle of its largest part, and at each corner, moved along the diagonal
// until it lies inside the shape. Where something lies over a control by design (see faceof),
// the part that shows is its shape. A caption that shows nothing (no text, no picture, no fill)
// offers a finger nothing to aim at and is no control either.
//
// Where a control shows: a text box or list shows its content in its viewport, and its edges
// outside the viewport may carry scroll bars that the program lays over them on purpose (the
// text is kept out from under them); so its face is its viewport. A strip of controls larger
// than the frame that holds it is scrolled through that frame (a scrolled list); only what the
// frame shows of it can be touched, and a row scrolled out of sight is no control until it is
// scrolled in. A control that reaches beyond a parent that is not such a window is still
// touched over all of itself: that is a fault of the layout.
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegion>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

#include "board/textform.h"
#include "boardfiles/gallery.h"
#include "boardwindow.h"
#include "calculators/calcwindow.h"
#include "calculators/complexwindow.h"
#include "calculators/mandelform.h"
#include "controls/colorpicker.h"
#include "controls/dressing.h"
#include "controls/filechooser.h"
#include "controls/fontchooser.h"
#include "ebookclock/analogclock.h"
#include "ebookclock/ebookviewer.h"
#include "figures3d/figurewindow.h"
#include "graphers/formuleform.h"
#include "graphers/paramform.h"
#include "graphers/richtform.h"
#include "mainwindow/clock.h"
#include "mainwindow/linkform.h"
#include "mainwindow/panelhooks.h"
#include "services/langtext.h"
#include "statwindow/statform.h"
#include "support/touchsweep.h"

using namespace boardwindow;
namespace fs = std::filesystem;

namespace {

bool answersmouse(QWidget* w) {
    if (auto* p = dynamic_cast<platform::PictureBox*>(w))
        return p->mousedown || p->mouseup || p->mousemove || p->click || p->dblclick;
    if (auto* l = dynamic_cast<platform::Label*>(w)) return l->mousedown || l->mouseup || l->mousemove || l->click;
    if (auto* f = dynamic_cast<platform::Frame*>(w)) return f->mousedown || f->mouseup || f->mousemove;
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
           qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w);
}

// Shown, enabled and taking the mouse, itself and every widget up to its window.
bool touchable(QWidget* w, QWidget* window) {
    if (!w->isVisibleTo(window) || !w->isEnabled() || w->width() <= 0 || w->height() <= 0) return false;
    for (QWidget* p = w; p && p != window; p = p->parentWidget())
        if (p->testAttribute(Qt::WA_TransparentForMouseEvents)) return false;
    if (auto* l = qobject_cast<QLabel*>(w);
        l && l->text().isEmpty() && l->pixmap().isNull() && !l->autoFillBackground())
        return false;
    return true;
}

// The part of a control (in its own pixels) that a frame scrolling a strip around it lets show.
QRect shownpart(QWidget* w, QWidget* window) {
    QRect shown = w->rect();
    for (QWidget *strip = w->parentWidget(), *frame = strip ? strip->parentWidget() : nullptr; frame && strip != window;
         strip = frame, frame = frame->parentWidget())
        if (!answersmouse(strip) && (strip->width() > frame->width() || strip->height() > frame->height()))
            shown &= QRect(w->mapFrom(frame, QPoint(0, 0)), frame->size());
    return shown;
}

std::string describe(const QWidget* w) {
    if (!w) return "nothing";
    std::ostringstream s;
    s << w->metaObject()->className();
    if (auto* c = dynamic_cast<const platform::controlstate*>(w); c && !c->name.empty()) {
        s << " " << c->name;
        if (c->index >= 0) s << "(" << c->index << ")";
    }
    if (auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty())
        s << " \"" << l->text().toStdString() << "\"";
    if (!w->objectName().isEmpty()) s << " [" << w->objectName().toStdString() << "]";
    const QRect g = w->geometry();
    s << " at " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
    return s.str();
}

// The part of a control that shows, which is what a finger touches: the whole control (or its
// shape), less what the window lays over it or around it by design.
// - The resize frame and its grip lie over the edges and the lower right corner of a window
//   that can be resized; the grip is painted over the lower end of the text window's right
//   stamp bar, and a touch on it resizes the window, as the grip shows.
// - The colour cube's slices lie stacked like cards, each element of the control array `cp` in
//   front of the next: a slice shows only what the slices in front of it leave free, and a
//   touch on a covered part picks the cell of the slice in front, the one the finger sees.
// - A picture larger than the box it is seen through, which the finger drags inside that box
//   (the font chooser's sample, a long line of characters pulled sideways), shows the part
//   inside the box.
// - A text box or list is touched over its viewport, where its text shows.
QRegion faceof(QWidget* w, QWidget* window) {
    QRegion face = w->mask().isEmpty() ? QRegion(w->rect()) : w->mask();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) face &= area->viewport()->geometry();
    const QPoint origin = w->mapTo(window, QPoint());
    if (auto* tool = dynamic_cast<controls::toolwindow*>(window);
        tool && tool->siz && w != tool->siz && !tool->siz->isAncestorOf(w) && tool->siz->isVisibleTo(window)) {
        const QRegion frame = tool->siz->mask().isEmpty() ? QRegion(tool->siz->rect()) : tool->siz->mask();
        face -= frame.translated(tool->siz->mapTo(window, QPoint()) - origin);
    }
    QWidget* parent = w->parentWidget();
    const auto* card = dynamic_cast<const platform::controlstate*>(w);
    if (card && card->index >= 0 && !card->name.empty() && parent) {
        const QObjectList& stack = parent->children(); // from back to front
        for (qsizetype i = stack.indexOf(w) + 1; i < stack.size(); ++i) {
            auto* above = qobject_cast<QWidget*>(stack[i]);
            const auto* other = dynamic_cast<const platform::controlstate*>(above);
            if (other && other->name == card->name && other->index >= 0 && above->isVisibleTo(window))
                face -= above->geometry().translated(-w->pos());
        }
    }
    auto* picture = dynamic_cast<platform::PictureBox*>(w);
    if (picture && picture->mousemove && parent && parent != window && !parent->rect().contains(w->geometry()))
        face &= parent->rect().translated(-w->pos());
    return face;
}

// The points a finger tries on a face: the middle of its largest rectangle, and 3 pixels inside
// each corner of its bounding rectangle, moved along the diagonal until it lies on the face.
std::vector<QPoint> pointson(const QRegion& face) {
    QRect largest;
    for (const QRect& r : face)
        if (qint64(r.width()) * r.height() > qint64(largest.width()) * largest.height()) largest = r;
    std::vector<QPoint> points{largest.center()};
    const QRect b = face.boundingRect();
    const int l = b.left() + std::min(3, (b.width() - 1) / 2), t = b.top() + std::min(3, (b.height() - 1) / 2);
    const int r = std::max(b.right() - 3, b.left() + (b.width() - 1) / 2),
              d = std::max(b.bottom() - 3, b.top() + (b.height() - 1) / 2);
    for (QPoint corner : {QPoint(l, t), QPoint(r, t), QPoint(l, d), QPoint(r, d)}) {
        const QPoint step(corner.x() == l ? 1 : -1, corner.y() == t ? 1 : -1);
        QPoint p = corner;
        while (!face.contains(p) && b.contains(p + step)) p += step;
        points.push_back(p);
    }
    return points;
}

// Every control of the window that a touch at one of its points does not reach.
std::vector<std::string> missedcontrols(QWidget* window) {
    std::vector<std::string> missed;
    int controls = 0;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->isWindow() || !answersmouse(w) || !touchable(w, window)) continue;
        const QRect shown = shownpart(w, window);
        if (shown.isEmpty()) continue;
        ++controls;
        const QRegion face = faceof(w, window) & shown;
        if (face.isEmpty()) {
            missed.push_back(describe(w) + ": nothing of it shows");
            continue;
        }
        for (QPoint p : face == QRegion(w->rect()) ? touchpoints(w) : pointson(face)) {
            const QPoint at = w->mapTo(window, p);
            QWidget* under = window->rect().contains(at) ? window->childAt(at) : nullptr;
            if (under == w || (under && w->isAncestorOf(under))) continue;
            std::ostringstream s;
            s << describe(w) << ": at (" << p.x() << "," << p.y() << ") the touch reaches " << describe(under);
            missed.push_back(s.str());
        }
    }
    if (controls == 0) missed.push_back("no control found at all");
    return missed;
}

// A window of the program once it shows: its kind and how the program opens it (modal, the
// call returns when the window hides).
struct toolcase {
    const char* window;
    std::function<QWidget*()> shown;
    std::function<void()> open;
};

template <class W> std::function<QWidget*()> findshown() {
    return [] { return static_cast<QWidget*>(showntoplevel<W>()); };
}

std::function<void()> fromtoolbutton(const char* name) {
    return [name] {
        auto it = mainwindow::toolwindows.find(name);
        ASSERT_NE(it, mainwindow::toolwindows.end()) << name;
        it->second();
    };
}

// Runs `open` with the screen measures of the screen the program runs on (the fixture gives
// the board a larger screen than the test's own), and gives the fixture's measures back after.
void onscreenmeasures(const std::function<void()>& open) {
    const auto kept = services::measures;
    const QSize screen = QGuiApplication::primaryScreen()->size();
    services::measures.screenpixelsx = screen.width();
    services::measures.screenpixelsy = screen.height();
    open();
    services::measures = kept;
}

struct hitareas : fixture {
    tempfolder data;
    void SetUp() override {
        build(1920, 1080);
        services::config.langindex = 1;
        services::resetlangtext();
        services::folders.datafolder = data.str();
        services::folders.boardsfolder = data.str() + "/boards/";
        fs::create_directories(data.path / "boards");
        services::folders.ebookfolder = (data.path / "ebook").string();
        // One book of two pages, so that the viewer opens.
        for (const char* page : {"page0001.jpg", "page0002.jpg"}) {
            fs::create_directories(data.path / "ebook" / "book");
            QImage image(400, 600, QImage::Format_RGB32);
            image.fill(QColor(40, 160, 90));
            image.save(QString::fromStdString((data.path / "ebook" / "book" / page).string()), "JPG");
        }
        ebookclock::ebookrun = {};
        services::messages.showmessagehook = [](int, const std::string&, const std::string&) { return false; };
    }
    void TearDown() override {
        services::messages.showmessagehook = nullptr;
        fixture::TearDown();
        services::folders = {};
    }

    // Opens the window, sweeps it once it shows (polled, so that the window is laid out and
    // activated first) and closes it again; a window that never shows fails.
    std::vector<std::string> sweep(const toolcase& c) {
        std::vector<std::string> missed;
        bool seen = false;
        int tries = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* w = c.shown();
            if (!w && ++tries < 1500) return;
            poll.stop();
            if (!w) {
                // Some other window showed: it is closed, so that the test goes on.
                if (QWidget* other = QApplication::activeModalWidget()) other->hide();
                return;
            }
            seen = true;
            // Events the showing posted (layout, dressing, fade) are handled first.
            QCoreApplication::processEvents();
            missed = missedcontrols(w);
            ::boardwindow::screenshot(w, std::string("hitarea-") + c.window + ".png");
            w->hide();
        });
        poll.start(10);
        c.open();
        // A window shown without a modal loop is swept by the event loop here.
        QElapsedTimer bound;
        bound.start();
        while (poll.isActive() && bound.elapsed() < 30000) QTest::qWait(10);
        poll.stop();
        if (!seen) missed.push_back("the window did not show");
        return missed;
    }
};

} // namespace

namespace {

// Sweeps each window of the table; a window shown by the test itself goes after its sweep.
void sweepall(hitareas& t, const std::vector<toolcase>& cases, std::unique_ptr<QWidget>& direct) {
    for (const toolcase& c : cases) {
        SCOPED_TRACE(c.window);
        for (const std::string& m : t.sweep(c)) ADD_FAILURE() << c.window << ": " << m;
        direct.reset();
    }
}

} // namespace

TEST_F(hitareas, everycontrolofeverytoolwindowanswersatouchoverallitsface) {
    std::unique_ptr<QWidget> direct;
    const std::vector<toolcase> cases = {
        {"formuleform", findshown<graphers::formuleform>(), fromtoolbutton("formuleform")},
        {"paramform", findshown<graphers::paramform>(), fromtoolbutton("paramform")},
        {"richtform", findshown<graphers::richtform>(), fromtoolbutton("richtform")},
        {"rekform", findshown<calculators::calcwindow>(), fromtoolbutton("rekform")},
        {"complex", findshown<calculators::complexwindow>(), fromtoolbutton("complex")},
        {"mandelform", findshown<calculators::mandelform>(),
         [&] {
             direct.reset(new calculators::mandelform(1));
             direct->show();
         }},
        {"saveload", findshown<boardfiles::saveloadform>(), fromtoolbutton("saveload")},
        {"fileselect", findshown<controls::fileselectform>(), [] { controls::choosefile(0, "png", "hitareas"); }},
        // The viewer shows while it reads its books on a worker: it is swept once its page is in.
        {"ebook",
         [] {
             ebookclock::ebook* v = showntoplevel<ebookclock::ebook>();
             return static_cast<QWidget*>(v && v->pageloaded ? v : nullptr);
         },
         fromtoolbutton("ebook")},
        {"textform", findshown<board::textform>(), fromtoolbutton("textform")},
        // The clock fills the screen it is shown on, sized by the screen measures the start-up
        // reads from that screen.
        {"clock", findshown<ebookclock::analogclock>(), [] { onscreenmeasures(mainwindow::clocklabelclickhook); }},
        {"colorpicker", findshown<controls::colorpicker>(), fromtoolbutton("colorpicker")},
        {"fontsform", findshown<controls::fontchooser>(), fromtoolbutton("fontsform")},
        {"figuur3Dform", findshown<figures3d::figuur3Dform>(), fromtoolbutton("figuur3Dform")},
        {"statform", findshown<statwindow::statform>(), fromtoolbutton("statform")},
        {"linkform", findshown<mainwindow::linkform>(), fromtoolbutton("linkform")},
    };
    sweepall(*this, cases, direct);
}
