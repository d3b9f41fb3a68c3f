// The e-book viewer on a 1920 x 1080 screen with a data folder of the test's own, the system
// doorway answering from memory, a time of day the test sets, and the viewer's port recorded.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <sys/stat.h>

#include "../services/fakekolvex.h"
#include "bookmaker.h"
#include "controls/popuplists.h"
#include "controls/popupwindow.h"
#include "ebookclock/ebookviewer.h"
#include "services/globals.h"
#include "services/hooks.h"
#include "services/kbframes.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/timesource.h"
#include "support/fakesystem.h"
#include "support/privateruntime.h"
#include "support/tempfolder.h"
#include "support/toolwindowfixture.h"

// Builds a throwaway environment for each viewer test and takes it down afterwards. SetUp points
// process-wide state (folders, configuration, message hook, clock, host callbacks) at this object;
// a test then writes pages with makebook, opens the window with start and drives it with key. The
// viewer's reactions are read from the recorded messages, the three counters and the colour of the
// page. TearDown has to clear the hooks, since their lambdas capture this and would dangle once
// the test object is gone.
class viewertest : public toolwindowfixture<ebookclock::ebook> {
protected:
    privateruntime runtime;
    tempfolder data;
    std::filesystem::path books;
    std::vector<std::string> messages;
    int pastes = 0, nobooks = 0, minimised = 0;
    QDateTime now{QDate(2024, 3, 5), QTime(10, 0)};
    std::unique_ptr<fakesystem> os;

    void SetUp() override {
        toolwindowfixture<ebookclock::ebook>::SetUp();
        os = std::make_unique<fakesystem>();
        books = data.path / "ebook";
        std::filesystem::create_directories(books);
        services::folders = {};
        services::folders.datafolder = data.str();
        services::folders.programfolder = data.str();
        services::folders.ebookfolder = books.string();
        services::measures.screenpixelsx = 1920;
        services::measures.screenpixelsy = 1080;
        services::config = {};
        services::config.langindex = 1;
        services::resetlangtext();
        // Records only the text and answers false at once, so no message box waits for a click.
        services::messages.showmessagehook = [this](int, const std::string& text, const std::string&) {
            messages.push_back(text);
            return false;
        };
        // Reads the member on each call, so a test moves the clock just by assigning to now.
        services::timesource = [this] { return now; };
        ebookclock::ebookrun = {};
        ebookclock::ebookhost = {[this] { ++pastes; }, [this] { ++nobooks; }, [this] { ++minimised; }};
        controls::popupadd("", "");
    }
    void TearDown() override {
        // The base class goes first, while the hooks, folders and fake system still stand; os is
        // released last.
        toolwindowfixture<ebookclock::ebook>::TearDown();
        ebookclock::ebookhost = {};
        ebookclock::ebookrun = {};
        services::timesource = nullptr;
        services::messages.showmessagehook = nullptr;
        services::config = {};
        services::folders = {};
        services::resetlangtext();
        controls::popupadd("", "");
        os.reset();
    }
    // A book of pages with these codes, w x h pixels each.
    void makebook(const std::string& name, const std::vector<int>& codes, int w = 800, int h = 1200) {
        // Adding 10000 and dropping the first digit pads to four places: code 7 gives "10007",
        // then page0007.jpg. Codes must stay within 0 to 9999, or names collide.
        for (int code : codes)
            makepage(books / name / ("page" + std::to_string(10000 + code).substr(1) + ".jpg"), code, w, h);
    }
    ebookclock::ebook& start() {
        ebookclock::ebook& v = open();
        QApplication::processEvents();
        return v;
    }
    void key(QWidget* w, int qtkey, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = "") {
        QKeyEvent down(QEvent::KeyPress, qtkey, mods, text);
        QApplication::sendEvent(w, &down);
    }
    // The colour at the middle of the page shown, as the page's code.
    QColor middlecolour(ebookclock::ebook& v) {
        // Sampled halfway across but three quarters of the way down: row 750 of a widget 1000
        // high.
        return v.blad->surface.image().pixelColor(v.blad->width() / 2, v.blad->height() * 3 / 4);
    }
    // Each channel may differ by up to 23, which leaves room for the losses of JPEG storage.
    static bool near(QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
               std::abs(a.blue() - b.blue()) < 24;
    }
};
