// What the calculators' tests on a real X server add to the shared X tools: waiting for a
// window of the program, typing, keys and screen grabs.
#pragma once
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <QImage>
#include <QString>

#include "support/xtools.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

// A visible window of the program that passes the test, within a generous bound.
std::optional<geometry> waitforwindow(const std::function<bool(const geometry&)>& wanted,
                                      std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        for (const geometry& g : programwindows())
            if (wanted(g)) return g;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

void type(const char* text) {
    run({"xdotool", "type", "--delay", "80", "--", text});
    std::this_thread::sleep_for(150ms);
}

void key(const char* name) {
    run({"xdotool", "key", name});
    std::this_thread::sleep_for(400ms);
}

std::string screens() {
    const char* s = std::getenv("VIMRANO_SCREENS");
    return s ? s : "/tmp";
}

QImage grab(const std::string& name) {
    const std::string file = screens() + "/" + name;
    run({SCREENGRAB_PROGRAM, QString::fromStdString(file)});
    return QImage(QString::fromStdString(file));
}

} // namespace
