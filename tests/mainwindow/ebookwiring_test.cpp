// The e-book viewer over a real main window: its tool button shows only while a visible book
// exists, a showing that finds none takes the button away, a copy hands over to the paste
// tool, and minimising the viewer minimises the main window, which is to bring it back.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "boardwindow.h"
#include "ebookclock/ebookviewer.h"
#include "services/longwork.h"
#include "mainwindow/linkform.h"
#include "mainwindow/panelhooks.h"
#include "support/tempfolder.h"

using namespace boardwindow;
namespace fs = std::filesystem;

namespace {

// Runs act once the viewer shows (polled, so that events the main window handles first do not
// run it too early); a viewer still open after thirty seconds is closed and the test fails.
void whenshown(const std::function<void(ebookclock::ebook&)>& act) {
    auto* poll = new QTimer;
    auto started = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, act, started] {
        ebookclock::ebook* v = showntoplevel<ebookclock::ebook>();
        // Not prepared yet: the viewer shows while its books and its page are read, and the
        // teacher's input waits until they are.
        if (v && (!v->activated || !v->bookopen || services::waitingforwork())) v = nullptr;
        if (!v && ++*started < 3000) return;
        poll->stop();
        poll->deleteLater();
        if (!v) {
            ADD_FAILURE() << "the viewer did not show";
            return;
        }
        // Acted on from the event loop itself, never from inside the showing.
        QTimer::singleShot(20, [act, v] { act(*v); });
    });
    poll->start(10);
}

void makepage(const fs::path& file, int w, int h) {
    fs::create_directories(file.parent_path());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 160, 90));
    image.save(QString::fromStdString(file.string()), "JPG");
}

struct ebookwiring : fixture {
    tempfolder data;
    fs::path books;
    void SetUp() override {
        books = data.path / "ebook";
        fs::create_directories(books);
        services::folders.ebookfolder = books.string();
        ebookclock::ebookrun = {};
    }
    void TearDown() override {
        fixture::TearDown();
        services::folders.ebookfolder.clear();
        ebookclock::ebookrun = {};
    }
};

} // namespace

TEST_F(ebookwiring, thebookbuttonfollowsthevisiblebooks) {
    makepage(books / "Hidden" / "page0001.jpg", 100, 100);
    std::ofstream(books / "Hidden" / "noshow");
    build(1200, 800);
    EXPECT_FALSE(form->controller->booksshown);
    EXPECT_FALSE(panel->toolbut[16]->isVisible());
    ASSERT_TRUE(mainwindow::isbookhook);
    EXPECT_TRUE(mainwindow::isbookhook("Hidden"));
    EXPECT_FALSE(mainwindow::isbookhook("Missing"));
    form.reset();
    EXPECT_FALSE(mainwindow::anybookshook);
    EXPECT_FALSE(ebookclock::ebookhost.nobooks);

    makepage(books / "Shown" / "page0001.jpg", 100, 100);
    build(1200, 800);
    EXPECT_TRUE(form->controller->booksshown);
    EXPECT_TRUE(panel->toolbut[16]->isVisible());
    // The book is hidden meanwhile: the showing finds none, closes the viewer by itself (the
    // books are listed while the window answers, the viewer shown meanwhile) and takes the
    // button away. A viewer still open after thirty seconds is closed and the test fails.
    std::ofstream(books / "Shown" / "noshow");
    bool stayed = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (ebookclock::ebook* v = showntoplevel<ebookclock::ebook>()) {
            stayed = true;
            v->closeviewer();
        }
    });
    guard.start(30000);
    form->controller->toolbutclick(16);
    guard.stop();
    EXPECT_FALSE(stayed);
    EXPECT_FALSE(form->controller->booksshown);
    EXPECT_FALSE(panel->toolbut[16]->isVisible());
}

TEST_F(ebookwiring, acopyhandsovertothepastetool) {
    makepage(books / "Book" / "page0001.jpg", 300, 200);
    build(1200, 800);
    bool copied = false;
    whenshown([&](ebookclock::ebook& v) {
        v.ebooktoolbar(3);
        v.bladmousedown(1, 0, 10, 10);
        v.bladmousemove(1, 0, 60, 40);
        v.bladmouseup(1, 0, 60, 40);
        copied = true;
    });
    form->controller->toolbutclick(16);
    EXPECT_TRUE(copied);
    EXPECT_EQ(showntoplevel<ebookclock::ebook>(), nullptr);
    EXPECT_EQ(form->controller->toolindex, 4);
}

TEST_F(ebookwiring, minimisingtheviewerminimisesthemainwindow) {
    makepage(books / "Book" / "page0001.jpg", 300, 200);
    makepage(books / "Book" / "page0002.jpg", 300, 200);
    build(1200, 800);
    int shown = 0;
    whenshown([&](ebookclock::ebook& v) {
        ++shown;
        v.sbut[1]->click();
        v.minibut->click();
    });
    form->controller->toolbutclick(16);
    EXPECT_TRUE(form->minimised);
    EXPECT_EQ(showntoplevel<ebookclock::ebook>(), nullptr);
    EXPECT_TRUE(form->reopenebook);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(ebookclock::ebookslot.get().pageindex, 1);
}

TEST_F(ebookwiring, restoringthemainwindowbringsthevieweronitsbookandpage) {
    makepage(books / "Atlas" / "page0001.jpg", 300, 200);
    makepage(books / "Book" / "page0001.jpg", 300, 200);
    makepage(books / "Book" / "page0002.jpg", 300, 200);
    makepage(books / "Book" / "page0003.jpg", 300, 200);
    build(1200, 800);
    services::putsetting("lastbook", "Book");
    whenshown([](ebookclock::ebook& v) {
        v.sbut[1]->click();
        v.sbut[1]->click();
        v.minibut->click();
    });
    form->controller->toolbutclick(16);
    ASSERT_TRUE(form->minimised);
    ASSERT_EQ(showntoplevel<ebookclock::ebook>(), nullptr);

    // The window system brings the window back as it was: full screen. The main window's clock
    // then finds the screen it was made for.
    services::measures.screenpixelsx = QApplication::primaryScreen()->size().width();
    services::measures.screenpixelsy = QApplication::primaryScreen()->size().height();
    std::string book;
    int page = -1;
    whenshown([&](ebookclock::ebook& v) {
        book = v.currentbook;
        page = v.pageindex;
        v.closeviewer();
    });
    form->setWindowState(Qt::WindowFullScreen);
    EXPECT_FALSE(form->minimised);
    EXPECT_FALSE(form->reopenebook);
    EXPECT_EQ(book, "Book");
    EXPECT_EQ(page, 2);
    EXPECT_EQ(showntoplevel<ebookclock::ebook>(), nullptr);
}
