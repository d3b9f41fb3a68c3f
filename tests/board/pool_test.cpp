// The memory surface pool and the undo store.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/pool.h"
#include "platform/blits.h"
#include "services/fatal.h"
#include "services/globals.h"
#include "platform/system.h"
#include "support/freshstate.h"

using namespace board;

namespace {

// Thrown by the fixture's memory failure handler, so a failed allocation leaves the code under
// test at once and EXPECT_THROW can tell it from other errors by its type.
struct memoryfailed : std::runtime_error {
    memoryfailed() : std::runtime_error("memory") {}
};

class Pool : public ::testing::Test {
protected:
    // The memory load that the hook set in SetUp reports. The hook reads it anew at each call, so
    // a test can change it between two steps; 10 lies below the 90 at which the trim cases start
    // dropping snapshots.
    int load = 10;
    void SetUp() override {
        freshstate();
        platform::os.memoryload = [this] { return load; };
        services::memoryfailurehandler = [] { throw memoryfailed(); };
    }
    void TearDown() override {
        freshstate();
        // The memory load hook captures this fixture, so it must be gone before the fixture is
        // destroyed.
        platform::os = {};
        services::memoryfailurehandler = nullptr;
    }
    // n snapshots of a small pooled surface, the oldest pushed first.
    void pushsnapshots(int n) {
        // Starts at 0 because poolnew on a variable that already holds a surface would free that
        // one first.
        int dc = 0;
        dcpoolop(poolnew, dc, 10, 10);
        for (int i = 0; i < n; ++i) pushundo(dc, 0, 0, 2, 2, 0);
        dcpoolop(poolfree, dc);
    }
};

// One pool entry for whole sizes. The casts cut fractions, so the tests spell out an entry such as
// 7.5 by hand.
std::string entry(int hdc, double w, double h) {
    return std::to_string(hdc) + "," + std::to_string(int(w)) + "," + std::to_string(int(h)) + "/";
}

} // namespace

