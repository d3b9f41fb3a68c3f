/*
 * Checks the font window against a stand-alone drawing surface, from the lists it offers to the
 * values it hands back. The fixture fills the shared settings, language table and font list,
 * points fontchoice at its own surface and then shows the window, which reads them as it opens.
 * The tests pick an entry in a popup list, let changefont carry it to the sample, and look at the
 * target before and after the window closes. Others check the caption bar and how far the sample
 * can slide sideways in its box.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontDatabase>
#include <QWheelEvent>
#include <QScreen>
#include <gtest/gtest.h>

#include "controls/fontchooser.h"
#include "controls/popuplists.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/hooks.h"
#include "services/langtext.h"
#include "support/freshstate.h"

using namespace controls;

void savescreen(const QImage& image, const std::string& name);

namespace {

// The first installed faces, as the start-up lists them (each name ended by character 0).
std::vector<std::string> installedfaces(std::size_t most) {
    // The names come back bare, in the database's order, and there may be fewer than asked for;
    // SetUp adds the closing character 0.
    std::vector<std::string> out;
    for (const QString& f : QFontDatabase::families()) {
        if (out.size() == most) break;
        out.push_back(f.toStdString());
    }
    return out;
}

struct fontchooserfixture : ::testing::Test {
    // fontchoice holds a bare pointer to this surface, so TearDown must clear it before the
    // fixture goes.
    platform::Surface target{10, 10};
    std::vector<std::string> faces;
    int savedlang = 0;
    void SetUp() override {
        freshstate();
        const QSize screen = QApplication::primaryScreen()->size();
        services::measures.screenpixelsx = screen.width();
        services::measures.screenpixelsy = screen.height();
        // A language table whose every text names its number.
        services::langtable.langlines.assign(services::langtextcount, "");
        // Entry n reads "text n", so a test can tell which entry a control took: 104 for the
        // second style, 209 for the caption.
        for (int n = 0; n < services::langtextcount; ++n)
            services::langtable.langlines[std::size_t(n)] = "text " + std::to_string(n);
        savedlang = services::config.langindex;
        services::config.langindex = 0;
        services::langtable.loadedlang = 1;
        faces = installedfaces(4);
        // A failure here ends SetUp and skips the test body, so faces[0] below is not read from an
        // empty list; TearDown still runs.
        ASSERT_FALSE(faces.empty());
        services::config.fontlist.clear();
        // Given in reverse, so the list must come out sorted.
        for (auto it = faces.rbegin(); it != faces.rend(); ++it) services::config.fontlist += *it + '\0';
        // The target gets its font before show(), because each showing copies its starting values
        // from the target.
        target.fontname = faces[0];
        target.fontsize = 12;
        target.fontbold = true;
        fontchoice.fonttarget = &target;
        fontsform().ensureloaded();
        fontsform().show();
    }
    void TearDown() override {
        services::resetlangtext();
        services::config.langindex = savedlang;
        // Some tests have closed the window already. Closing with false leaves the target as it
        // is, and comes while fonttarget still points to it.
        if (fontsform().isVisible()) fontsform().closefontchooser(false);
        fontchoice.fonttarget = nullptr;
    }
};

// A size halfway between two entries goes to the smaller: 32 lies 4 from both 28 and 36 and gives
// 28, while 33 gives 36. Sizes beyond the ends take the end entry, so 1 gives 8 and 100 gives 72.
TEST(fontchooser, nearestsize) {
    const struct {
        double size;
        int expected;
    } cases[] = {{13, 12}, {15, 14}, {100, 72}, {1, 8}, {12, 12}, {30, 28}, {32, 28}, {33, 36}, {60, 48}, {61, 72}};
    for (const auto& c : cases) EXPECT_EQ(nearestfontsize(c.size), c.expected) << c.size;
}

TEST_F(fontchooserfixture, showsthetargetsfontandthefontlist) {
    fontchooser& f = fontsform();
    EXPECT_EQ(f.papier->surface.fontname, faces[0]);
    EXPECT_TRUE(f.papier->surface.fontbold);
    ASSERT_EQ(popupcount("fnt"), int(faces.size()));
    for (int i = 0; i + 1 < popupcount("fnt"); ++i) EXPECT_LE(popupitem("fnt", i), popupitem("fnt", i + 1));
    EXPECT_EQ(popupindex("fnt"), faces[0]);
    // The style is a number from 0 to 7 combining three switches; 1 is bold alone, as the target
    // was set.
    EXPECT_EQ(popupindex("spc"), "1");
    EXPECT_EQ(popupindex("siz"), "12");
    EXPECT_EQ(popupcount("siz"), 16);
    EXPECT_EQ(popupcount("spc"), 8);
    EXPECT_EQ(popupitem("spc", 1), "text 104");
    // Every face offers the basic set first, and the target's set is marked.
    ASSERT_FALSE(f.charsetcodes.empty());
    EXPECT_EQ(f.charsetcodes[0], '\0');
    // The sample is at least as wide as its box, 1.5 text heights high, and the window follows.
    EXPECT_GE(f.papier->width(), f.fontbox->width());
    // The height is cut to whole pixels: a text height of 19 gives 28.5 and so 28.
    const int h = f.papier->surface.textheight(f.sampletext);
    EXPECT_EQ(f.papier->height(), int(1.5 * h));
    EXPECT_EQ(f.height(), captionheight + 44 + f.papier->height() + 8);
    const char* dir = std::getenv("VIMRANO_SCREENS");
    if (dir) f.grab().save(QString::fromStdString(std::string(dir) + "/fontchooser.png"));
}

TEST_F(fontchooserfixture, changesgotothesampleandonapplytothetarget) {
    fontchooser& f = fontsform();
    const std::string face = faces.back();
    const int before = f.papier->height();
    const struct {
        const char* list;
        std::string answer;
        const char* action;
    } steps[] = {{"fnt", face, "font"}, {"siz", "36", "size"}, {"spc", "6", "specs"}};
    // popupsetindex only marks the choice; changefont then reads the list its action names. The
    // mark must survive the update that follows.
    for (const auto& s : steps) {
        popupsetindex(s.list, services::value(s.answer));
        f.changefont(s.action);
        EXPECT_EQ(popupindex(s.list), s.answer) << s.list;
    }
    EXPECT_EQ(f.papier->surface.fontname, face);
    EXPECT_EQ(f.papier->surface.fontsize, 36);
    // Style 6 is italic and underline without bold, so the bold taken from the target must go off
    // as the other two come on.
    EXPECT_FALSE(f.papier->surface.fontbold);
    EXPECT_TRUE(f.papier->surface.fontitalic);
    EXPECT_TRUE(f.papier->surface.fontunderline);
    EXPECT_GT(f.papier->height(), before); // the sample grew with the size
    EXPECT_EQ(target.fontname, faces[0]);  // nothing applied yet
    const char* dir = std::getenv("VIMRANO_SCREENS");
    if (dir) f.grab().save(QString::fromStdString(std::string(dir) + "/fontchooser-changed.png"));
    // Button 1 applies the sample's font to the target and closes the window.
    f.butclick(1);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(target.fontname, face);
    EXPECT_EQ(target.fontsize, 36);
    EXPECT_FALSE(target.fontbold);
    EXPECT_TRUE(target.fontitalic);
    EXPECT_TRUE(target.fontunderline);
    EXPECT_EQ(popupcount("fnt"), 0); // the lists live only while the window shows
}

TEST_F(fontchooserfixture, cancelkeepsthetarget) {
    fontchooser& f = fontsform();
    popupsetindex("siz", services::value("48"));
    f.changefont("size");
    EXPECT_EQ(f.papier->surface.fontsize, 48);
    f.closefontchooser(false);
    EXPECT_EQ(target.fontsize, 12);
    EXPECT_TRUE(target.fontbold);
    // A new showing starts again from the target.
    f.show();
    EXPECT_EQ(f.papier->surface.fontsize, 12);
    EXPECT_EQ(popupindex("siz"), "12");
}

TEST_F(fontchooserfixture, characterset) {
    fontchooser& f = fontsform();
    // SetUp showed the window without a character set target, so it is closed and shown again to
    // pick up the pointer set here.
    f.closefontchooser(false);
    int charset = 1; // the default set is no entry of the list
    fontchoice.fonttargetcharset = &charset;
    f.show();
    EXPECT_EQ(popupindex("set"), "-1");
    popupsetindex("set", services::value("0"));
    f.changefont("charset");
    EXPECT_EQ(charset, 1); // not before the apply
    f.closefontchooser(true);
    // The pointer leads to a local variable and TearDown does not clear it, so it must be reset
    // before the test ends.
    fontchoice.fonttargetcharset = nullptr;
    EXPECT_EQ(charset, 0);
}

TEST_F(fontchooserfixture, captionbarshowsthetitle) {
    fontchooser& f = fontsform();
    const std::string title = services::titletext() + " - text 209";
    EXPECT_EQ(f.cap->tag, "*" + title);
    // The caption text colour fills part of the bar, left of the close button.
    const platform::Surface& s = f.cap->surface;
    int ink = 0;
    // Stopping at the close button's left edge keeps its own drawing out of the count.
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < f.closebut->x(); ++x) ink += s.point(x, y) == captiontextcolour;
    EXPECT_GT(ink, 200);
    savescreen(f.grab().toImage(), "fontchooser-caption.png");
}

// A real wheel turn over the sample moves it 25 pixels sideways per notch.
TEST_F(fontchooserfixture, samplefollowsthewheel) {
    fontchooser& f = fontsform();
    EXPECT_EQ(services::hookwindow(f.papier, services::hookquery), services::kindscroll);
    // The leftmost place, where the sample's right edge meets that of the box: a box of 400 and a
    // sample of 900 give -500.
    const int narrowest = f.fontbox->width() - f.papier->width();
    ASSERT_LT(narrowest, -100) << "the sample is wider than its box";
    f.movesample(-100);
    // One notch is 120. The places follow on from each other: -100 + 25 = -75, then back to -100,
    // then -125.
    for (const auto& [delta, left] : {std::pair{120, -75}, std::pair{-120, -100}, std::pair{-120, -125}}) {
        const QPointF at(10, 10);
        QWheelEvent wheel(at, f.papier->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(f.papier, &wheel);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.papier->x(), left) << delta;
    }
}

TEST_F(fontchooserfixture, samplestaysinsideitsbox) {
    fontchooser& f = fontsform();
    const int narrowest = f.fontbox->width() - f.papier->width();
    // The place is held between narrowest and 0, so no gap opens at either side; the last case
    // allows for a sample less than 10 pixels wider than its box.
    const struct { int left, expected; } cases[] = {{5000, 0}, {-100000, narrowest}, {-10, std::max(-10, narrowest)}};
    for (const auto& c : cases) {
        f.movesample(c.left);
        EXPECT_EQ(f.papier->x(), c.expected) << c.left;
    }
    // A wheel step moves 25 pixels; dragging or not.
    f.movesample(-100);
    f.papier->mousemove(0, 0, -32768, 1);
    EXPECT_EQ(f.papier->x(), std::min(0, std::max(-75, narrowest)));
}

} // namespace
