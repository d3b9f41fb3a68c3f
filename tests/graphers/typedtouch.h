// A value typed into a box and then a button touched, as a teacher does it at the board: the
// box is touched at its place (it takes the focus), its text is selected and the value typed
// over it with key events, and, without leaving the box, the button is touched at its place.
// The button must work with the typed value, not with what the box held before.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QPlainTextEdit>

#include "support/touch.h"

struct typedcase {
    std::string name;
    QPlainTextEdit* box;
    QString typed;
    QWidget* button;
    std::function<void()> before; // readies the window: the other boxes, the old value
    std::function<bool()> used;   // the button worked with the typed value
};

// One line for every case whose touch did not reach its box or button, or whose button did not
// work with the typed value.
inline std::vector<std::string> typedfailures(const std::vector<typedcase>& cases) {
    std::vector<std::string> failures;
    for (const typedcase& c : cases) {
        if (c.before) c.before();
        if (!touch::within(touch::tap(c.box), c.box) || !c.box->hasFocus()) {
            failures.push_back(c.name + ": the touch on the box did not give it the focus");
            continue;
        }
        c.box->selectAll();
        touch::type(c.typed);
        if (c.box->toPlainText() != c.typed) {
            failures.push_back(c.name + ": the box shows \"" + c.box->toPlainText().toStdString() + "\" after typing");
            continue;
        }
        if (!touch::within(touch::tap(c.button), c.button)) {
            failures.push_back(c.name + ": the touch did not reach the button");
            continue;
        }
        QApplication::processEvents();
        if (!c.used())
            failures.push_back(c.name + ": the button did not work with the typed \"" + c.typed.toStdString() + "\"");
    }
    return failures;
}
