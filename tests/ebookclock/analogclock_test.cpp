#include <climits>
#include <memory>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <gtest/gtest.h>

#include "ebookclock/analogclock.h"
#include "ebookclock/midimodule.h"
#include "recordingmidi.h"
#include "services/globals.h"
#include "services/settings.h"
#include "services/timesource.h"
#include "support/screens.h"
#include "support/tempfolder.h"

using namespace ebookclock;

namespace {

QDateTime at(int hour, int minute, int second, int ms = 0, QDate day = QDate(2024, 3, 5)) {
    return QDateTime(day, QTime(hour, minute, second, ms));
}

void mouseup(QWidget* w, QPointF p, Qt::MouseButton button) {
    QMouseEvent down(QEvent::MouseButtonPress, p, w->mapToGlobal(p), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &up);
}

void key(QWidget* w, int qtkey, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, qtkey, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, qtkey, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &up);
}

QPointF middle(const clockzone& z) { return {(z.left + z.right) / 2, (z.top + z.bottom) / 2}; }

long long area(const QRegion& r) {
    long long a = 0;
    for (const QRect& rect : r) a += (long long)rect.width() * rect.height();
    return a;
}

// Collects the regions a widget is painted in.
struct paintwatch : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

} // namespace

// The clock on a 1920 x 1080 screen, with a clock of the test's own that the timers are
// stepped by: each timer fires when its interval has passed since it was (re)started.
struct clockfixture : ::testing::Test {
    tempfolder folder;
    QDateTime now;
    std::unique_ptr<recordingmidi> device;
    std::unique_ptr<analogclock> clock;
    struct stepper {
        platform::Timer* timer;
        qint64 due = 0;
        bool on = false;
        int interval = -1;
    };
    std::vector<stepper> timers;
    qint64 opentime = 0;

    void SetUp() override {
        services::folders.datafolder = folder.str();
        services::resetsettings();
        services::measures.screenpixelsx = 1920;
        services::measures.screenpixelsy = 1080;
        services::filltrigtables();
        services::config.schoolname.clear();
        services::config.bellplan.clear();
        services::timesource = [this] { return now; };
        device = std::make_unique<recordingmidi>();
    }
    void TearDown() override {
        clock.reset();
        device.reset();
        services::timesource = nullptr;
        services::resetsettings();
        services::pen.fadealpha = 255;
    }
    qint64 ms() const { return now.toMSecsSinceEpoch(); }
    void open(const QDateTime& t) {
        now = t;
        opentime = ms();
        clock = std::make_unique<analogclock>();
        clock->ensureloaded();
        timers = {{clock->KlokTimer}, {clock->transtimer}, {clock->bangtimer}};
        // Only the test's clock steps the timers: a real timeout delivered while the test lets
        // events through would tick at a moment the test did not choose.
        for (stepper& s : timers) s.timer->blockSignals(true);
        sync();
    }
    void sync() {
        for (stepper& s : timers) {
            const bool on = s.timer->enabled();
            const int interval = s.timer->interval();
            if (on != s.on || interval != s.interval) {
                s.on = on;
                s.interval = interval;
                s.due = ms() + std::max(interval, 1);
            }
        }
    }
    // Lets the timers run until the clock reads `until`.
    void runto(const QDateTime& until) {
        const qint64 end = until.toMSecsSinceEpoch();
        ASSERT_GE(end, ms()) << "the test's clock does not run backwards";
        for (;;) {
            sync();
            qint64 next = LLONG_MAX;
            for (const stepper& s : timers)
                if (s.on) next = std::min(next, s.due);
            if (next > end) break;
            now = QDateTime::fromMSecsSinceEpoch(next);
            for (stepper& s : timers) {
                if (!s.on || s.due != next) continue;
                s.timer->tick();
                s.on = s.timer->enabled();
                s.interval = s.timer->interval();
                s.due = next + std::max(s.interval, 1);
                sync();
            }
        }
        now = until;
    }
    void runfor(int milliseconds) { runto(now.addMSecs(milliseconds)); }
    std::vector<midievent> notes() const {
        std::vector<midievent> out;
        for (const auto& e : device->events)
            if (e.what == "message" && (e.status & 0xF0) == 0x90) out.push_back(e);
        return out;
    }
    // A whole stroke sequence of n strokes as the device sees it.
    static std::vector<midievent> sequence(int n) {
        std::vector<midievent> s{opened(), message(0xB1, 0, 0), message(0xC1, 14, 0)};
        for (int i = 0; i < n; ++i) s.push_back(message(0x91, 60, 127));
        s.push_back(closed());
        return s;
    }
    platform::Surface shown() const {
        return clock->Klok->composed(QRect(0, 0, clock->Klok->width(), clock->Klok->height()));
    }
};