TEST_F(Pool, NewSurfacesAreAtLeastOnePixel) {
    int hdc = newdibdc(0, 0);
    ASSERT_NE(dcsurface(hdc), nullptr);
    EXPECT_EQ(dcsurface(hdc)->width(), 1);
    EXPECT_EQ(dcsurface(hdc)->height(), 1);
    // Not registered: the pool reports 0 x 0 and a copy to it copies nothing.
    double w = -1, h = -1;
    // The -1 values set above make sure the zeros were really written by this call.
    dcpoolsize(hdc, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(pooled(hdc).isnull());
}

TEST_F(Pool, TextLayoutAndLifecycle) {
    EXPECT_EQ(dcpool(), "");
    int a = 0, b = 0;
    dcpoolop(poolnew, a, 30, 20, 0x0000FF);
    dcpoolop(poolnew, b, 7.5, 3);
    EXPECT_EQ(dcpool(), "/" + entry(a, 30, 20) + std::to_string(b) + ",7.5,3/");
    EXPECT_EQ(pooled(a).point(29, 19), 0x0000FF);
    EXPECT_EQ(pooled(b).width(), 8); // 7.5 taken as whole pixels, half to even
    double w, h;
    dcpoolsize(b, w, h);
    EXPECT_EQ(w, 7.5);

    // Operation 0 on a variable that holds a surface frees the old one and appends the new.
    int olda = a;
    // The call overwrites the handle in a, hence the copy kept in olda. The new entry goes to the
    // end of the text, behind b.
    dcpoolop(poolnew, a, 5, 5);
    EXPECT_NE(a, olda);
    EXPECT_EQ(dcsurface(olda), nullptr);
    EXPECT_EQ(dcpool(), "/" + std::to_string(b) + ",7.5,3/" + entry(a, 5, 5));

    // Freeing a handle that is not registered only zeroes it.
    int stranger = newdibdc(4, 4);
    // poolfree zeroes the variable it is given, so a copy is passed and stranger still has the
    // handle for checking that the surface lives on.
    int copy = stranger;
    dcpoolop(poolfree, copy);
    EXPECT_EQ(copy, 0);
    EXPECT_NE(dcsurface(stranger), nullptr);

    dcpoolop(poolfree, b);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(dcpool(), "/" + entry(a, 5, 5));

    int none = 0;
    // Clearing works on the whole pool whatever the variable holds; a keeps its number, but no
    // surface answers to it any more.
    dcpoolop(poolclear, none);
    EXPECT_EQ(dcpool(), "");
    EXPECT_EQ(dcsurface(a), nullptr);
    int c = 0;
    dcpoolop(poolnew, c, 2, 2);
    EXPECT_EQ(dcpool(), "/" + entry(c, 2, 2));
}

TEST_F(Pool, PushClipsToTheSource) {
    // The source is 640 by 480. From x -5 with width 20, the 5 columns outside are cut, leaving x
    // 0 and width 15; from x 630 only 10 columns remain. In the last case fractions are rounded
    // first, halves to even: 9.5 and 10.5 both become 10.
    struct {
        double x, y, w, h;
        int ex, ey, ew, eh;
    } cases[] = {
        {-5, 10, 20, 30, 0, 10, 15, 30},
        {630, 470, 20, 20, 630, 470, 10, 10},
        {10, -3, 5, 5, 10, 0, 5, 2},
        {100.4, 50.6, 9.5, 10.5, 100, 51, 10, 10},
    };
    int dc = 0;
    dcpoolop(poolnew, dc, 640, 480);
    for (const auto& c : cases) {
        pushundo(dc, c.x, c.y, c.w, c.h, 0);
        int x, y, w, h, flag;
        ASSERT_TRUE(peekundo(x, y, w, h, flag));
        EXPECT_EQ(x, c.ex);
        EXPECT_EQ(y, c.ey);
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
    }
}

TEST_F(Pool, PopPutsThePixelsBack) {
    int dc = 0;
    dcpoolop(poolnew, dc, 64, 48);
    platform::Surface& s = pooled(dc);
    // Each pixel gets its own colour, since x * 3 is at most 189 and never reaches the step of
    // 1000 per row. A shifted restore would therefore show.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) s.setpixel(x, y, x * 3 + y * 1000);
    platform::Surface before = s;
    pushundo(dc, 10, 12, 20, 15, 1);
    // The text up to the first comma is the snapshot's handle, which the test cannot foresee, so
    // the comparison starts behind it.
    EXPECT_EQ(undolist().substr(undolist().find(',')), ",10,12,20,15,1/");
    s.fill(0);
    popundo(dc);
    for (int y = 12; y < 27; ++y)
        for (int x = 10; x < 30; ++x) ASSERT_EQ(s.point(x, y), before.point(x, y));
    // Just left of the rectangle the fill must remain, so the pop wrote no further than the
    // snapshot's own area.
    EXPECT_EQ(s.point(9, 12), 0);
    EXPECT_EQ(undocount(), 0);

    // Empty store: pop changes nothing, peek says so.
    popundo(dc);
    int x = -7, y, w, h, flag;
    EXPECT_FALSE(peekundo(x, y, w, h, flag));
    EXPECT_EQ(x, -7);
}

TEST_F(Pool, PopIntoASmallerTargetIsCut) {
    int big = 0, small = 0;
    dcpoolop(poolnew, big, 100, 100, 0);
    dcpoolop(poolnew, small, 50, 50, platform::white);
    // The snapshot covers 40 to 69 both ways and the target ends at 49, so only 40 to 49 arrives:
    // (49, 49) turns black and (39, 39) stays white.
    pushundo(big, 40, 40, 30, 30, 0);
    popundo(small);
    EXPECT_EQ(pooled(small).point(49, 49), 0);
    EXPECT_EQ(pooled(small).point(39, 39), platform::white);
    pushundo(big, 60, 10, 10, 10, 0); // lies right of the target: discarded
    popundo(small);
    EXPECT_EQ(undocount(), 0);
}

TEST_F(Pool, TrimByCountAndMemoryLoad) {
    // From a load of 90 on, all but the newest go; forced drops a single snapshot, even the last
    // one. The result tells whether anything was dropped.
    struct {
        int count, load;
        bool forced;
        int remaining;
        bool result;
    } cases[] = {
        {1, 95, false, 1, false}, {999, 10, false, 999, false}, {5, 95, false, 1, true},  {1, 50, true, 0, true},
        {0, 50, true, 0, false},  {3, 50, true, 2, true},       {5, 89, false, 5, false}, {5, 90, false, 1, true},
    };
    for (const auto& c : cases) {
        clearundo();
        // Pushing trims too, so the load has to be low while the store is filled and gets the
        // case's value only afterwards.
        load = 10;
        pushsnapshots(c.count);
        ASSERT_EQ(undocount(), c.count);
        load = c.load;
        EXPECT_EQ(trimundo(c.forced), c.result) << c.count << " at " << c.load;
        EXPECT_EQ(undocount(), c.remaining) << c.count << " at " << c.load;
    }
}

TEST_F(Pool, PushKeepsTheStoreBelowAThousand) {
    // The thousandth snapshot drops exactly the oldest one.
    int dc = 0;
    dcpoolop(poolnew, dc, 1000, 2);
    // The x position numbers the snapshots. The list ends with the oldest, so its tail shows x 1
    // once x 0 has been dropped.
    for (int i = 0; i < 1000; ++i) pushundo(dc, i, 0, 1, 1, 0);
    EXPECT_EQ(undocount(), 999);
    EXPECT_EQ(undolist().substr(undolist().size() - 10), "1,0,1,1,0/");
    pushsnapshots(5);
    EXPECT_EQ(undocount(), 999);
    load = 97; // memory pressure: the next push leaves one
    pushsnapshots(1);
    EXPECT_EQ(undocount(), 1);
}

TEST_F(Pool, TrimDropsTheOldest) {
    int dc = 0;
    dcpoolop(poolnew, dc, 10, 10);
    pushundo(dc, 1, 0, 1, 1, 0);
    pushundo(dc, 2, 0, 1, 1, 0);
    pushundo(dc, 3, 0, 1, 1, 0);
    trimundo(true);
    int x, y, w, h, f;
    peekundo(x, y, w, h, f);
    EXPECT_EQ(x, 3);
    popundo(dc);
    peekundo(x, y, w, h, f);
    EXPECT_EQ(x, 2);
    popundo(dc);
    EXPECT_FALSE(peekundo(x, y, w, h, f));
}

TEST_F(Pool, TypedLineStart) {
    int dc = 0;
    dcpoolop(poolnew, dc, 500, 500);
    // Pushed oldest first: a stroke, a typed character at y 70, two at y 100.
    pushundo(dc, 5, 5, 50, 50, 0);
    pushundo(dc, 300, 70, 30, 20, 1);
    pushundo(dc, 120, 100, 30, 20, 1);
    pushundo(dc, 150, 100, 30, 20, 1);
    double x = 0, y = 0;
    ASSERT_TRUE(typedlinestart(x, y));
    // The newest flagged snapshot and its neighbour share y 100; the one at y 70 ends the line.
    // The result is the leftmost x plus a third of its width: 120 + 30 / 3 = 130.
    EXPECT_DOUBLE_EQ(x, 130);
    EXPECT_DOUBLE_EQ(y, 100);

    clearundo();
    pushundo(dc, 0, 0, 10, 10, 0);
    pushundo(dc, 200, 40, 31, 20, 1);
    pushundo(dc, 0, 0, 10, 10, 0);
    ASSERT_TRUE(typedlinestart(x, y));
    // The newer unflagged snapshot is passed over, and the third of the width is not rounded.
    EXPECT_DOUBLE_EQ(x, 200 + 31 / 3.0);
    EXPECT_DOUBLE_EQ(y, 40);

    clearundo();
    pushundo(dc, 0, 0, 10, 10, 0);
    x = -1;
    EXPECT_FALSE(typedlinestart(x, y));
    EXPECT_EQ(x, -1);
}

TEST_F(Pool, NoBitmapGivesUpSnapshotsThenStops) {
    pushsnapshots(3);
    EXPECT_THROW(newdibdc(5e6, 5e6), memoryfailed);
    // All three snapshots were given up before the failure handler was called.
    EXPECT_EQ(undocount(), 0);
    // A surface that can be had after all does not stop the program.
    pushsnapshots(2);
    EXPECT_NE(newdibdc(100, 100), 0);
    EXPECT_EQ(undocount(), 2);
}

TEST_F(Pool, MemoryLoadReadsTheSystem) {
    // Takes away the fixture's hook, which would otherwise answer 10.
    platform::os = {};
    int l = memoryload();
    EXPECT_GE(l, 0);
    EXPECT_LE(l, 100);
}

// Board bitmaps that cannot be had stop the program with the memory message.
TEST_F(Pool, BoardBitmapsThatCannotBeHadStop) {
    const int w = services::measures.boardwidth, h = services::measures.boardheight;
    services::measures.boardwidth = 1000000;
    services::measures.boardheight = 1000000;
    EXPECT_THROW(sizeboard(), memoryfailed);
    services::measures.boardwidth = w;
    services::measures.boardheight = h;
    // The measures are global, so they are put back first; sizing again then shows that the board
    // recovers after a failed attempt.
    sizeboard();
    EXPECT_EQ(bitmaps.papier.width(), w);
    EXPECT_EQ(bitmaps.zonderruitjes.height(), h);
}
