/*
 * Checks the lookup of program texts by number: from the built-in tables, from a user's
 * language.txt, and with placeholders filled in. Each test picks a table through config.langindex
 * and calls langtext, which loads that table on demand into the shared langtable. After a load
 * loadedlang holds the index plus one, so 0 means that no table is loaded. The fixture resets the
 * shared state around each test, and a user's file has to be written before the first lookup that
 * needs it.
 */
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "fatalcatcher.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "support/tempfolder.h"
#include "support/freshstate.h"

using namespace services;

namespace {
struct langfixture : ::testing::Test {
    tempfolder folder;
    fatalcatcher catcher;
    void SetUp() override {
        freshstate();
        fileretry.fileretrypause = 1; // the reset put back the pause the catcher lowers
        // The same folder userfile writes to, so index 9 finds the test's own language.txt.
        folders.datafolder = folder.str();
    }
    void TearDown() override { freshstate(); }
    // Binary mode keeps line ends and single bytes as given. A second call replaces the file, and
    // the temporary stream closes it before the next lookup.
    void userfile(const std::string& bytes) {
        std::ofstream(folder.str() + "/language.txt", std::ios::binary) << bytes;
    }
};
} // namespace

TEST_F(langfixture, englishtexts) {
    config.langindex = 1;
    struct {
        int n;
        std::string expected;
    } cases[] = {
        {2, "Please click to remove this window."},
        {7, "A problem has occurred while accessing the hard disk or USB stick./Vimrano will be terminated."},
        {204, "Program \"Kolvex.exe\" not found./The on screen keyboard will not work."},
        {366, "Vimrano is not a multi-user application./Vimrano will be terminated."},
        {239, "pooled 2-sample t-test/(same <greek>\xCF\x83<normal> assumed)"},
        {255, "Please specify the/significance level (<greek>\xCE\xB1<normal>)."},
        {256, "The significance level (<greek>\xCE\xB1<normal>) must lie/between 0% and 50%."},
        {264, "Please enter the population mean value (<greek>\xCE\xBC<normal>)/%1."},
        {265, "Please enter the population standard deviation (<greek>\xCF\x83<normal>)/%1."},
        {266, "The population standard deviation (<greek>\xCF\x83<normal>)/must be larger than 0/%1."},
        {53, ""},
        {470, "not selected"},
        {471, "A problem has occurred while printing this e-book."},
        {479, "This picture is too large for this computer."},
        {481, "The boards server %1/is not known on this network."},
        {489, "The file %1 cannot be read or names no server."},
        {490, ""},
        {-1, ""},
    };
    // The escapes are UTF-8 Greek letters: CF 83 is sigma, CE B1 alpha, CE BC mu. Numbers -1 and
    // 490 lie outside the table and give an empty text, as does 53 inside it.
    for (const auto& c : cases) EXPECT_EQ(langtext(c.n), c.expected) << c.n;
    EXPECT_EQ(langtable.langlines.size(), 490u);
    EXPECT_EQ(langtable.loadedlang, 2);
}

TEST_F(langfixture, placeholders) {
    config.langindex = 1;
    EXPECT_EQ(langtext(19, "x", "y"), "x should be less than y.");
    // An empty argument leaves its placeholder standing, while the second one is still filled.
    EXPECT_EQ(langtext(19, "", "y"), "%1 should be less than y.");
    EXPECT_EQ(langtext(56, 56), "56% of the computer memory is in use");
    EXPECT_EQ(langtext(56, 0.5), "0.5% of the computer memory is in use");
    // An argument holding a placeholder (a file name, say) is inserted as it stands.
    EXPECT_EQ(langtext(19, "%2 and %1", "y"), "%2 and %1 should be less than y.");
}

TEST_F(langfixture, nolanguageyetgivesempty) {
    // Indexes 0 to 8 are built-in tables and 9 is the user's, so these three name no table.
    for (int index : {99, 10, 12}) {
        config.langindex = index;
        EXPECT_EQ(langtext(2), "");
    }
    EXPECT_EQ(langtable.loadedlang, 0);
}