TEST(analogclockhelpers, dateordersandbelltimeangles) {
    const QDate day(2024, 3, 5);
    EXPECT_EQ(clockdatetext(day, 0), "05-03-2024");
    EXPECT_EQ(clockdatetext(day, 1), "03-05-2024");
    EXPECT_EQ(clockdatetext(day, 2), "2024-03-05");
    EXPECT_EQ(clockdatetext(day, 7), "05-03-2024"); // an unknown order shows day-month-year
    EXPECT_EQ(clockdatetext(QDate(987, 12, 31), 2), "0987-12-31");
    const struct {
        double hour, minute;
        int angle;
    } cases[] = {{8, 45, 173}, {12, 0, 270}, {0, 0, 270}, {24, 0, 270},
                 {3, 0, 0},    {6, 0, 90},   {9, 0, 180}, {8, 30, 165}};
    for (const auto& c : cases) EXPECT_EQ(belltimeangle(c.hour, c.minute), c.angle) << c.hour << ":" << c.minute;
}

TEST_F(clockfixture, facemeasuresona1920by1080screen) {
    services::config.schoolname = "Het Lyceum";
    open(at(10, 8, 30));
    EXPECT_EQ(clock->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(clock->Klok->geometry(), QRect(0, 0, 1919, 1079));
    runfor(100);
    EXPECT_EQ(clock->KlokTimer->tag, "*");
    EXPECT_DOUBLE_EQ(clock->clockcx, 959.5);
    EXPECT_DOUBLE_EQ(clock->clockcy, 539.5);
    EXPECT_DOUBLE_EQ(clock->clockradius, 539.5);
    const int widths[10] = {6, 14, 18, 6, 14, 18, 20, 25, 20, 25};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(clock->Element[i].borderwidth, widths[i]) << i;
        EXPECT_TRUE(clock->Element[i].visible);
    }
    EXPECT_NEAR(clock->datezone.top, 647.4, 1e-9);
    // The date in 30 points.
    platform::Surface probe(10, 10);
    probe.fontname = "Arial";
    probe.fontsize = 30;
    EXPECT_NEAR(clock->datezone.right - clock->datezone.left, probe.textwidth("05-03-2024"), 1e-9);
    EXPECT_NEAR(clock->datezone.bottom - clock->datezone.top, probe.textheight("05-03-2024"), 1e-9);
    // The school name and the bell times in 15 points, the last size the face set.
    EXPECT_EQ(clock->Klok->surface.fontsize, 15);
    // The bell: u = 8.3, the top of its body at 809.25.
    const double u = 539.5 / 65;
    EXPECT_NEAR(u, 8.3, 1e-12);
    EXPECT_NEAR(clock->bellzone.left, 959.5 - 4 * u, 1e-9);
    EXPECT_NEAR(clock->bellzone.right, 959.5 + 4 * u, 1e-9);
    EXPECT_NEAR(clock->bellzone.top, 809.25 - 5 * u, 1e-9);
    EXPECT_NEAR(clock->bellzone.bottom, 809.25 + 5.5 * u, 1e-9);
    EXPECT_EQ(clock->bellpoints[0], QPoint(935, 809)); // 934.6 and 809.25 rounded
    EXPECT_EQ(clock->bellpoints[3], QPoint(993, 842)); // 992.7 and 842.45
    // Line widths as drawn: the hour mark at 12 o'clock 18 pixels across, the minute tick at
    // 6 degrees left of it 4 pixels, the emblem's lower side 11 pixels high.
    const platform::Surface& face = clock->Klok->surface;
    auto run = [&](int x, int y, int dx, int dy, int colour) {
        int n = 0;
        while (face.point(x + n * dx, y + n * dy) == colour) ++n;
        return n;
    };
    auto across = [&](int x, int y, int dx, int dy, int colour) {
        return run(x, y, dx, dy, colour) + run(x - dx, y - dy, -dx, -dy, colour);
    };
    EXPECT_EQ(across(960, 83, 1, 0, clockgrey), 18);
    EXPECT_EQ(face.point(960, int(539.5 - 0.87 * 539.5)), clockgrey);
    const double emblemy = 539.5 + 3 * 539.5 / 32, emblemx = 959.5 + 539.5 / 4 + 3 * 539.5 / 32;
    EXPECT_EQ(across(int(emblemx), int(std::lround(emblemy)), 0, 1, emblemcolour), 11);
    const int tickx = int(std::lround(959.5 + 0.875 * 539.5 * services::trig.costable[264]));
    const int ticky = int(std::lround(539.5 + 0.875 * 539.5 * services::trig.sintable[264]));
    EXPECT_EQ(across(tickx, ticky, 1, 0, clockgrey), 4);
    // The bell is green while the strokes are on.
    EXPECT_EQ(face.point(960, 830), belloncolour);
}

