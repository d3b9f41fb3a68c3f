// What the parametric and slope-field windows' fixtures share: the window on the offscreen
// platform with an empty settings store, English texts, the module state given reset, messages
// and the busy indicator caught; `form` is the fixture's window (made, not shown).
#pragma once
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "expressions/evaluator.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#include "support/toolwindowfixture.h"

template <class Window, auto& state> struct twinwindow : toolwindowfixture<Window> {
    std::unique_ptr<Window>& form = this->window;
    std::vector<std::string> messages;
    int savedlang = 0;

    void SetUp() override {
        savedlang = services::config.langindex;
        services::config.langindex = 1; // English
        services::resetlangtext();
        toolwindowfixture<Window>::SetUp();
        services::filltrigtables();
        state = std::remove_reference_t<decltype(state)>{};
        expressions::engine = {};
        services::messages.showmessagehook = [this](int, const std::string& text, const std::string&) {
            messages.push_back(text);
            return false;
        };
        services::messages.showbusyhook = [](bool) {};
        form = std::make_unique<Window>();
    }
    void TearDown() override {
        form.reset();
        services::messages.showmessagehook = nullptr;
        services::messages.showbusyhook = nullptr;
        toolwindowfixture<Window>::TearDown();
        services::config.langindex = savedlang;
        services::resetlangtext();
    }
};
