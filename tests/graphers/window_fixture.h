// A function grapher window on the offscreen platform with an empty settings store that reads
// no file, English texts, messages and the busy indicator caught. The window is made but not
// shown (open() shows it); `form` is the fixture's window.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "expressions/evaluator.h"
#include "graphers/formuleform.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#include "support/toolwindowfixture.h"

struct grapherwindow : toolwindowfixture<graphers::formuleform> {
    std::unique_ptr<graphers::formuleform>& form = window;
    std::vector<std::string> messages;
    int busy = 0;
    int savedlang = 0;

    void SetUp() override {
        savedlang = services::config.langindex;
        services::config.langindex = 1; // English
        services::resetlangtext();
        toolwindowfixture::SetUp();
        services::filltrigtables();
        graphers::grapher = {};
        graphers::valuetable = {};
        expressions::engine = {};
        services::messages.showmessagehook = [this](int, const std::string& text, const std::string&) {
            messages.push_back(text);
            return false;
        };
        services::messages.showbusyhook = [this](bool show) { busy += show; };
        form = std::make_unique<graphers::formuleform>();
    }
    void TearDown() override {
        form.reset();
        services::messages.showmessagehook = nullptr;
        services::messages.showbusyhook = nullptr;
        toolwindowfixture::TearDown();
        services::config.langindex = savedlang;
        services::resetlangtext();
    }

    // Fills the formula and range boxes (formulas 0..2, then xmin, xmax, xstep, ymin, ymax, ystep).
    void boxes(const std::vector<std::string>& formulas, const std::string& x0 = "", const std::string& x1 = "",
               const std::string& xs = "", const std::string& y0 = "", const std::string& y1 = "",
               const std::string& ys = "") {
        for (int i = 0; i < 3; ++i)
            form->formule[std::size_t(i)]->settext(std::size_t(i) < formulas.size() ? formulas[std::size_t(i)] : "");
        form->xmin->settext(x0);
        form->xmax->settext(x1);
        form->xstep->settext(xs);
        form->ymin->settext(y0);
        form->ymax->settext(y1);
        form->ystep->settext(ys);
    }
    // A fresh settings store that reads no file.
    static void emptysettings() {
        services::resetsettings();
        services::settings.settingsstore = "\t";
        services::settings.settingsloaded = true;
    }
    std::string lastmessage() const { return messages.empty() ? "" : messages.back(); }
    // Pixel of a value on the drawn graph.
    double pxof(double x) const {
        const auto& g = graphers::grapher;
        return (x - g.drawnxmin) * g.graphwidth / (g.drawnxmax - g.drawnxmin);
    }
    double pyof(double y) const {
        const auto& g = graphers::grapher;
        return 399 - (y - g.drawnymin) * 400 / (g.drawnymax - g.drawnymin);
    }
    // Sets the selection box in values, as a press inside a dragged box works it out.
    void box(double x1, double x2, double y1, double y2) {
        auto& g = graphers::grapher;
        g.boxx1 = x1, g.boxx2 = x2, g.boxy1 = y1, g.boxy2 = y2;
    }
    std::string lastkey() const {
        const auto& t = graphers::grapher.labels;
        return t.count >= 2 ? t.rows[std::size_t(t.count)].key : "";
    }
};
