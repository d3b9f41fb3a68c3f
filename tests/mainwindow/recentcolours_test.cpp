/*
 * Checks the recent colours list kept in the popup "@cl": its defaults, its order, its limit of 16
 * and its way through the settings and back. Each test starts from reset settings and calls
 * loadrecentcolours before it adds or reads colours. The popup runs from newest to oldest while
 * the saved keys run from oldest to newest, so a save and a load turn the order round twice.
 */
#include <gtest/gtest.h>

#include "controls/popuplists.h"
#include "mainwindow/recentcolours.h"
#include "services/globals.h"
#include "services/settings.h"
#include "support/tempfolder.h"

using namespace mainwindow;

namespace {
std::vector<std::string> colours() {
    std::vector<std::string> out;
    // Starts at 1 because entry 0 is the "new color" row, not a colour.
    for (int i = 1; i < controls::popupcount("@cl"); ++i) out.push_back(controls::popupitem("@cl", i));
    return out;
}
struct coloursfixture : ::testing::Test {
    tempfolder folder;
    void SetUp() override {
        services::folders.datafolder = folder.str();
        services::resetsettings();
        services::config.langindex = 1;
        controls::popupadd("@cl", "");
    }
    void TearDown() override { services::resetsettings(); }
};
} // namespace

TEST_F(coloursfixture, freshlistandrestart) {
    loadrecentcolours();
    EXPECT_EQ(controls::popupitem("@cl", 0), "new color");
    EXPECT_EQ(colours(),
              (std::vector<std::string>{"0", "255", "65280", "16711680", "65535", "16711935", "16776960", "16777207"}));
    services::putsetting("color99", "1"); // every old "color" key goes
    saverecentcolours();
    EXPECT_EQ(services::getsetting("color0"), "16777207"); // the oldest
    EXPECT_EQ(services::getsetting("color7"), "0");        // the newest
    EXPECT_EQ(services::getsetting("color99"), "");
    controls::popupadd("@cl", "");
    loadrecentcolours();
    EXPECT_EQ(colours().front(), "0");
    EXPECT_EQ(colours().back(), "16777207");
    // Eight and not sixteen: restoring adds no second set beside the saved one.
    EXPECT_EQ(colours().size(), 8u);
}

TEST_F(coloursfixture, existingcolourkeepsitsplaceandthe17thdropstheoldest) {
    loadrecentcolours();
    addcolor(255);
    EXPECT_EQ(colours().size(), 8u);
    EXPECT_EQ(colours()[1], "255");
    EXPECT_EQ(controls::popupindex("@cl"), "255");
    // Eight defaults and 1000 to 8000 make exactly 16, so nothing drops yet.
    for (int c = 1; c <= 8; ++c) addcolor(c * 1000);
    EXPECT_EQ(colours().size(), 16u);
    EXPECT_EQ(colours().back(), "16777207");
    addcolor(123456); // the 17th colour drops the oldest, the near-white
    EXPECT_EQ(colours().size(), 16u);
    EXPECT_EQ(colours().front(), "123456");
    EXPECT_EQ(colours().back(), "16776960");
    services::pen.pencolor = 42;
    // Without an argument the colour comes from the pen, here 42.
    addcolor();
    EXPECT_EQ(colours().front(), "42");
}

TEST_F(coloursfixture, restorestopsatthefirstmissingkey) {
    services::putsetting("color0", "10");
    services::putsetting("color1", "20");
    services::putsetting("color2", "30");
    // With color3 absent, the 50 must not appear.
    services::putsetting("color4", "50");
    loadrecentcolours();
    EXPECT_EQ(colours(), (std::vector<std::string>{"30", "20", "10"}));
}
