#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "controls/popuplists.h"
#include "controls/popupwindow.h"
#include "platform/form.h"
#include "services/globals.h"
#include "services/hooks.h"
#include "support/freshstate.h"

using namespace controls;

namespace {

struct popupfixture : ::testing::Test {
    void SetUp() override {
        freshstate();
        // The measures the start-up takes from the screen.
        const QSize screen = QApplication::primaryScreen()->size();
        services::measures.screenpixelsx = screen.width();
        services::measures.screenpixelsy = screen.height();
        popupadd("", "");
    }
    void TearDown() override { popupadd("", ""); }
};

fatpopupform& form() { return fatpopup(); }

// Runs showpopup with the pointer at (x, y); `act` runs once the list is on the screen.
// A list that is still open two minutes after the call, or thirty seconds after the act, is
// closed and the test fails. The guard rests while the act runs: the act takes the events in
// between, and a busy machine may take any time to work through it, so the guard never closes
// the list in the middle of it. It ends with the call: left running, it would close a list that
// a later call opens.
std::string runpopup(const std::string& id, int x, int y, const std::function<void()>& act) {
    QCursor::setPos(x, y);
    bool acted = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (!form().isVisible()) return;
        ADD_FAILURE() << "list still open";
        form().quit("-1");
    });
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (acted || !form().isVisible()) return;
        acted = true;
        guard.stop();
        act();
        guard.start(30000);
    });
    poll.start();
    guard.start(120000);
    return showpopup(id);
}

// The middle of row i in pixels of the list picture.
QPoint rowpoint(int i, int x = 20) {
    const auto& tops = form().rowtops;
    return {x, (tops[std::size_t(i)] + tops[std::size_t(i) + 1]) / 2};
}

void pointat(const QPoint& inpic) { QCursor::setPos(form().Pic->mapToGlobal(inpic)); }

