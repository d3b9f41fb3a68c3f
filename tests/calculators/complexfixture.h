// The complex-number calculator's window in a calculator test: the shared state cleared after
// each test, typing into a box as a keyboard does, and a box's text.
#pragma once
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "calculators/complexwindow.h"
#include "calcfixture.h"

class complexfixture : public calculatorfixture<calculators::complexwindow> {
protected:
    void TearDown() override {
        calculatorfixture<calculators::complexwindow>::TearDown();
        calculators::cmp = {};
    }
    // Types into a box and presses Enter, which moves on and commits the box.
    void enter(QLineEdit* box, const char* text) {
        box->setFocus();
        QApplication::processEvents();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
        QApplication::processEvents();
    }
    static std::string text(QLineEdit* b) { return b->text().toStdString(); }
};
