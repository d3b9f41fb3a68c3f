// The icon store: every index at its design size on a screen of 15 layout units per pixel,
// rescaled boxes and factor 0.8 at 12, pictures drawn to fill their boxes, a plain plate for
// a missing picture, buttonicon by Tag, and the busy indicator that goes away by itself once
// the program is idle.
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <QApplication>
#include <gtest/gtest.h>

#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/iconstore.h"
#include "expressions/errors.h"
#include "services/globals.h"

using namespace controls;

void savescreen(const QImage& image, const std::string& name);

namespace {

// Restores the layout units per pixel after a test that changes them.
struct twipsguard {
    double x = services::measures.twipsx, y = services::measures.twipsy;
    ~twipsguard() {
        services::measures.twipsx = x;
        services::measures.twipsy = y;
    }
};

int inkpixels(const platform::Surface& s, int back) {
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) n += s.point(x, y) != back;
    return n;
}

} // namespace

TEST(iconstore, indexesandsizes) {
    const std::vector<int>& all = icontainer::indexes();
    EXPECT_EQ(all.size(), 131u);
    struct sizecase {
        int index;
        int size; // 0: not held
    };
    const std::vector<sizecase> table = {
        {0, 36},   {8, 36},   {9, 24},   {10, 36},  {12, 24},  {18, 24},  {24, 24},  {36, 24},
        {37, 36},  {43, 24},  {52, 24},  {57, 36},  {60, 24},  {100, 36}, {109, 24}, {160, 24},
        {161, 36}, {162, 36}, {202, 36}, {217, 36}, {244, 24}, {247, 24}, {702, 36}, {58, 0},
        {59, 0},   {61, 0},   {163, 0},  {200, 0},  {248, 0},  {703, 0},  {-1, 0},
    };
    for (const sizecase& c : table) EXPECT_EQ(icontainer::designsize(c.index).width(), c.size) << c.index;
}

TEST(iconstore, designsizesat15) {
    twipsguard guard;
    services::measures.twipsx = services::measures.twipsy = 15;
    icontainer store;
    store.loadicons();
    EXPECT_EQ(store.factor, 1);
    for (int n : icontainer::indexes()) {
        const platform::PictureBox* box = store.icons(n);
        ASSERT_NE(box, nullptr) << n;
        EXPECT_EQ(box->surface.width(), icontainer::designsize(n).width()) << n;
        EXPECT_EQ(box->surface.height(), icontainer::designsize(n).height()) << n;
        // Every picture is there: more than its plate's frame is drawn.
        EXPECT_GT(inkpixels(box->surface, standardbackcolour), box->surface.width() * 4) << n;
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(store.stempel(i), nullptr);
        EXPECT_EQ(store.stempel(i)->surface.width(), 26);
        EXPECT_EQ(store.stempel(i)->surface.height(), 88);
    }
    EXPECT_EQ(store.icons(58), nullptr);
    EXPECT_EQ(store.stempel(2), nullptr);
    EXPECT_NE(store.stempel(0)->surface.image(), store.stempel(1)->surface.image());
    EXPECT_FALSE(store.isVisible());
    EXPECT_FALSE(store.isEnabled());
}

TEST(iconstore, rescaledat12) {
    twipsguard guard;
    services::measures.twipsx = services::measures.twipsy = 12;
    icontainer store;
    store.loadicons();
    EXPECT_DOUBLE_EQ(store.factor, 0.8);
    const platform::Surface& icon = store.icons(0)->surface;
    EXPECT_EQ(icon.width(), 45);
    EXPECT_EQ(icon.height(), 45);
    EXPECT_EQ(store.icons(9)->surface.width(), 30);
    EXPECT_EQ(store.stempel(0)->surface.width(), 33); // ceiling(26 * 15 / 12)
    EXPECT_EQ(store.stempel(0)->surface.height(), 110);
    // The picture fills the larger box: its plate reaches the bottom right corner region.
    EXPECT_NE(icon.point(40, 40), standardbackcolour);
    EXPECT_NE(icon.point(22, 42), standardbackcolour);

    // 20 layout units per pixel: smaller boxes, factor 20 / 15.
    services::measures.twipsx = services::measures.twipsy = 20;
    store.loadicons();
    EXPECT_EQ(store.icons(0)->surface.width(), 27);
    EXPECT_DOUBLE_EQ(store.factor, 20.0 / 15);
}

