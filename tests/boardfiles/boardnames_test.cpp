/*
 * Checks how a board's kind and paper name are turned into side file text and back, along with
 * slot paths and captions. The paper list is one string in which a NUL ends each name, and kind 13
 * means its first name, 14 its second. A kind above 12 therefore depends on the list's order, and
 * the stored name is what finds the paper again after that order changes.
 */
#include <gtest/gtest.h>

#include "boardfiles/boardnames.h"
#include "services/globals.h"

namespace {
// The NULs are added as characters, since a plain literal would be cut at its first one.
const std::string ab = std::string("A.png") + '\0' + "B.jpg" + '\0';
}

TEST(boardnames, slotstems) {
    services::folders.boardsfolder = "/d/boards/";
    EXPECT_EQ(boardfiles::boardstem(0), "/d/boards/board000");
    EXPECT_EQ(boardfiles::boardstem(25), "/d/boards/board025");
    EXPECT_EQ(boardfiles::boardstem(999), "/d/boards/board999");
}

TEST(boardnames, sidetextofthecurrentboard) {
    struct row {
        int kind;
        std::string list;
        std::string text;
    };
    for (const row& r :
         {row{5, ab, "5\r\n"}, row{0, "", "0\r\n"}, row{13, ab, "13\r\nA.png\r\n"}, row{14, ab, "14\r\nB.jpg\r\n"},
          row{14, std::string("A.png") + '\0', "14\r\n"}, row{15, ab, "15\r\n"}, row{13, "", "13\r\n"}}) {
        SCOPED_TRACE(r.kind);
        // The name is entry kind - 13; when the list has no such entry, the number is written
        // alone.
        EXPECT_EQ(boardfiles::currentsidetext(r.kind, r.list), r.text);
    }
}

TEST(boardnames, kindofthecurrentboard) {
    const std::string ba = std::string("B.jpg") + '\0' + "A.png" + '\0';
    struct row {
        std::vector<std::string> lines;
        std::string list;
        int kind;
    };
    for (const row& r : {row{{"5"}, ab, 5}, row{{}, ab, 0}, row{{"14", "B.jpg"}, ab, 14},
                         row{{"14", "B.jpg"}, ba, 13},    // B moved to the front of the list
                         row{{"14"}, ab, 0},              // no name: a custom kind above 13 is lost
                         row{{"13"}, ab, 13},             // ... 13 stays
                         row{{"14", "gone.png"}, ab, 14}, // a name no longer listed keeps the number
                         row{{"14", "b.jpg"}, ab, 14},    // names match exactly
                         row{{"-3"}, ab, 0}, row{{"2.5"}, ab, 0}, row{{"1e12"}, ab, 0}, row{{"x"}, ab, 0},
                         row{{"-3!"}, ab, 0}, row{{" 7 "}, ab, 7}}) {
        SCOPED_TRACE(r.lines.empty() ? "" : r.lines[0]);
        // A listed name outweighs the number: B.jpg first in the list turns 14 into 13. Negative,
        // fractional or unreadable numbers give 0.
        EXPECT_EQ(boardfiles::currentkind(r.lines, r.list), r.kind);
    }
}

TEST(boardnames, papernamesandcaptions) {
    EXPECT_EQ(boardfiles::paperindex("A.png", ab), 0);
    EXPECT_EQ(boardfiles::paperindex("B.jpg", ab), 1);
    // Only a whole entry matches, not a part of one.
    EXPECT_EQ(boardfiles::paperindex("png", ab), -1);
    EXPECT_EQ(boardfiles::paperindex("", ab), -1);
    EXPECT_EQ(boardfiles::custompapername(14, ab), "B.jpg");
    EXPECT_EQ(boardfiles::custompapername(12, ab), "");
    EXPECT_EQ(boardfiles::tidycaption("  two  words  "), "two words");
    EXPECT_EQ(boardfiles::tidycaption("a     b"), "a b");
}
