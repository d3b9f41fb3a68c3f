#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fatalcatcher.h"
#include "services/globals.h"
#include "services/settings.h"
#include "support/tempfolder.h"
#include "support/freshstate.h"

using namespace services;

namespace {

struct settingsfixture : ::testing::Test {
    tempfolder folder;
    fatalcatcher catcher;
    void SetUp() override {
        freshstate();
        fileretry.fileretrypause = 1; // the reset put back the pause the catcher lowers
        folders.datafolder = folder.str();
    }
    void TearDown() override { freshstate(); }
    std::string inipath() const { return folder.str() + "/Vimrano.ini"; }
    void writeini(const std::string& bytes) { std::ofstream(inipath(), std::ios::binary) << bytes; }
    std::string readini() const {
        std::ifstream in(inipath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

} // namespace

TEST_F(settingsfixture, fileloadsbyitsrules) {
    writeini("  Abc Def = 12  \r\na=b=c\r\nno equals here\r\n\r\nkey=first\r\nKEY=second\r\ncolor1=255");
    EXPECT_EQ(getsetting("abcdef"), "12");
    EXPECT_EQ(getsetting("A"), "b=c");
    EXPECT_EQ(getsetting("key"), "first");
    EXPECT_EQ(getsetting("Co Lor1"), "255");
    EXPECT_EQ(getsetting("no equals here"), "");
    putsetting("key", "third");
    EXPECT_EQ(getsetting("key"), "second"); // the second line now stands first
}

TEST_F(settingsfixture, escapesofvalues) {
    struct {
        std::string stored, expected;
    } reads[] = {
        {"#41;", "A"}, // typed by a user: "#" is not escaped
        {"#4a;", "J"},
        {"#4A;", "J"},
        {"#4;", "#4;"},
        {"#G1;", "#G1;"},
        {"##0A;", "##0A;"}, // the scan pairs the first "#" with ";" and goes on after it
        {"x#41;#42;y", "xABy"},
        {"#41", "#41"},
        {"caf#E9;", "caf\xC3\xA9"}, // a code of the 8-bit code page reads as its character
        {"#80;#41;", "\xE2\x82\xAC"
                     "A"},
    };
    std::string file;
    int i = 0;
    for (const auto& r : reads) file += "K" + std::to_string(i++) + "=" + r.stored + "\r\n";
    writeini(file);
    i = 0;
    for (const auto& r : reads) EXPECT_EQ(getsetting("k" + std::to_string(i++)), r.expected) << r.stored;

    putsetting("multi", "line one\r\nline two");
    EXPECT_EQ(getsetting("multi"), "line one\r\nline two");
    EXPECT_NE(settings.settingsstore.find("MULTI=line one#0D;#0A;line two\t"), std::string::npos);
    putsetting("hashlf", "#\n");
    EXPECT_EQ(getsetting("hashlf"), "##0A;"); // stored ##0A; and read back unchanged
    putsetting("tab", "a\tb");
    EXPECT_EQ(getsetting("tab"), "a\tb");
}

TEST_F(settingsfixture, emptyvalueremoveskeyanddropsbyprefix) {
    putsetting("gone", "x");
    putsetting("gone", "   ");
    EXPECT_EQ(getsetting("gone"), "");
    EXPECT_EQ(settings.settingsstore.find("GONE"), std::string::npos);
    for (int i = 0; i < 12; ++i) putsetting("color" + std::to_string(i), i);
    putsetting("link00", "a = b");
    putsetting("linkname00", "n");
    putsetting("colour", "keep");
    dropsettings("color");
    dropsettings("Link");
    EXPECT_EQ(getsetting("color3"), "");
    EXPECT_EQ(getsetting("linkname00"), "");
    EXPECT_EQ(getsetting("colour"), "keep");
    EXPECT_EQ(settings.settingsstore, "\tCOLOUR=keep\t");
}

TEST_F(settingsfixture, flagsandnumbers) {
    writeini("F1=-1\r\nF2=0\r\nF3=1\r\nF4=True\r\nF5=-1,0\r\nN1=2.5\r\nN2=-2.5\r\nN3=2,5\r\nN4=5\r\nN5=-1\r\n"
             "BAD1=-3!\r\nBAD2=999!\r\nBAD3=1e999\r\nHUGE=1e300");
    struct {
        const char* key;
        bool fallback, expected;
    } flags[] = {{"f1", false, true},       {"f2", true, false},  {"f3", true, false},
                 {"f4", true, false},       {"f5", false, true},  {"missing", true, true},
                 {"missing", false, false}, {"bad1", true, true}, {"bad2", false, false}};
    for (const auto& f : flags) EXPECT_EQ(getflag(f.key, f.fallback), f.expected) << f.key;

    const std::optional<double> none;
    struct {
        const char* key;
        std::optional<double> lower, upper;
        double fallback;
        long long expected;
    } numbers[] = {
        {"n1", none, none, 0, 3},     {"n2", none, none, 0, -3},  {"n3", none, none, 0, 3},
        {"n4", 0.0, 3.0, 0, 3},       {"n5", 0.0, 3.0, 0, 0},     {"missing", 0.0, 3.0, 2.5, 3},
        {"missing", 0.0, 3.0, -7, 0}, {"n4", none, 4.0, 0, 4},    {"bad1", 0.0, 10.0, 7, 7},
        {"bad2", none, none, 4, 4},   {"bad3", none, none, 5, 0}, {"huge", 0.0, 2000.0, 1, 2000},
    };
    for (const auto& n : numbers) EXPECT_EQ(getnumber(n.key, n.lower, n.upper, n.fallback), n.expected) << n.key;
}

TEST_F(settingsfixture, savesortedbytebybyteandroundtrips) {
    writeini("zeta=1\r\nCOLOR1=255\r\nCOLOR10=7\r\nb.fontsize=12\r\ntext=a#09;b\r\ndup=2\r\nDup=1\r\nword=caf#E9;");
    putsetting("Alpha", "x=y");
    putsetting("COLORA", "1");
    EXPECT_EQ(getsetting("dup"), "2"); // the first of two lines with the same key
    savesettings();
    // Both lines of a duplicate key are kept, ordered like every other line by their whole text.
    const std::string expected =
        "ALPHA=x=y\r\nB.FONTSIZE=12\r\nCOLOR10=7\r\nCOLOR1=255\r\nCOLORA=1\r\nDUP=1\r\nDUP=2\r\n"
        "TEXT=a#09;b\r\nWORD=caf#E9;\r\nZETA=1";
    EXPECT_EQ(readini(), expected);
    resetsettings();
    EXPECT_EQ(getsetting("text"), "a\tb");
    EXPECT_EQ(getsetting("dup"), "1");
    savesettings();
    EXPECT_EQ(readini(), expected); // read and written again: the same bytes
}

TEST_F(settingsfixture, emptyandsingleentrystores) {
    savesettings();
    EXPECT_EQ(readini(), "");
    resetsettings();
    putsetting("lang", "English");
    savesettings();
    EXPECT_EQ(readini(), "LANG=English");
    // The store stays in use after a save: the start-up saves once and goes on.
    putsetting("abend", 1);
    EXPECT_EQ(getsetting("lang"), "English");
    savesettings();
    EXPECT_EQ(readini(), "ABEND=1\r\nLANG=English");
}

TEST_F(settingsfixture, savereplacesthefilewholeandleavesnotemporaryfile) {
    writeini(std::string(100000, 'x') + "=1");
    putsetting("a", "1");
    savesettings();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}