TEST_F(clockfixture, handsstackwithsecondhandinfrontandthediscsontop) {
    open(at(12, 0, 0));
    runfor(100);
    const platform::Surface s = shown();
    const int x = 960, y = int(539.5 - 0.3 * 539.5), y2 = int(539.5 - 0.7 * 539.5);
    EXPECT_EQ(s.point(x, y), secondcolour);       // the second hand over everything
    EXPECT_EQ(s.point(x + 5, y), handcolour);     // the minute hand over the outlines
    EXPECT_EQ(s.point(x + 8, y), outlinecolour);  // the minute hand's outline over the hour hand
    EXPECT_EQ(s.point(x + 11, y), outlinecolour); // the hour hand's outline
    EXPECT_EQ(s.point(x + 5, y2), handcolour);    // beyond the hour hand only the minute hand
    EXPECT_EQ(s.point(x + 12, y2), platform::black);
    EXPECT_EQ(s.point(960, 540), platform::black);   // the black dot
    EXPECT_EQ(s.point(960 + 10, 540), secondcolour); // on the red disc
    EXPECT_EQ(s.point(960 + 20, 540 + 20), platform::black);
    // The hands are drawn over the kept face, never into it.
    EXPECT_EQ(clock->Klok->surface.point(x, y), platform::black);
}

TEST_F(clockfixture, ashownrectangleisthesamepiecewiseasawhole) {
    services::config.bellplan = "08:30 10:15 12:00 13:45";
    // Upright and level hands, and every hand slanted.
    for (const QDateTime& t : {at(10, 8, 30), at(1, 37, 52)}) {
        open(t);
        runfor(100);
        const platform::Surface whole = shown();
        for (int top = 0; top < 1079; top += 61)
            for (int left = 0; left < 1919; left += 97) {
                const QRect r = QRect(left, top, 97, 61).intersected(QRect(0, 0, 1919, 1079));
                const platform::Surface piece = clock->Klok->composed(r);
                for (int y = 0; y < r.height(); ++y)
                    for (int x = 0; x < r.width(); ++x)
                        if (piece.point(x, y) != whole.point(r.left() + x, r.top() + y)) {
                            FAIL() << "pixel " << r.left() + x << "," << r.top() + y << " differs";
                        }
            }
    }
}