TEST(iconstore, missingpictureleavesaplate) {
    platform::Surface s(36, 36, standardbackcolour);
    s.backcolor = standardbackcolour;
    EXPECT_FALSE(drawpicture(s, QStringLiteral(":/icons/icon-999.svg")));
    EXPECT_EQ(s.point(0, 0), 7483449);
    EXPECT_EQ(s.point(35, 35), 7483449);
    EXPECT_EQ(s.point(18, 18), standardbackcolour);
    EXPECT_TRUE(drawpicture(s, QStringLiteral(":/icons/icon-000.svg")));
}

TEST(iconstore, buttonicon) {
    icontainer& store = iconstore();
    platform::PictureBox button(nullptr, 36, 36);
    button.tag = "19";
    buttonicon(&button, false, 0);
    EXPECT_EQ(button.surface.image(), store.icons(19)->surface.image());
    buttonicon(&button, true, 0);
    EXPECT_EQ(button.surface.image(), store.icons(119)->surface.image());
    button.tag = "2";
    buttonicon(&button, false, 1);
    EXPECT_EQ(button.surface.image(), store.icons(202)->surface.image());
    button.tag = "58";
    try {
        buttonicon(&button, false, 0);
        ADD_FAILURE() << "an index the store does not hold";
    } catch (const expressions::apperror& e) {
        EXPECT_EQ(e.number, expressions::errsubscript);
    }
    // The place bars take their stamp pictures from the store.
    ASSERT_TRUE(bool(placebaricon));
    EXPECT_EQ(placebaricon(1).image(), store.stempel(1)->surface.image());
}

// The form the windows use: a picture the store holds is set and says so; a number it holds no
// picture for leaves the button as it shows (its caption) and says so, never raising.
TEST(iconstore, setbuttoniconsayswhetherthebuttongotapicture) {
    icontainer& store = iconstore();
    const struct {
        const char* tag;
        bool on;
        int set;
        int icon; // the picture shown after, -1: the button as it was
    } cases[] = {
        {"19", false, 0, 19},
        {"19", true, 0, 119},
        {"2", false, 1, 202},
        {"22", true, 0, 122},
        {"58", false, 0, -1},
        {"-7", false, 0, -1},
        {"99999999999999999999", false, 0, -1},
        {"19", false, 500, -1},
    };
    for (const auto& c : cases) {
        platform::PictureBox button(nullptr, 36, 36);
        button.surface.backcolor = 0x123456;
        button.surface.cls();
        const QImage before = button.surface.image().copy();
        button.tag = c.tag;
        EXPECT_EQ(setbuttonicon(&button, c.on, c.set), c.icon >= 0) << c.tag << " " << c.on << " " << c.set;
        if (c.icon >= 0)
            EXPECT_EQ(button.surface.image(), store.icons(c.icon)->surface.image()) << c.tag;
        else
            EXPECT_EQ(button.surface.image(), before) << c.tag;
        EXPECT_EQ(button.tag, c.tag);
    }
    EXPECT_FALSE(setbuttonicon(nullptr, false, 0));
}

