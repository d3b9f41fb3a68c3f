#include "mainwindow/textwiring.h"

#include <memory>

#include "board/textform.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "services/windowhelpers.h"

namespace mainwindow {

namespace {
std::unique_ptr<board::textform> window;
}

board::textform* textwindow() { return window.get(); }

void installtextform(geoform* main) {
    window.reset();
    QObject::connect(main, &QObject::destroyed, [] { window.reset(); });
    toolwindows["textform"] = [] {
        if (!window) window = std::make_unique<board::textform>();
        services::showmodal(window.get());
    };
}

} // namespace mainwindow