TEST_F(clockfixture, atickthatmovesthesecondhandrepaintsasmallpart) {
    open(at(10, 8, 30));
    paintwatch watch;
    clock->Klok->installEventFilter(&watch);
    clock->show();
    runfor(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(clock->lastrepaint, QRegion(0, 0, 1919, 1079)); // the face: everything
    const double screen = 1920.0 * 1080.0;
    runto(at(10, 8, 30, 900));
    QCoreApplication::processEvents();
    watch.painted = QRegion();
    runto(at(10, 8, 31, 0)); // the second hand moves, the minute hand not yet
    const QRegion ticked = clock->lastrepaint;
    QCoreApplication::processEvents();
    EXPECT_FALSE(ticked.isEmpty());
    EXPECT_LT(area(ticked), 0.10 * screen) << area(ticked);
    EXPECT_LT(area(watch.painted), 0.10 * screen) << area(watch.painted);
    // What the tick repaints holds the second hand before and after.
    EXPECT_TRUE(ticked.contains(QPoint(960, 540 + 480))); // 30 s: straight down
    EXPECT_TRUE(ticked.contains(QPoint(int(960 - 0.9 * 539.5 * std::sin(6 * 3.14159265358979 / 180)), 540 + 480)));
    // Every second of a minute, the hands at every slant: a small part each time.
    long long largest = 0;
    for (int second = 1; second <= 60; ++second) {
        runto(at(10, 8, 31).addSecs(second));
        largest = std::max(largest, area(clock->lastrepaint));
    }
    EXPECT_LT(largest, 0.10 * screen) << largest;
    // A tick within the same second moves nothing and repaints nothing.
    runfor(100);
    EXPECT_TRUE(clock->lastrepaint.isEmpty());
    // Late in the second the ticks do nothing at all.
    runto(at(10, 9, 32, 500));
    EXPECT_TRUE(clock->lastrepaint.isEmpty());
    clock->hide();
}

TEST_F(clockfixture, fadesinoveraboutonesecond) {
    open(at(10, 8, 30));
    EXPECT_EQ(services::pen.fadealpha, 0);
    EXPECT_EQ(clock->alpha(), 0);
    std::vector<int> alphas;
    for (int i = 0; i < 60 && clock->transtimer->enabled(); ++i) {
        clock->transtimer->tick();
        alphas.push_back(services::pen.fadealpha);
    }
    ASSERT_GE(alphas.size(), 52u);
    EXPECT_EQ(std::vector<int>(alphas.begin(), alphas.begin() + 5), (std::vector<int>{16, 31, 46, 60, 73}));
    EXPECT_LT(alphas[50], 255);
    EXPECT_EQ(alphas[51], 255);
    EXPECT_EQ(alphas.size(), 52u);
    EXPECT_FALSE(clock->transtimer->enabled());
    EXPECT_EQ(clock->alpha(), 255);
}

TEST_F(clockfixture, openedat100020strikestenatonce) {
    open(at(10, 0, 20));
    runto(at(10, 1, 0));
    EXPECT_EQ(device->events, sequence(10));
    const auto n = notes();
    ASSERT_EQ(n.size(), 10u);
    EXPECT_LE(n[0].at - opentime, 200); // the first tick's strike, at once
    for (int i = 1; i < 10; ++i) EXPECT_EQ(n[i].at - n[i - 1].at, 1500);
    EXPECT_EQ(device->events.back().at - n[9].at, 6000);
    EXPECT_EQ(device->events[0].at, device->events[3].at); // opened as the first stroke sounds
    EXPECT_FALSE(clock->bangtimer->enabled());
    EXPECT_EQ(clock->bangtimer->interval(), 1);
    EXPECT_FALSE(clock->strokesstarted);
    EXPECT_EQ(ebookclock::midistate.midirefcount, 0);
}

TEST_F(clockfixture, openedat100040strikesonceonthehalfhour) {
    open(at(10, 0, 40));
    runto(at(10, 29, 59, 900));
    EXPECT_TRUE(device->events.empty());
    runto(at(10, 31, 0));
    EXPECT_EQ(device->events, sequence(1));
    EXPECT_LE(notes()[0].at - at(10, 30, 0).toMSecsSinceEpoch(), 200);
}

TEST_F(clockfixture, midnightandnoonstriketwelveandnostrikerepeats) {
    for (int hour : {0, 12}) {
        device->events.clear();
        open(at(hour, 0, 0));
        runto(at(hour, 1, 0)); // the whole strike window and beyond
        EXPECT_EQ(device->events, sequence(12)) << hour;
        clock.reset();
    }
}

TEST_F(clockfixture, strokesswitchedoffstopatthefirsttickwithoutasound) {
    services::putsetting("bell", "0");
    ebookclock::midiopen(); // the school bell holds the output meanwhile
    open(at(10, 0, 20));
    runto(at(10, 1, 0));
    EXPECT_EQ(device->events, std::vector<midievent>{opened()});
    EXPECT_FALSE(clock->bangtimer->enabled());
    EXPECT_FALSE(clock->strokesstarted);
    // The bell's reference is untouched, also when the window goes.
    key(clock.get(), Qt::Key_A, "a");
    clock.reset();
    EXPECT_EQ(ebookclock::midistate.midirefcount, 1);
    EXPECT_EQ(device->events, std::vector<midievent>{opened()});
    ebookclock::midiclose();
}

TEST_F(clockfixture, bellsymbolclicksswitchstrokesonandoff) {
    services::putsetting("bell", "0");
    open(at(10, 8, 30));
    runfor(100);
    EXPECT_EQ(clock->Klok->surface.point(960, 830), belltimecolour); // dark red while off
    mouseup(clock->Klok, middle(clock->bellzone), Qt::LeftButton);
    EXPECT_EQ(services::getsetting("bell"), "-1");
    EXPECT_EQ(clock->KlokTimer->tag, "");
    runfor(100);
    EXPECT_EQ(clock->Klok->surface.point(960, 830), belloncolour); // redrawn green
    runfor(10000);
    EXPECT_EQ(device->events, sequence(2)); // two strokes confirm
    const auto n = notes();
    EXPECT_EQ(n[1].at - n[0].at, 1500);
    // On again, and off during the strokes: they stop at once.
    services::putsetting("bell", "0");
    device->events.clear();
    mouseup(clock->Klok, middle(clock->bellzone), Qt::LeftButton);
    runfor(100);
    EXPECT_EQ(notes().size(), 1u);
    const qint64 clicked = ms();
    mouseup(clock->Klok, middle(clock->bellzone), Qt::LeftButton);
    EXPECT_EQ(services::getsetting("bell"), "0");
    EXPECT_EQ(device->events, sequence(1));
    EXPECT_EQ(device->events.back().at, clicked);
    EXPECT_FALSE(clock->bangtimer->enabled());
    runfor(10000);
    EXPECT_EQ(device->events, sequence(1));
    EXPECT_EQ(ebookclock::midistate.midirefcount, 0);
}

TEST_F(clockfixture, closingreleasesonlythereferenceitholds) {
    // Closed during a sequence: its reference goes with it.
    open(at(10, 0, 20));
    runfor(2000);
    EXPECT_EQ(notes().size(), 2u);
    key(clock.get(), Qt::Key_Space, " ");
    EXPECT_EQ(device->events.back(), closed());
    EXPECT_EQ(ebookclock::midistate.midirefcount, 0);
    runfor(20000);
    clock.reset();
    EXPECT_EQ(std::count(device->events.begin(), device->events.end(), closed()), 1);
    // Closed after its sequence ended: nothing more is released.
    device->events.clear();
    open(at(10, 0, 20));
    runto(at(10, 1, 0));
    mouseup(clock->Klok, QPointF(100, 100), Qt::LeftButton);
    clock.reset();
    EXPECT_EQ(device->events, sequence(10));
    // A chime that plays meanwhile keeps the output through a clock opened and closed
    // without a stroke.
    device->events.clear();
    ebookclock::midiopen();
    open(at(10, 8, 30));
    runfor(1000);
    key(clock.get(), Qt::Key_Q, "q");
    clock.reset();
    EXPECT_EQ(ebookclock::midistate.midirefcount, 1);
    ebookclock::midinoteon(2, 88, 127);
    EXPECT_EQ(device->events, (std::vector<midievent>{opened(), message(0x92, 88, 127)}));
    ebookclock::midiclose();
}

TEST_F(clockfixture, dateclickscycletheorderandredrawtheface) {
    open(at(10, 8, 30));
    runfor(100);
    std::vector<QImage> faces;
    faces.push_back(clock->Klok->surface.image().copy());
    for (const char* expected : {"1", "2", "0"}) {
        mouseup(clock->Klok, middle(clock->datezone), Qt::LeftButton);
        EXPECT_EQ(services::getsetting("ymd"), expected);
        runfor(100); // redrawn within 100 ms
        EXPECT_EQ(clock->KlokTimer->tag, "*");
        faces.push_back(clock->Klok->surface.image().copy());
    }
    EXPECT_NE(faces[0], faces[1]);
    EXPECT_NE(faces[1], faces[2]);
    EXPECT_EQ(faces[0], faces[3]);
    // A stored order the face does not know shows day-month-year and moves on to 1.
    services::putsetting("ymd", "7");
    clock->KlokTimer->tag.clear();
    runfor(100);
    EXPECT_EQ(clock->Klok->surface.image(), faces[0]);
    mouseup(clock->Klok, middle(clock->datezone), Qt::LeftButton);
    EXPECT_EQ(services::getsetting("ymd"), "1");
}

TEST_F(clockfixture, rightclicksandkeyswithoutacharacterdonothing) {
    open(at(10, 8, 30));
    clock->show();
    runfor(100);
    mouseup(clock->Klok, QPointF(100, 100), Qt::RightButton);
    mouseup(clock->Klok, middle(clock->datezone), Qt::RightButton);
    key(clock.get(), Qt::Key_Left, "");
    key(clock.get(), Qt::Key_F5, "");
    EXPECT_TRUE(clock->isVisible());
    EXPECT_EQ(services::getsetting("ymd"), "");
    key(clock.get(), Qt::Key_X, "x");
    EXPECT_FALSE(clock->isVisible());
    // A left click outside the date and the bell closes too.
    open(at(10, 8, 30));
    clock->show();
    runfor(100);
    mouseup(clock->Klok, QPointF(960, 300), Qt::LeftButton);
    EXPECT_FALSE(clock->isVisible());
}

TEST_F(clockfixture, firstworkingtickaftermidnightdrawsthenewdate) {
    open(at(23, 59, 59, 0));
    runto(at(23, 59, 59, 950));
    EXPECT_EQ(clock->lastday, 5);
    runto(at(0, 0, 0, 0, QDate(2024, 3, 6)));
    EXPECT_EQ(clock->lastday, 6);
    EXPECT_EQ(clock->lastrepaint, QRegion(0, 0, 1919, 1079));
    // The face is that of a clock opened on the new day.
    const QImage face = clock->Klok->surface.image().copy();
    open(at(0, 0, 0, 0, QDate(2024, 3, 6)));
    runfor(100);
    EXPECT_EQ(clock->Klok->surface.image(), face);
}

TEST_F(clockfixture, screenshotsinbothbellstatesandeachdateorder) {
    services::config.bellplan = "08:30 10:15 12:00 13:45";
    services::config.schoolname = "Het Lyceum aan de Vliet";
    for (bool bell : {true, false})
        for (int order = 0; order < 3; ++order) {
            services::putsetting("bell", bell ? "-1" : "0");
            services::putsetting("ymd", order);
            open(at(10, 8, 30));
            runfor(100);
            screenshot(shown(), "analogclock_ymd" + std::to_string(order) + (bell ? "_bellon" : "_belloff") + ".png");
            clock.reset();
        }
}