TEST(iconstore, busyindicator) {
    twipsguard guard;
    services::measures.twipsx = services::measures.twipsy = 15;
    showbusy(false);
    EXPECT_TRUE(busyindicator == nullptr || !busyindicator->isVisible());
    showbusy(true);
    ASSERT_NE(busyindicator, nullptr);
    EXPECT_TRUE(busyindicator->isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_NEAR(busyindicator->geometry().center().x(), screen.center().x(), 1);
    EXPECT_NEAR(busyindicator->geometry().center().y(), screen.center().y(), 1);
    EXPECT_EQ(busyindicator->size(), QSize(300, 550));
    EXPECT_EQ(busyindicator->alpha(), 96);
    savescreen(busyindicator->grab().toImage(), "controls-hourglass.png");
    // Only the hourglass shows: white is cut away.
    EXPECT_FALSE(busyindicator->mask().contains(QPoint(5, 5)));
    EXPECT_TRUE(busyindicator->mask().contains(QPoint(45, 200)));
    // A long computation without yielding keeps it on the screen.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60) {}
    EXPECT_TRUE(busyindicator->isVisible());
    // showbusy(false) neither shows nor hides anything.
    showbusy(false);
    EXPECT_TRUE(busyindicator->isVisible());
    // The first idle moment takes it away.
    EXPECT_TRUE(QTest::qWaitFor([] { return !busyindicator->isVisible(); }, 3000));
    showbusy(false);
    EXPECT_FALSE(busyindicator->isVisible());
    // Shown again, it goes away again.
    showbusy(true);
    EXPECT_TRUE(busyindicator->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([] { return !busyindicator->isVisible(); }, 3000));
}

namespace {

// Counts the times a window is shown.
struct showncount : QObject {
    int shown = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        shown += e->type() == QEvent::Show;
        return false;
    }
};

} // namespace

// While the start makes the board the indicator is held back: a wish shows it only once the
// start has taken its delay, never over a window that waits for an answer, and a wish still
// held when the board shows is dropped.
TEST(iconstore, busyindicatorheldduringthestart) {
    twipsguard guard;
    services::measures.twipsx = services::measures.twipsy = 15;
    showbusy(true);
    ASSERT_NE(busyindicator, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return !busyindicator->isVisible(); }, 10000));
    showncount count;
    busyindicator->installEventFilter(&count);

    // A start quicker than its delay: nothing shows, also when its events run.
    holdbusy(600000);
    showbusy(true);
    showbusy(true);
    QTest::qWait(50);
    EXPECT_EQ(count.shown, 0);
    releasebusy();
    QTest::qWait(50);
    EXPECT_EQ(count.shown, 0);
    // Once the board shows the indicator comes at once again.
    showbusy(true);
    EXPECT_EQ(count.shown, 1);
    ASSERT_TRUE(QTest::qWaitFor([] { return !busyindicator->isVisible(); }, 10000));

    // A slow start: the wish shows it when the start next lets events run, once.
    holdbusy(1);
    showbusy(true);
    showbusy(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return count.shown == 2; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([] { return !busyindicator->isVisible(); }, 10000));
    EXPECT_EQ(count.shown, 2);
    // Asked after the delay, it shows at once.
    showbusy(true);
    EXPECT_EQ(count.shown, 3);
    ASSERT_TRUE(QTest::qWaitFor([] { return !busyindicator->isVisible(); }, 10000));
    const int before = count.shown;

    // Not over a window that waits for the teacher.
    QWidget question;
    question.setWindowModality(Qt::ApplicationModal);
    question.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &question);
    holdbusy(1);
    QTest::qWait(5);
    showbusy(true);
    QTest::qWait(50);
    EXPECT_EQ(count.shown, before);
    question.hide();
    releasebusy();
    busyindicator->removeEventFilter(&count);
}

TEST(iconstore, screenshot) {
    twipsguard guard;
    services::measures.twipsx = services::measures.twipsy = 12;
    icontainer store;
    store.loadicons();
    QImage sheet(16 * 50 + 20, 9 * 50 + 130, QImage::Format_RGB32);
    sheet.fill(platform::qcolour(standardbackcolour));
    QPainter p(&sheet);
    int i = 0;
    for (int n : icontainer::indexes()) {
        p.drawImage(10 + (i % 16) * 50, 10 + (i / 16) * 50, store.icons(n)->surface.image());
        ++i;
    }
    p.drawImage(10, 10 + 9 * 50, store.stempel(0)->surface.image());
    p.drawImage(60, 10 + 9 * 50, store.stempel(1)->surface.image());
    p.end();
    savescreen(sheet, "controls-iconstore-12twips.png");
}