TEST_F(langfixture, missingusertablefallsbacktodutch) {
    config.langindex = 9;
    const std::string text = langtext(7);
    // With no language.txt written, the lookup changes the setting itself to 0, not just the table
    // it reads.
    EXPECT_EQ(config.langindex, 0);
    EXPECT_EQ(langtable.loadedlang, 1);
    EXPECT_EQ(text, builtintext(0, 7));
    EXPECT_FALSE(text.empty());
}

TEST_F(langfixture, usertablereadbypositionandshorttablesafe) {
    // The position of a line decides its number, not the figure before the colon: "5:zero" becomes
    // text 0.
    userfile("5:zero\r\n9:one %1\r\nno colon here\r\n  3:  padded  ");
    config.langindex = 9;
    EXPECT_EQ(langtext(0), "zero");
    EXPECT_EQ(langtext(1, "A"), "one A");
    EXPECT_EQ(langtext(2), "no colon here");
    EXPECT_EQ(langtext(3), "padded");
    EXPECT_EQ(langtext(4), ""); // fewer than 490 lines: a missing text is empty
    // 470 stays empty while 475 below comes in English, so the English fallback starts somewhere
    // from 471 to 475.
    EXPECT_EQ(langtext(470), "");
    // A text newer than the user's table comes in English, its placeholders filled.
    EXPECT_EQ(langtext(479), "This picture is too large for this computer.");
    EXPECT_EQ(langtext(475, "currentboard.old.png"),
              "The last board was cut short: what it holds is on the board./The whole file is kept among the "
              "set-aside boards of the gallery as currentboard.old.png.");
    EXPECT_EQ(langtext(482, "b.example"), "There is no connection/with the boards server b.example.");
    EXPECT_EQ(langtext(490), "");
    EXPECT_EQ(langtable.loadedlang, 10);
    // Loaded once: a changed file is not read again while the table stays.
    userfile("0:changed");
    EXPECT_EQ(langtext(0), "zero");
}

TEST_F(langfixture, usertableinolderencodingandlfonly) {
    // A lone E9 byte is not valid UTF-8; it has to come out as the pair C3 A9.
    userfile("0:caf\xE9\n1:second");
    config.langindex = 9;
    EXPECT_EQ(langtext(0), "caf\xC3\xA9");
    EXPECT_EQ(langtext(1), "second");
}

TEST_F(langfixture, everybuiltintablehasalltexts) {
    for (int table = 0; table < 9; ++table) {
        config.langindex = table;
        EXPECT_EQ(langtext(489).empty(), false) << table;
        EXPECT_EQ(langtable.langlines.size(), 490u) << table;
        // builtintext takes its own table index, so the English text comes back whichever table is
        // loaded.
        EXPECT_EQ(builtintext(1, 7).rfind("A problem", 0), 0u);
    }
}

TEST_F(langfixture, atablethatcannotbereadisnotmarkedloaded) {
    // A language file the disk cannot even look at (a link to itself) stops the program; the
    // table counts as not loaded, so the stop's message comes from a built-in table.
    const std::string user = folder.str() + "/language.txt";
    // Resolving a link to itself fails with an error other than "not found", so the fallback to
    // Dutch does not apply.
    ASSERT_EQ(symlink(user.c_str(), user.c_str()), 0);
    config.langindex = 9;
    EXPECT_THROW(langtext(0), diskstopped);
    EXPECT_EQ(langtable.loadedlang, 0);
    EXPECT_TRUE(langtable.langlines.empty());
    // Removes the link itself; while it stood, userfile could not open the path.
    std::filesystem::remove(user);
    userfile("0:own");
    // As loadedlang stayed 0, this lookup tries the file again and succeeds.
    EXPECT_EQ(langtext(0), "own");
    EXPECT_EQ(langtable.loadedlang, 10);
}
