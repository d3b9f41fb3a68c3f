/*
 * Draws caption bar buttons and arrow buttons into picture boxes that are not shown, then reads
 * single pixels back and compares them with the expected colours. The painting tests reuse one
 * picture for several calls, so a draw must cover what the one before it left. The arrow's shape
 * is read from the picture's mask, and the resize frame is checked as a plain region.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include "controls/captionbuttons.h"

using namespace controls;

TEST(captionbuttons, closebuttonfaces) {
    platform::PictureBox pic(nullptr, 34, 28);
    // A back of -1 gives the standard caption colour; the green passed here becomes the face
    // itself, with a black cross. While pressed, back has no effect: 12345 still gives
    // pressedclosecolour.
    struct {
        bool pressed;
        int back, face, cross;
    } cases[] = {{true, 12345, pressedclosecolour, 0xFFFFFF},
                 {false, -1, captioncolour, 0xFFFFFF},
                 {false, 0x00FF00, 0x00FF00, 0}};
    for (const auto& c : cases) {
        drawclosebutton(&pic, c.pressed, c.back);
        EXPECT_EQ(pic.surface.point(1, 1), c.face);
        EXPECT_EQ(pic.surface.point(17, 14), c.cross); // the middle of the 12-pixel cross
    }
}

TEST(captionbuttons, maximiseandrestorefaces) {
    platform::PictureBox pic(nullptr, 34, 28);
    drawmaxbutton(&pic, false, false);
    EXPECT_EQ(pic.surface.point(11, 8), 0xFFFFFF); // box corner (x0, y0) = (11, 8)
    // The box is only an outline, so its middle keeps the face colour.
    EXPECT_EQ(pic.surface.point(17, 14), captioncolour);
    drawmaxbutton(&pic, true, true);
    EXPECT_EQ(pic.surface.point(1, 1), highlightcolour);
    EXPECT_EQ(pic.surface.point(11, 11), 0xFFFFFF); // lower-left box, top-left corner
    EXPECT_EQ(pic.surface.point(14, 8), 0xFFFFFF);  // upper-right box, top-left corner
    EXPECT_EQ(pic.surface.point(20, 8), 0xFFFFFF);  // the upper box's top edge, right of the lower box
    EXPECT_EQ(pic.surface.point(1, 1), highlightcolour);
}

TEST(captionbuttons, glyphsandminimise) {
    platform::PictureBox pic(nullptr, 34, 28);
    drawglyphbutton(&pic, false, 3);
    // Glyph 3 adds no mark: the sampled grid, every third pixel each way, shows the bare face.
    for (int x = 0; x < 34; x += 3)
        for (int y = 0; y < 28; y += 3) ASSERT_EQ(pic.surface.point(x, y), captioncolour);
    drawglyphbutton(&pic, true, 2);
    EXPECT_EQ(pic.surface.point(17, 14), 0xFFFFFF);
    drawglyphbutton(&pic, false, 1);
    EXPECT_EQ(pic.surface.point(17, 14), 0xFFFFFF);          // the dot
    EXPECT_EQ(pic.surface.point(17 + 5, 14), captioncolour); // between dot and ring
    drawminbutton(&pic, false);
    EXPECT_EQ(pic.surface.point(17, 20), 0xFFFFFF); // bar 6 pixels below the middle
}

TEST(captionbuttons, arrowbuttonsarecuttotheirshape) {
    platform::PictureBox pic(nullptr, 21, 21);
    arrowbutton(&pic, 0, false);
    // Both left corners are cut away, so arrow 0 narrows towards the left.
    const QRegion r = pic.mask();
    EXPECT_TRUE(r.contains(QPoint(18, 10)));
    EXPECT_FALSE(r.contains(QPoint(2, 2)));
    EXPECT_FALSE(r.contains(QPoint(2, 18)));
    EXPECT_EQ(pic.surface.point(15, 10), arrowcolour);
    arrowbutton(&pic, 3, true);
    EXPECT_EQ(pic.surface.point(10, 15), arrowhighlight);
    EXPECT_EQ(pic.surface.point(0, 20), arrowcolour); // the dark outline
}

TEST(captionbuttons, resizeframeregion) {
    // The lower right corner is thicker than the sides: (259, 159), 41 pixels in from both edges,
    // belongs to it, while (250, 150), 50 pixels in, does not.
    const QRegion r = sizeframeregion(300, 200);
    EXPECT_TRUE(r.contains(QPoint(3, 100)));
    EXPECT_TRUE(r.contains(QPoint(259, 159)));
    EXPECT_TRUE(r.contains(QPoint(293, 193)));
    EXPECT_FALSE(r.contains(QPoint(150, 100)));
    EXPECT_FALSE(r.contains(QPoint(250, 150)));
}
