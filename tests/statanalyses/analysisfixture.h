// The start of the analyses' window tests: the statistics window with both sets of analysis
// buttons, the English texts, a data folder of the test's own, and messages collected instead
// of shown.
#pragma once
#include <string>
#include <vector>

#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "statanalyses/analysisbuttons.h"
#include "statanalyses/statbuttons.h"
#include "statwindow/statform.h"
#include "statwindow/statport.h"
#include "support/freshstate.h"
#include "support/tempfolder.h"
#include "support/toolwindowfixture.h"

class analysisfixture : public toolwindowfixture<statwindow::statform> {
protected:
    std::vector<std::string> shown;
    tempfolder data;

    void SetUp() override {
        freshstate();
        toolwindowfixture<statwindow::statform>::SetUp();
        services::folders.datafolder = data.str();
        services::config.langindex = 1;
        services::resetlangtext();
        services::messages.showmessagehook = [this](int, const std::string& text, const std::string&) {
            shown.push_back(text);
            return false;
        };
        statwindow::buttons = {statanalyses::analysisbuttons, statanalyses::statbuttons};
    }
    void TearDown() override {
        toolwindowfixture<statwindow::statform>::TearDown();
        statwindow::buttons = {};
        services::messages.showmessagehook = nullptr;
        freshstate();
    }
};
