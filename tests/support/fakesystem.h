// The test double of the operating system: while it lives, every service of platform::os
// answers from memory (a memory load of 10 %, an empty clipboard, a desktop photograph the
// test gives, printers that print to a PDF file when the test names one, programs that start
// and openers that succeed unless the test says otherwise, recorded by their argv, and no
// local socket server). Its end brings the real system back (`platform::os = {}`). A test
// changes a field, or replaces one service of platform::os outright.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QPrinter>

#include "platform/system.h"

struct fakesystem {
    int load = 10;           // the memory load in percent
    QImage clipboard;        // the clipboard's picture; null while it holds none
    QImage desktop;          // the photograph of the desktop
    std::string printtofile; // printers print to this PDF file; "" leaves the system's printer
    // Every program started (startprogram, startwatched and startheld alike), and whether one
    // starts (an opener: whether it reports success). A held one has no process behind it: it
    // counts as ended at once.
    std::vector<std::vector<std::string>> started;
    std::function<bool(const std::vector<std::string>& argv)> starts = [](const std::vector<std::string>&) {
        return true;
    };
    // What was sent to a peer's socket, by path.
    std::vector<std::pair<std::string, QByteArray>> told;

    fakesystem() {
        platform::os.memoryload = [this] { return load; };
        platform::os.clipboardhasimage = [this] { return !clipboard.isNull(); };
        platform::os.clipboardimage = [this] { return clipboard; };
        platform::os.setclipboardimage = [this](const QImage& image) { clipboard = image; };
        platform::os.grabdesktop = [this] { return desktop; };
        platform::os.newprinter = [this] {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            if (!printtofile.empty()) {
                printer->setOutputFormat(QPrinter::PdfFormat);
                printer->setOutputFileName(QString::fromStdString(printtofile));
            }
            return printer;
        };
        platform::os.startprogram = [this](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return starts(argv);
        };
        platform::os.startwatched = [this](const std::vector<std::string>& argv, int,
                                           const std::function<void()>& succeeded) {
            started.push_back(argv);
            const bool ok = starts(argv);
            if (ok && succeeded) succeeded();
            return ok;
        };
        platform::os.startheld = [this](const std::vector<std::string>& argv) -> std::optional<platform::heldprogram> {
            started.push_back(argv);
            if (!starts(argv)) return std::nullopt;
            return platform::heldprogram();
        };
        platform::os.askpeer = [this](const std::string& path, const QByteArray& message, int) {
            told.emplace_back(path, message);
            return platform::peeranswer{};
        };
        platform::os.servepeers = [](const std::string&, const std::function<QByteArray(const QByteArray&)>&) {
            return static_cast<QLocalServer*>(nullptr);
        };
    }
    ~fakesystem() { platform::os = {}; }
    fakesystem(const fakesystem&) = delete;
    fakesystem& operator=(const fakesystem&) = delete;
};
