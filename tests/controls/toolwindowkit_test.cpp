// The shared pieces of a tool window: the slot owning its one instance, its settings family
// read on load and written on hide, and the test fixture itself.
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include <QCoreApplication>
#include <QHideEvent>

#include "controls/dressing.h"
#include "controls/toolwindowkit.h"
#include "services/globals.h"
#include "support/toolwindowfixture.h"

namespace {

// A tool window as the pattern makes one: loaded and dressed when it is made, its width its
// setting, read then and written when it hides.
class samplewindow : public controls::toolwindow {
public:
    static inline int made = 0;
    static inline const controls::settingsfamily settings{"SAMPLE."};

    samplewindow() {
        ++made;
        width = int(settings.number("WIDTH", 100, 2000, 300));
        caption = "Sample";
        controls::loadtoolwindow(this, width * services::measures.twipsx, 200 * services::measures.twipsy);
    }
    int width;

protected:
    void hideEvent(QHideEvent* event) override {
        settings.put("WIDTH", width);
        controls::toolwindow::hideEvent(event);
    }
};

class toolwindowkit : public toolwindowfixture<samplewindow> {};

// A module's slot is a static, as this one.
controls::toolwindowslot<samplewindow> staticslot;

TEST_F(toolwindowkit, thewindowsettingsarereadonloadandwrittenonhide) {
    struct {
        const char* stored;
        int width;
    } cases[] = {{"", 300}, {"640", 640}, {"99", 100}, {"5000", 2000}, {"wide", 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        samplewindow::settings.forget();
        if (*c.stored) samplewindow::settings.put("WIDTH", std::string(c.stored));
        auto& w = open();
        EXPECT_EQ(w.width, c.width);
        w.width = 480;
        w.hide();
        EXPECT_EQ(services::getsetting("SAMPLE.WIDTH"), "480");
    }
    samplewindow::settings.forget();
    EXPECT_EQ(samplewindow::settings.text("WIDTH"), "");
}

TEST_F(toolwindowkit, theslotmakesonewindowandkeepsitwhilehidden) {
    controls::toolwindowslot<samplewindow> slot;
    const int before = samplewindow::made;
    EXPECT_FALSE(slot.loaded());
    samplewindow& first = slot.get();
    first.width = 700;
    first.show();
    first.hide();
    EXPECT_EQ(&slot.get(), &first);
    EXPECT_EQ(slot.get().width, 700);
    EXPECT_EQ(samplewindow::made, before + 1);
    slot.unload();
    EXPECT_FALSE(slot.loaded());
    // Made anew, it reads what the last one wrote when it hid.
    EXPECT_EQ(slot.get().width, 700);
    EXPECT_EQ(samplewindow::made, before + 2);
    slot.unload();
}

TEST_F(toolwindowkit, theentrycarriesthemodulesfunctions) {
    controls::toolwindowslot<samplewindow> slot;
    controls::toolwindowentry entry{"sampleform", [&] { slot.get().show(); }, [&] { slot.unload(); }};
    std::map<std::string, std::function<void()>> registered;
    registered[entry.formname] = entry.show;
    registered["sampleform"]();
    ASSERT_TRUE(slot.loaded());
    EXPECT_TRUE(slot.get().isVisible());
    ::screenshot(slot.get(), "toolwindowkit-sample.png");
    entry.unload();
    EXPECT_FALSE(slot.loaded());
}

// The process ends by exit() while the window is still loaded, shown and focused, as the
// toolkit ends it when the display goes away: the static destructors run after the toolkit's
// own statics are gone, and the slot must leave the window alone there.
TEST_F(toolwindowkit, awindowstillloadedattheexitisleftalone) {
    // A fresh process: the exit's leak check needs every thread the process has.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            samplewindow& w = staticslot.get();
            w.show();
            w.activateWindow();
            w.setFocus();
            QCoreApplication::processEvents();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
