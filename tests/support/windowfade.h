// A tool window's fade-in as the X server holds it: the program fades the window in by raising
// its opacity (the _NET_WM_WINDOW_OPACITY a compositing window manager reads) step by step to
// the alpha the fade ends at. A wait for that end in place of a guessed pause: the window is
// shown, and its thread has run the fade's every tick.
#pragma once
#include <chrono>
#include <cstdlib>
#include <string>

#include <QString>
#include <QStringList>

#include "support/xtools.h"

namespace windowfade {

// The window's opacity as an alpha 0..255; -1 while it has none (or the window is gone). On the
// display named, else on the test's own.
inline int alphaof(unsigned long window, const std::string& display = "") {
    QStringList argv{"xprop", "-id", QString::number(window), "_NET_WM_WINDOW_OPACITY"};
    if (!display.empty()) argv << "-display" << QString::fromStdString(display);
    const std::string shown = xtools::run(argv);
    const auto eq = shown.find(" = ");
    if (eq == std::string::npos) return -1;
    const double value = std::strtod(shown.c_str() + eq + 3, nullptr);
    return int(value * 255.0 / 4294967295.0 + 0.5);
}

// Waits until the window's fade has come to `alpha` (230, the tool windows' own); false when it
// does not within the bound.
inline bool waitforfade(unsigned long window, int alpha = 230,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return xtools::waitfor([&] { return alphaof(window) >= alpha; }, limit);
}

} // namespace windowfade
