// A parametric grapher window on the offscreen platform with an empty settings store, English
// texts, messages and the busy indicator caught; `form` is the fixture's window (made, not shown).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "expressions/evaluator.h"
#include "graphers/paramform.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#include "twin_fixture.h"

struct paramwindow : twinwindow<graphers::paramform, graphers::paramgrapher> {
    // x(t), y(t), tmin, tmax, then xmin, xmax, xstep, ymin, ymax, ystep.
    void boxes(const std::vector<std::string>& texts) {
        const std::array<platform::TextBox*, 10> b = {form->formule[0], form->formule[1], form->tmin,  form->tmax,
                                                      form->xmin,       form->xmax,       form->xstep, form->ymin,
                                                      form->ymax,       form->ystep};
        for (std::size_t i = 0; i < b.size(); ++i) b[i]->settext(i < texts.size() ? texts[i] : "");
    }
    void circle() {
        boxes({"COS(T)", "SIN(T)", "0", "2*PI"});
        form->drawparamcurves();
    }
    std::string lastmessage() const { return messages.empty() ? "" : messages.back(); }
    double pxof(double x) const {
        const auto& g = graphers::paramgrapher;
        return (x - g.drawnxmin) * g.graphwidth / (g.drawnxmax - g.drawnxmin);
    }
    double pyof(double y) const {
        const auto& g = graphers::paramgrapher;
        return 399 - (y - g.drawnymin) * 400 / (g.drawnymax - g.drawnymin);
    }
    void box(double x1, double x2, double y1, double y2) {
        auto& g = graphers::paramgrapher;
        g.boxx1 = x1, g.boxx2 = x2, g.boxy1 = y1, g.boxy2 = y2;
    }
    // Red pixels of the curve in the rectangle of values x1..x2, y1..y2.
    int redpixels(double x1, double x2, double y1, double y2) const {
        int n = 0;
        const auto& s = form->grafiek->surface;
        for (int c = std::max(0, int(pxof(x1))); c <= std::min(s.width() - 1, int(pxof(x2))); ++c)
            for (int r = std::max(0, int(pyof(y2))); r <= std::min(399, int(pyof(y1))); ++r)
                n += s.point(c, r) == 0x0000FF;
        return n;
    }
};
