// The start of a tool window's tests: the test program's main() (tests/support/qtmain.cpp)
// puts Qt on its offscreen platform; this fixture gives each test an empty settings store and
// the window shown and exposed, and writes screenshots of it under VIMRANO_SCREENS.
//
//     class graphwindowtest : public toolwindowfixture<graphers::graphwindow> {};
//     TEST_F(graphwindowtest, drawsthesine) { auto& w = open(); ...; screenshot("graph-sine.png"); }
#pragma once
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "services/settings.h"

// Writes what a widget shows as a PNG file for a reviewer; nothing without VIMRANO_SCREENS.
inline void screenshot(QWidget& widget, const std::string& name) {
    const char* dir = std::getenv("VIMRANO_SCREENS");
    if (!dir) return;
    std::filesystem::create_directories(dir);
    widget.grab().toImage().save(QString::fromStdString(std::string(dir) + "/" + name));
}

template <class Window> class toolwindowfixture : public ::testing::Test {
protected:
    // An empty store that reads no settings file.
    void SetUp() override {
        services::resetsettings();
        services::settings.settingsstore = "\t";
        services::settings.settingsloaded = true;
    }
    void TearDown() override {
        window.reset();
        services::resetsettings();
    }

    // The window made anew, shown (not modal, so the test goes on) and on the screen.
    Window& open() {
        window = std::make_unique<Window>();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }
    void screenshot(const std::string& name) {
        if (window) ::screenshot(*window, name);
    }

    std::unique_ptr<Window> window;
};
