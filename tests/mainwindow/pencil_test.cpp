// The pencil sprite on the main window's board: with the setting on it follows the pen while
// a stroke is drawn and goes at the release, leaving the cross; with the setting off the
// cross stays throughout.
#include "board/pointers.h"
#include "boardwindow.h"

using namespace boardwindow;

namespace {
struct pencilfixture : fixture {};
} // namespace

TEST_F(pencilfixture, thespritefollowsthepenonlywhilewritingwiththesettingon) {
    build(1920, 1080);
    struct strokecase {
        bool pencil;
        bool sprite;
    };
    const strokecase cases[] = {{true, true}, {false, false}};
    for (const strokecase& c : cases) {
        SCOPED_TRACE(c.pencil);
        board::pointers.pencilpointer = c.pencil;
        QPoint at(500, 500);
        board::pointerposhook = [&] { return board->mapToGlobal(at); };
        press(at);
        at = {560, 470};
        move(at);
        ASSERT_NE(board::pointers.pot, nullptr);
        EXPECT_EQ(board::potshown(), c.sprite);
        if (c.sprite) {
            const int side = board::pointers.pot->width();
            EXPECT_EQ(board::pointers.pot->geometry(), QRect(560, 470 - side, side, side)) << "the tip at the pointer";
            EXPECT_EQ(services::pointershape(board), 99) << "no system pointer";
            screenshot(form.get(), "pencil-while-writing.png");
        }
        release(at);
        EXPECT_FALSE(board::potshown()) << "gone when the stroke ends";
        EXPECT_EQ(services::pointershape(board), 2) << "the cross again";
        EXPECT_TRUE(inkat(530, 485)) << "the stroke itself is drawn";
    }
    board::pointerposhook = nullptr;
}
