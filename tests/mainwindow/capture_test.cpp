// "Copy from desktop" on the main window: the desktop's photograph fills the window (shrunk
// when the system scales the program), keys do nothing while it shows, a drag of 3 pixels or
// less copies nothing, and a band's pixels go to the clipboard, ready to be pasted.
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>

#include "board/clipboard.h"
#include "board/selection.h"
#include "boardwindow.h"
#include "mainwindow/capture.h"
#include "support/fakesystem.h"

using namespace boardwindow;

namespace {

// A desktop of w x h pixels: four coloured quarters.
QImage desktop(int w, int h) {
    QImage d(w, h, QImage::Format_RGB32);
    QPainter p(&d);
    p.fillRect(0, 0, w / 2, h / 2, QColor(255, 0, 0));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(0, 160, 0));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(0, 0, 255));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(255, 255, 0));
    return d;
}

struct capturefixture : fixture {
    fakesystem sys; // the desktop's photograph and the clipboard
    int warnings = 0;
    void grab(int w, int h) {
        mainwindow::capturewait = 0;
        sys.desktop = desktop(w, h);
        mainwindow::capturewarninghook = [this] { ++warnings; };
        board::host.grabdesktophook();
    }
    void TearDown() override {
        mainwindow::capturewarninghook = nullptr;
        mainwindow::capturewait = 3;
        fixture::TearDown();
    }
    void drag(QPoint a, QPoint b) {
        platform::PictureBox* s = form->capture->scr;
        mouse(s, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
        mouse(s, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
        mouse(s, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    }
};

} // namespace

TEST_F(capturefixture, thephotographfillsthewindowpixelforpixelorshrunk) {
    build(1920, 1080);
    struct scalecase {
        int w, h;
    };
    for (const scalecase c : {scalecase{1920, 1080}, scalecase{2400, 1350}}) {
        SCOPED_TRACE(c.w);
        grab(c.w, c.h);
        ASSERT_NE(form->capture->scr, nullptr);
        EXPECT_TRUE(form->capture->scr->isVisible());
        EXPECT_TRUE(form->isVisible()) << "the window is back";
        EXPECT_EQ(form->capture->scr->geometry(), QRect(0, 0, 1920, 1080));
        EXPECT_TRUE(form->capture->dtbox->isHidden());
        const platform::Surface& s = form->capture->scr->surface;
        // The quarters meet at the window's middle: the whole desktop lies in the window.
        EXPECT_EQ(s.point(959, 539), 0x0000FF);
        EXPECT_EQ(s.point(961, 539) & 0xFFFF00, 0x00A000 & 0xFFFF00);
        EXPECT_EQ(s.point(958, 541), 0xFF0000);
        EXPECT_EQ(s.point(1919, 1079), 0x00FFFF);
        // Keys on the board do nothing while it shows.
        int code = 8;
        board::boardkeydown(code, 0);
        screenshot(form.get(), "capture-image-" + std::to_string(c.w) + ".png");
        // A copy ends it.
        drag({10, 10}, {20, 20});
        EXPECT_TRUE(form->capture->scr->isHidden());
    }
    EXPECT_EQ(warnings, 2) << "the warning after each photograph";
}

TEST_F(capturefixture, asmalldragcopiesnothingandabandgoestotheclipboard) {
    build(1920, 1080);
    QGuiApplication::clipboard()->clear();
    grab(1920, 1080);
    drag({900, 500}, {903, 700}); // 3 pixels across: no band
    EXPECT_TRUE(form->capture->dtbox->isHidden());
    EXPECT_TRUE(form->capture->scr->isVisible()) << "the image stays for another drag";
    EXPECT_FALSE(board::clipboardhasbitmap());
    // Up and to the left over the middle, with the band showing while the button is held.
    platform::PictureBox* s = form->capture->scr;
    mouse(s, QEvent::MouseButtonPress, {1000, 600}, Qt::LeftButton, Qt::LeftButton);
    mouse(s, QEvent::MouseMove, {900, 500}, Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(form->capture->dtbox->isVisible());
    EXPECT_EQ(form->capture->dtbox->geometry(), QRect(900, 500, 101, 101));
    screenshot(form.get(), "capture-band.png");
    mouse(s, QEvent::MouseButtonRelease, {900, 500}, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(form->capture->scr->isHidden());
    ASSERT_TRUE(board::clipboardhasbitmap());
    platform::Surface copied;
    ASSERT_TRUE(board::getclipboardpicture(copied));
    EXPECT_EQ(copied.width(), 101);
    EXPECT_EQ(copied.height(), 101);
    EXPECT_EQ(copied.point(0, 0), 0x0000FF);     // red quarter
    EXPECT_EQ(copied.point(100, 100), 0x00FFFF); // yellow quarter
    EXPECT_EQ(board::bitmaps.ldpic.width(), 0) << "the scratch picture is emptied";
}
