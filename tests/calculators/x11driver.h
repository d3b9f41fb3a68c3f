// Driving the real program on a real X server as a teacher does: starting processes, finding
// the program's windows, clicks, typing, keys and screen grabs.
#pragma once
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QProcess>
#include <QStringList>

namespace {

using namespace std::chrono_literals;

std::string run(const QStringList& argv, int timeoutms = 10000) {
    for (int attempt = 0;; ++attempt) {
        QProcess p;
        p.start(argv.front(), argv.mid(1));
        p.waitForFinished(timeoutms);
        const std::string errors = p.readAllStandardError().toStdString();
        // Xvfb now and then drops a fresh client; it is started again.
        if (attempt < 5 && (errors.find("could not connect to display") != std::string::npos ||
                            errors.find("Can't open display") != std::string::npos))
            continue;
        return p.readAllStandardOutput().toStdString();
    }
}

[[maybe_unused]] QByteArray runbytes(const QStringList& argv) {
    QProcess p;
    p.start(argv.front(), argv.mid(1));
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

std::string readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

std::vector<geometry> programwindows() {
    std::vector<geometry> out;
    std::istringstream ids(run({"xdotool", "search", "--onlyvisible", "--class", "vimrano"}));
    for (std::string id; ids >> id;) {
        geometry g;
        std::istringstream shell(run({"xdotool", "getwindowgeometry", "--shell", QString::fromStdString(id)}));
        for (std::string line; std::getline(shell, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const int v = std::atoi(line.c_str() + eq + 1);
            const std::string key = line.substr(0, eq);
            if (key == "X") g.x = v;
            if (key == "Y") g.y = v;
            if (key == "WIDTH") g.w = v;
            if (key == "HEIGHT") g.h = v;
        }
        out.push_back(g);
    }
    return out;
}

// A visible window of the program that passes the test, within a generous bound.
std::optional<geometry> waitforwindow(const std::function<bool(const geometry&)>& wanted, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        for (const geometry& g : programwindows())
            if (wanted(g)) return g;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

bool waitfor(const std::function<bool()>& holds, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (holds()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(100ms);
    }
}

void click(int x, int y) {
    run({"xdotool", "mousemove", QString::number(x), QString::number(y)});
    std::this_thread::sleep_for(150ms);
    run({"xdotool", "click", "1"});
    std::this_thread::sleep_for(300ms);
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
