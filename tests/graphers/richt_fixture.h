// A slope-field grapher window on the offscreen platform with an empty settings store, English
// texts, messages and the busy indicator caught; `form` is the fixture's window (made, not shown).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "expressions/evaluator.h"
#include "graphers/richtform.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#include "twin_fixture.h"

struct richtwindow : twinwindow<graphers::richtform, graphers::slopefield> {
    void field(const std::string& f, const std::string& x0 = "-5", const std::string& x1 = "5",
               const std::string& y0 = "-5", const std::string& y1 = "5") {
        form->formule->settext(f);
        form->xmin->settext(x0);
        form->xmax->settext(x1);
        form->ymin->settext(y0);
        form->ymax->settext(y1);
        form->drawslopefield();
    }
    std::string lastmessage() const { return messages.empty() ? "" : messages.back(); }
    // The pixel of a value on the field as the curves place it.
    double colof(double x) const {
        const auto& f = graphers::slopefield;
        return (f.graphwidth - 1) * (x - f.xmin) / (f.xmax - f.xmin);
    }
    double rowof(double y) const {
        const auto& f = graphers::slopefield;
        return 399 - 399 * (y - f.ymin) / (f.ymax - f.ymin);
    }
    // Pixels of a colour in the square of half-size r pixels around the value (x, y).
    int pixels(double x, double y, int colour, int r = 3) const {
        const auto& s = form->grafiek->surface;
        int n = 0;
        for (int c = int(colof(x)) - r; c <= int(colof(x)) + r; ++c)
            for (int w = int(rowof(y)) - r; w <= int(rowof(y)) + r; ++w) n += s.point(c, w) == colour;
        return n;
    }
    // Clicks the graph at a value point: press and release on one pixel.
    void clickat(double x, double y) {
        const double c = (x - graphers::slopefield.xmin) * graphers::slopefield.graphwidth /
                         (graphers::slopefield.xmax - graphers::slopefield.xmin);
        const double r =
            399 - 400 * (y - graphers::slopefield.ymin) / (graphers::slopefield.ymax - graphers::slopefield.ymin);
        form->grafiekmousedown(1, 0, c, r);
        form->grafiekmouseup(1, 0, c, r);
    }
    // Runs the event loop until the colouring stops, within a generous bound.
    void runcolouring() {
        QElapsedTimer bound;
        bound.start();
        while (form->ictimer->enabled() && bound.elapsed() < 300000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};