void send(QWidget* w, QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Points at row i and taps it.
void taprow(int i) {
    const QPoint p = rowpoint(i);
    pointat(p);
    send(form().Pic, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    send(form().Pic, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    send(form().Pic, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

void escape() {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    QCoreApplication::sendEvent(&form(), &e);
}

void screenshot(const std::string& name) {
    const char* dir = std::getenv("VIMRANO_SCREENS");
    if (!dir) return;
    QDir().mkpath(dir);
    form().grab().save(QString::fromStdString(std::string(dir) + "/" + name));
}

// Pixels of a colour in a band of rows of the list picture.
int countcolour(int colour, int y0, int y1) {
    const auto& s = form().Pic->surface;
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(s.height(), y1); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (s.point(x, y) == colour) ++n;
    return n;
}

} // namespace

TEST_F(popupfixture, opensatthepointerinlargeprintandreturnsthechosenentry) {
    popupadd("pap", "Alpha");
    popupadd("pap", "-");
    popupadd("pap", "Beta");
    int tapsonseparator = 0;
    const std::string first = runpopup("pap", 300, 200, [&] {
        EXPECT_EQ(form().pos(), QPoint(300, 200));
        EXPECT_GE(form().lineheight, 21); // 16-point print: 21-pixel letters
        EXPECT_EQ(form().lastindex, 2);
        // The separator cannot be chosen: the list stays open.
        taprow(1);
        tapsonseparator = form().isVisible() ? 1 : 0;
        taprow(2);
    });
    EXPECT_EQ(tapsonseparator, 1);
    EXPECT_EQ(first, "1");
    EXPECT_EQ(popupindex("pap"), "1");

    // Reopened, the remembered row is painted in black and the others are not; Esc keeps the
    // remembered choice.
    const std::string second = runpopup("pap", 300, 200, [&] {
        form().hovered = -1;
        form().paintlist();
        const auto& tops = form().rowtops;
        EXPECT_GT(countcolour(0, tops[2], tops[3]), 0);
        EXPECT_EQ(countcolour(0, tops[0], tops[1]), 0);
        EXPECT_GT(countcolour(popupdimcolour, tops[0], tops[1]), 0);
        EXPECT_GT(countcolour(popuprulecolour, tops[1], tops[2]), 0);
        pointat(rowpoint(0));
        form().showhover();
        EXPECT_GT(countcolour(popuphovercolour, tops[0], tops[1]), 0);
        screenshot("popup-list.png");
        escape();
    });
    EXPECT_EQ(second, "-1");
    EXPECT_EQ(popupindex("pap"), "1");
    EXPECT_LT(form().x(), -1000); // parked off the screen
}

TEST_F(popupfixture, kindsoflistsandwhattheirchoicesreturn) {
    popupadd("lnk", "Setup", "@");
    popupadd("lnk", "-Links");
    popupadd("lnk", "Home page", "https://example.org");
    popupaddname("filesel", "-draft.png", "/data/-draft.png");
    popupaddname("filesel", "notes.txt");
    popupadd("@cl", "new color", "@");
    popupadd("@cl", "255", 255);
    popupadd("@cl", "65280", 65280);
    popupadd("*1", "whatever");
    struct {
        std::string id;
        int row;
        std::string expected;
        int rows;
    } cases[] = {
        {"lnk", 2, "https://example.org", 3},
        {"lnk", 0, "@", 3},
        {"filesel", 0, "/data/-draft.png", 2}, // a name beginning with "-" is an entry
        {"filesel", 1, "1", 2},
        {"@cl", 2, "65280", 3},
        {"@cl", 0, "@", 3},
        {"*1", 7, "7", 8}, // always the eight pen widths
        {"*1", 0, "0", 8},
    };
    for (const auto& c : cases) {
        int rows = 0;
        const std::string got = runpopup(c.id, 400, 300, [&] {
            rows = form().lastindex + 1;
            if (c.id == "@cl" && c.row == 2) screenshot("popup-colours.png");
            if (c.id == "*1" && c.row == 7) screenshot("popup-penwidths.png");
            taprow(c.row);
        });
        EXPECT_EQ(got, c.expected) << c.id << " row " << c.row;
        EXPECT_EQ(rows, c.rows) << c.id;
        EXPECT_EQ(popupindex(c.id), c.expected);
    }
    // The colour rows are bars of their colour, the chosen one on its own bar.
    popupsetindex("@cl", 65280);
    runpopup("@cl", 400, 300, [&] {
        const auto& tops = form().rowtops;
        form().hovered = -1;
        form().paintlist();
        EXPECT_GT(countcolour(65280, tops[2], tops[3]), 100);
        EXPECT_GT(countcolour(popupchosenbar, tops[2], tops[3]), 100);
        EXPECT_GT(countcolour(255, tops[1], tops[2]), 100);
        escape();
    });
}

namespace {

// Calls `seen` as the window it watches hides.
struct onhidewatch : QObject {
    std::function<void()> seen;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && seen) seen();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The row tapped stays highlighted a moment before the list closes; meanwhile the window's
// thread goes on with its loop (a timer of the program runs), and a pointer that moves on during
// that moment changes neither the highlight nor the choice. The highlight is looked at a while
// after the move, or as the list hides when that comes first (a busy machine may hold the test's
// own timers until the moment is nearly over).
TEST_F(popupfixture, thetappedrowstayshighlightedwhilethewindowgoesonanditstaysthechoice) {
    popupadd("pap", "Alpha");
    popupadd("pap", "Beta");
    popupadd("pap", "Gamma");
    int randuring = 0, highlighted = -2, highlightedlater = -2;
    bool lookedlater = false;
    const auto looklater = [&] {
        if (randuring != 1 || lookedlater) return;
        lookedlater = true;
        highlightedlater = form().hovered;
    };
    onhidewatch atend;
    atend.seen = looklater;
    form().installEventFilter(&atend);
    // Owns the test's timers: none of them runs after the test.
    QObject timers;
    const std::string got = runpopup("pap", 300, 200, [&] {
        QTimer::singleShot(60, &timers, [&] {
            if (!form().isVisible()) return;
            ++randuring;
            highlighted = form().hovered;
            pointat(rowpoint(0));
            // The list's own hover follower would have moved the highlight by now.
            QTimer::singleShot(150, &timers, [&] {
                if (form().isVisible()) looklater();
            });
        });
        taprow(2);
    });
    form().removeEventFilter(&atend);
    EXPECT_EQ(randuring, 1) << "the window's loop stood still while the chosen row was shown";
    EXPECT_EQ(highlighted, 2);
    EXPECT_TRUE(lookedlater);
    EXPECT_EQ(highlightedlater, 2);
    EXPECT_EQ(got, "2");
    EXPECT_EQ(popupindex("pap"), "2");
}

TEST_F(popupfixture, amissinglistnevercomesontothescreen) {
    bool shown = false;
    const std::string got = runpopup("nothing", 100, 100, [&] { shown = true; });
    EXPECT_EQ(got, "-1");
    EXPECT_FALSE(shown);
    EXPECT_FALSE(form().isVisible());
}

TEST_F(popupfixture, placementnearthescreenedges) {
    for (int i = 0; i < 3; ++i) popupadd("tmp", "an entry of some width " + std::to_string(i));
    const int sx = services::measures.screenpixelsx, sy = services::measures.screenpixelsy;
    struct {
        int x, y;
    } points[] = {{sx - 20, sy - 10}, {10, sy - 5}, {sx - 5, 5}, {sx / 2, sy / 2}};
    for (const auto& p : points) {
        QRect g;
        runpopup("tmp", p.x, p.y, [&] {
            g = form().geometry();
            escape();
        });
        const int w = g.width() - 1, h = g.height() - 1;
        EXPECT_EQ(g.x(), p.x + w > 0.95 * sx ? int(0.95 * sx - w) : p.x);
        EXPECT_EQ(g.y(), p.y + h > 0.95 * sy ? int(0.95 * sy - h) : p.y);
        EXPECT_LE(g.right(), int(0.95 * sx));
    }
}

TEST_F(popupfixture, alonglistscrollsbydragandwheelandpicksrowsbeyond9999pixels) {
    const int count = 600;
    for (int i = 0; i < count; ++i) popupadd("fnt", "Font number " + std::to_string(i));
    popupsetindex("fnt", "550");
    std::string got = runpopup("fnt", 100, 50, [&] {
        fatpopupform& f = form();
        EXPECT_EQ(f.height(), int(0.9 * services::measures.screenpixelsy) + 1);
        EXPECT_GT(f.rowtops.back(), 9999);
        const int ih = f.insideheight();
        // The remembered row opens in the middle of the window.
        const int bottom550 = f.rowtops[551];
        EXPECT_EQ(f.Pic->y(), ih / 2 - bottom550);
        EXPECT_GT(countcolour(popuparrowcolour, 0, f.Pic->height()), 0);
        screenshot("popup-long.png");

        // Wheel: a turn away from the user moves the list down by 25 pixels.
        const int top = f.Pic->y();
        send(f.Pic, QEvent::MouseMove, QPoint(services::markermove, 1), Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(f.Pic->y(), top + 25);
        send(f.Pic, QEvent::MouseMove, QPoint(services::markermove, -1), Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(f.Pic->y(), top);

        // Dragging by 60 pixels scrolls 1:1 and the release chooses nothing.
        QPoint p = rowpoint(550);
        pointat(p);
        send(f.Pic, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        send(f.Pic, QEvent::MouseMove, p + QPoint(0, 60), Qt::NoButton, Qt::LeftButton);
        EXPECT_TRUE(f.dragging);
        EXPECT_EQ(f.Pic->y(), top + 60);
        send(f.Pic, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
        EXPECT_TRUE(f.isVisible());

        // Dragged far down, the top stops at 0; far up, the bottom stops at the window's bottom.
        for (int d : {100000, -100000}) {
            p = QPoint(20, f.Pic->height() / 2);
            send(f.Pic, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
            send(f.Pic, QEvent::MouseMove, p + QPoint(0, d > 0 ? 30 : -30), Qt::NoButton, Qt::LeftButton);
            f.Pic->move(0, f.Pic->y() + d);
            send(f.Pic, QEvent::MouseMove, p + QPoint(0, d > 0 ? 40 : -40), Qt::NoButton, Qt::LeftButton);
            if (d > 0)
                EXPECT_EQ(f.Pic->y(), 0);
            else
                EXPECT_EQ(f.Pic->y() + f.Pic->height(), ih);
            send(f.Pic, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
        }
        // At the bottom of the list: a tap on the last row takes it.
        taprow(count - 1);
    });
    EXPECT_EQ(got, std::to_string(count - 1));
}

TEST_F(popupfixture, clickoutsideandownermovescloseit) {
    popupadd("tmp", "one");
    popupadd("tmp", "two");
    platform::Form other;
    other.setGeometry(1000, 600, 200, 100);
    other.show();
    // While the list is open it takes every click; one outside it closes it.
    std::string got = runpopup("tmp", 200, 200, [&] {
        send(&form(), QEvent::MouseButtonPress, QPoint(-40, 300), Qt::LeftButton, Qt::LeftButton);
    });
    EXPECT_EQ(got, "-1");
    EXPECT_EQ(popupindex("tmp"), "-1");

    // Alt+F4 closes it as Esc does.
    got = runpopup("tmp", 200, 200, [&] {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier);
        QCoreApplication::sendEvent(&form(), &e);
    });
    EXPECT_EQ(got, "-1");

    // The window that was active when the list opened moves: the list closes.
    other.activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &other);
    got = runpopup("tmp", 200, 200, [&] { other.move(900, 500); });
    EXPECT_EQ(got, "-1");
    other.hide();
}

// A list shorter than the window: it starts at the top, shows no scroll hint, and neither the
// wheel (a real wheel turn, through the list picture's input filter) nor a drag moves it; the
// release after a drag chooses nothing. A tall list follows the wheel 25 pixels a step. A tap
// on the edge pixels of the picture takes the row under the pointer.
TEST_F(popupfixture, wheelanddragonshortandtalllistsandtapsontheedgepixels) {
    for (const char* text : {"one", "two", "three"}) popupadd("tmp", text);
    for (int i = 0; i < 200; ++i) popupadd("bok", "Book " + std::to_string(i));
    auto wheel = [](int delta) {
        fatpopupform& f = form();
        const QPointF at(20, 20);
        QWheelEvent e(at, f.Pic->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(f.Pic, &e);
        QCoreApplication::processEvents();
    };
    struct {
        std::string id;
        int delta;
        int moved; // change of the list's top after one wheel step
    } cases[] = {
        {"tmp", 120, 0},
        {"tmp", -120, 0},
        {"bok", -120, -25},
        {"bok", 120, 25},
    };
    for (const auto& c : cases) {
        const std::string got = runpopup(c.id, 100, 50, [&] {
            fatpopupform& f = form();
            const bool tall = f.Pic->height() > f.insideheight();
            EXPECT_EQ(tall, c.id == "bok");
            EXPECT_EQ(countcolour(popuparrowcolour, 0, f.Pic->height()) > 0, tall);
            if (c.delta > 0 && tall) f.Pic->move(0, -100); // room to move down
            const int top = f.Pic->y();
            EXPECT_TRUE(tall || top == 0);
            wheel(c.delta);
            EXPECT_EQ(f.Pic->y(), top + c.moved) << c.id << " " << c.delta;
            if (!tall) {
                const QPoint p = rowpoint(1);
                send(f.Pic, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
                send(f.Pic, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
                send(f.Pic, QEvent::MouseMove, p + QPoint(0, 40), Qt::NoButton, Qt::LeftButton);
                EXPECT_TRUE(f.dragging);
                EXPECT_EQ(f.Pic->y(), 0);
                send(f.Pic, QEvent::MouseButtonRelease, p + QPoint(0, 40), Qt::LeftButton, Qt::NoButton);
                EXPECT_TRUE(f.isVisible()); // the end of a drag chooses nothing
            }
            escape();
        });
        EXPECT_EQ(got, "-1");
    }

    struct {
        bool leftcolumn; // else the top pixel row
        int row;
        std::string expected;
    } edges[] = {{false, 0, "0"}, {true, 2, "2"}, {true, 0, "0"}};
    for (const auto& e : edges) {
        const std::string got = runpopup("tmp", 100, 50, [&] {
            fatpopupform& f = form();
            const QPoint p = e.leftcolumn ? QPoint(0, rowpoint(e.row).y()) : QPoint(20, 0);
            pointat(p);
            send(f.Pic, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
            send(f.Pic, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
            send(f.Pic, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
        });
        EXPECT_EQ(got, e.expected) << (e.leftcolumn ? "left column, row " : "top row, row ") << e.row;
    }
}

// Moving the highlight from row to row redraws only the rows it leaves and enters; whatever
// way it took, the list shows exactly what a fresh painting with the last row highlighted shows.
TEST_F(popupfixture, amovedhighlightleavesthelistasafreshpaintingshowsit) {
    popupadd("pap", "Alpha gjpqy");
    popupadd("pap", "-Heading");
    popupadd("pap", "Beta");
    popupadd("pap", "Gamma WWWWWWWWWWWW");
    popupadd("pap", "Delta");
    popupsetindex("pap", 2);
    popupadd("@cl", "new color", "@");
    popupadd("@cl", "255", 255);
    popupadd("@cl", "65280", 65280);
    popupsetindex("@cl", 255);
    popupadd("*1", "whatever");
    constexpr int outside = -1;
    struct {
        std::string id;
        std::vector<int> path; // rows pointed at in turn; the last is the one compared
    } cases[] = {
        {"pap", {0, 2}},
        {"pap", {2, 3, 4, 3}},      // neighbours both ways
        {"pap", {4, 1}},            // onto the heading: nothing highlighted
        {"pap", {3, outside}},      // off the list: nothing highlighted
        {"pap", {1, 0, outside, 4}},
        {"@cl", {0, 1, 2, 1}},
        {"*1", {7, 6, 0, 1, 5}},    // the widest pen next to narrower ones
    };
    auto pointrow = [](int row) {
        pointat(row == outside ? QPoint(form().Pic->width() + 30, 5) : rowpoint(row));
        form().showhover();
    };
    for (const auto& c : cases) {
        runpopup(c.id, 400, 300, [&] {
            form().hovered = -1;
            form().paintlist();
            pointrow(c.path.back());
            const QImage fresh = form().Pic->surface.image().copy();
            form().hovered = -1;
            form().paintlist();
            for (int row : c.path) pointrow(row);
            EXPECT_TRUE(form().Pic->surface.image() == fresh) << c.id << " ending at row " << c.path.back();
            escape();
        });
    }
}

// A long list paints only a band of rows about the view; what shows is, pixel for pixel, what
// the whole list painted as one picture shows, at the top, in the middle, at the bottom, after a
// wheel step and a drag, with the row under the pointer highlighted.
TEST_F(popupfixture, alonglistpaintedinbandsshowswhatonewholepictureshows) {
    for (int i = 0; i < 700; ++i)
        popupadd("big", i % 97 == 5 ? "-Heading " + std::to_string(i) : "Row " + std::to_string(i) + " gjpqy|");
    popupsetindex("big", 333);
    auto shots = [](int most) {
        std::vector<QImage> out;
        form().bandmost = most;
        runpopup("big", 300, 100, [&] {
            fatpopupform& f = form();
            const int ih = f.insideheight(), ph = f.Pic->height();
            if (most == 0) {
                EXPECT_LT(f.Pic->surface.height(), ph / 4);
            }
            const int tops[] = {0, -(ph - ih) / 2, -(ph - ih), -(ph - ih) / 3};
            for (int t : tops) {
                f.Pic->move(0, t);
                // A wheel step and a drag onward from there.
                send(f.Pic, QEvent::MouseMove, QPoint(services::markermove, -1), Qt::NoButton, Qt::NoButton);
                for (int step = 0; step < 2; ++step) {
                    const int middle = -f.Pic->y() + ih / 2;
                    int row = 0;
                    while (row + 1 < int(f.rowtops.size()) - 1 && f.rowtops[std::size_t(row) + 1] < middle) ++row;
                    pointat(rowpoint(row));
                    f.showhover();
                    out.push_back(f.inside->grab().toImage());
                    const QPoint p = rowpoint(row);
                    send(f.Pic, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
                    send(f.Pic, QEvent::MouseMove, p + QPoint(0, 150), Qt::NoButton, Qt::LeftButton);
                    send(f.Pic, QEvent::MouseMove, p + QPoint(0, 30), Qt::NoButton, Qt::LeftButton);
                    f.dragging = false;
                    f.hovered = -1;
                }
            }
            escape();
        });
        return out;
    };
    const std::vector<QImage> banded = shots(0), whole = shots(1 << 24);
    form().bandmost = 0;
    ASSERT_EQ(banded.size(), 8u);
    ASSERT_EQ(whole.size(), banded.size());
    for (std::size_t i = 0; i < banded.size(); ++i)
        EXPECT_TRUE(banded[i] == whole[i]) << "view " << i;
    const char* dir = std::getenv("VIMRANO_SCREENS");
    if (dir) banded[3].save(QString::fromStdString(std::string(dir) + "/popup-band.png"));
}

// A list long enough to be read and measured away from the window's thread is as wide as its
// widest row, as a short list holding that row is, and holds every row.
TEST_F(popupfixture, alonglistmeasuredasideisaswideasitswidestrow) {
    const std::string widest = "WWW Grundschule am M\xc3\xbchlenweg \xe2\x80\x94 Klasse 4b.png";
    std::vector<std::pair<std::string, services::value>> names;
    for (int i = 0; i < 3000; ++i) names.emplace_back(i == 1777 ? widest : "row " + std::to_string(i), services::value(""));
    ASSERT_EQ(popupaddnames("long", names), 3000);
    popupadd("short", "row 1");
    popupadd("short", widest);
    int longwidth = 0, shortwidth = 0, longrows = 0;
    runpopup("long", 100, 100, [&] {
        longwidth = form().width();
        longrows = form().lastindex + 1;
        escape();
    });
    runpopup("short", 100, 100, [&] {
        shortwidth = form().width();
        escape();
    });
    EXPECT_EQ(longrows, 3000);
    // The list's print as its picture measures it, with the margins and the border.
    EXPECT_EQ(shortwidth, form().Pic->surface.textwidth(widest) + 9);
    EXPECT_EQ(longwidth, shortwidth);
}
