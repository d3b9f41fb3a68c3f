// The keyboard buttons of the gallery and the file chooser, against a stand-in keyboard
// program: the first click shows the keyboard configured for typing names, a later click
// toggles it, and closing the window hides it.
#include <QThread>

#include <gtest/gtest.h>

#include "boardfiles/gallery.h"
#include "controls/filechooser.h"
#include "services/globals.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#include "kbwire/kbwire.h"
#include "services/fakekolvex.h"
#include "support/privateruntime.h"
#include "support/tempfolder.h"

namespace {

struct keyboardlink : ::testing::Test {
    privateruntime runtime;
    tempfolder data;
    // Settings are reset first, so a value found afterwards, such as s.basefolder, was stored
    // during the test itself.
    void SetUp() override {
        services::folders.datafolder = data.str();
        services::folders.boardsfolder = data.str() + "/boards/";
        services::resetsettings();
        services::messages.showbusyhook = [](bool) {};
    }
    void TearDown() override {
        // The chooser lives in a slot shared by the whole program, so it is unloaded here to keep
        // one test's mode and id out of the next.
        controls::fileselectslot.unload();
        services::messages.showbusyhook = nullptr;
        services::resetsettings();
    }
    // Polls up to 400 times, 5 ms apart, so about two seconds at least, and returns silently on a
    // timeout: the caller must check the count itself. It stops at count or more.
    static void waitfor(const fakekolvex& keyboard, std::size_t count) {
        for (int i = 0; i < 400 && keyboard.received().size() < count; ++i) QThread::msleep(5);
    }
};

} // namespace

TEST_F(keyboardlink, thegallerysbutton) {
    fakekolvex keyboard(kbwire::kbsocketpath());
    keyboard.serve();
    // The click must not come before the keyboard program listens, so the test stops here if it
    // never does.
    for (int i = 0; i < 400 && !keyboard.listening(); ++i) QThread::msleep(5);
    ASSERT_TRUE(keyboard.listening());
    auto g = std::make_unique<boardfiles::saveloadform>();
    g->ensureloaded();
    g->show();
    g->kbclick();
    // Received messages add up over the test: one after the first click, two after the toggle,
    // three after closing.
    waitfor(keyboard, 1);
    std::vector<std::string> got = keyboard.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("visible:1;font:\"Arial\";charset:0;keyboard:0;"), std::string::npos) << got[0];
    g->kbclick(); // now a toggle
    waitfor(keyboard, 2);
    got = keyboard.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].find("font:"), std::string::npos);
    g->closegallery(); // hides the keyboard
    waitfor(keyboard, 3);
    EXPECT_EQ(keyboard.received().size(), 3u);
}

TEST_F(keyboardlink, thechoosersbutton) {
    fakekolvex keyboard(kbwire::kbsocketpath());
    keyboard.serve();
    for (int i = 0; i < 400 && !keyboard.listening(); ++i) QThread::msleep(5);
    ASSERT_TRUE(keyboard.listening());
    controls::fileselectform& f = controls::fileselect();
    // Mode and id are set before the form loads; the id is the prefix of the setting checked at
    // the end.
    f.mode = 1;
    f.id = "s";
    f.ensureloaded();
    f.show();
    EXPECT_TRUE(f.kb->isVisible());
    f.kbclick();
    waitfor(keyboard, 1);
    ASSERT_EQ(keyboard.received().size(), 1u);
    EXPECT_NE(keyboard.received()[0].find("visible:1;font:\"Arial\";charset:0;keyboard:0;"), std::string::npos);
    // No toggle came between, so the message from closing is the second here.
    f.closewindow();
    waitfor(keyboard, 2);
    EXPECT_EQ(keyboard.received().size(), 2u);
    EXPECT_EQ(services::getsetting("s.basefolder"), data.str());
}
