#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "mainwindow/startup.h"
#include "support/tempfolder.h"

using namespace mainwindow;

namespace {
environmentlookup fakeenvironment(std::map<std::string, std::string> values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}
} // namespace

TEST(startup, netfilefolders) {
    const auto env = fakeenvironment(
        {{"HOME", "/home/teacher"}, {"SCHOOL", "/srv/school"}, {"SELF", "%SELF%x"}, {"SPACED", "  /a b  "}});
    struct {
        std::string file, expected;
    } cases[] = {
        {"", "/home/teacher/Vimrano"},
        {"  \r\n  \r\n", "/home/teacher/Vimrano"},
        {"D:/Class Data/", "D:/Class Data/Vimrano"}, // case kept on this system
        {"X:\\a\r\nb", "X:/ab/Vimrano"},             // lines run together
        {"%nosuchname%/data", "/data/Vimrano"},
        {"%SCHOOL%/boards", "/srv/school/boards/Vimrano"},
        {"%SELF%/y", "%SELF%x/y/Vimrano"}, // a value naming itself is not expanded again
        {"%homedrive%%homepath%/klas", "/home/teacher/klas/Vimrano"},
        {"%SPACED%", "/a b/Vimrano"},
        {"50% of %SCHOOL", "50SCHOOL/Vimrano"}, // "% of %" is a reference to nothing
    };
    for (const auto& c : cases) EXPECT_EQ(netfolder(c.file, env), c.expected) << c.file;
}

TEST(startup, datafolderchoice) {
    tempfolder t;
    const auto env = fakeenvironment({{"HOME", t.str() + "/home"}});
    // Nothing beside the program: the data lives in the home folder.
    folderchoice c = choosefolders(t.str() + "/prog", t.str() + "/home", env);
    EXPECT_EQ(c.datafolder, t.str() + "/home/Vimrano");
    EXPECT_EQ(c.programfolder, t.str() + "/prog");
    EXPECT_FALSE(c.fromstick);
    // A writable "Vimrano" subfolder of the program folder wins.
    std::filesystem::create_directories(t.path / "prog" / "Vimrano");
    c = choosefolders(t.str() + "/prog", t.str() + "/home", env);
    EXPECT_EQ(c.datafolder, t.str() + "/prog/Vimrano");
    EXPECT_EQ(c.programfolder, t.str() + "/prog/Vimrano");
    // A "net" file there names another folder.
    std::ofstream(t.path / "prog" / "Vimrano" / "net") << "%HOME%/school\r\n";
    c = choosefolders(t.str() + "/prog", t.str() + "/home", env);
    EXPECT_EQ(c.datafolder, t.str() + "/home/school/Vimrano");
    EXPECT_TRUE(isremovablemount("/media/teacher/STICK/vimrano"));
    EXPECT_TRUE(isremovablemount("/run/media/teacher/STICK"));
    EXPECT_FALSE(isremovablemount("/home/media/x"));
}

// The school-wide "net" file of an installed program: read when the program folder has none, and
// the one beside the program wins over it. The installed program's folder (no "Vimrano"
// subfolder, not on a removable drive) keeps the data in the home folder.
TEST(startup, schoolwidenetfile) {
    struct {
        const char* name;
        const char* besideprogram; // the "net" file beside the program, nullptr for none
        const char* schoolwide;    // the one in the school-wide folder, nullptr for none
        const char* datafolder;    // under the temporary folder
    } cases[] = {
        {"neither", nullptr, nullptr, "/home/Vimrano"},
        {"school-wide only", nullptr, "%HOME%/class", "/home/class/Vimrano"},
        {"beside the program only", "%HOME%/room", nullptr, "/home/room/Vimrano"},
        {"both: beside the program first", "%HOME%/room", "%HOME%/class", "/home/room/Vimrano"},
        {"an empty school-wide file: the home folder", nullptr, "", "/home/Vimrano"},
    };
    // A program with a data folder of its own beside it keeps it: the machine's file is not its.
    {
        tempfolder t;
        std::filesystem::create_directories(t.path / "prog" / "Vimrano");
        std::filesystem::create_directories(t.path / "etc");
        std::ofstream(t.path / "etc" / "net") << "%HOME%/class\n";
        const auto env = fakeenvironment({{"HOME", t.str() + "/home"}});
        const folderchoice c = choosefolders(t.str() + "/prog", t.str() + "/home", env, t.str() + "/etc");
        EXPECT_EQ(c.datafolder, t.str() + "/prog/Vimrano");
    }
    for (const auto& k : cases) {
        tempfolder t;
        const std::filesystem::path program = t.path / "usr" / "lib" / "vimrano", school = t.path / "etc" / "vimrano";
        std::filesystem::create_directories(program);
        std::filesystem::create_directories(school);
        if (k.besideprogram) std::ofstream(program / "net") << k.besideprogram << "\n";
        if (k.schoolwide) std::ofstream(school / "net") << k.schoolwide << "\n";
        const auto env = fakeenvironment({{"HOME", t.str() + "/home"}});
        const folderchoice c = choosefolders(program.string(), t.str() + "/home", env, school.string());
        EXPECT_EQ(c.datafolder, t.str() + k.datafolder) << k.name;
        EXPECT_EQ(c.programfolder, program.string()) << k.name;
        EXPECT_FALSE(c.fromstick) << k.name;
    }
    EXPECT_EQ(schoolwidefolder, "/etc/vimrano");
}

// The school-wide "boards" file is found where the "net" file is: beside the program first, then in
// the school-wide folder, which a program keeping its data beside itself never reads.
TEST(startup, schoolwideboardsfile) {
    struct {
        const char* name;
        bool besideprogram, schoolwide, owndata;
        const char* found; // "program", "school" or "" for none
    } cases[] = {
        {"neither", false, false, false, ""},
        {"school-wide only", false, true, false, "school"},
        {"beside the program only", true, false, false, "program"},
        {"both: beside the program first", true, true, false, "program"},
        {"a copy with its own data: not the machine's", false, true, true, ""},
        {"a copy with its own data: its own file", true, true, true, "program"},
    };
    for (const auto& k : cases) {
        tempfolder t;
        const std::filesystem::path program = t.path / "program", school = t.path / "school";
        std::filesystem::create_directories(program);
        std::filesystem::create_directories(school);
        if (k.besideprogram) std::ofstream(program / "boards") << "site = a\n";
        if (k.schoolwide) std::ofstream(school / "boards") << "site = b\n";
        // A file of another name is not the one asked for.
        std::ofstream(school / "boards.old") << "site = c\n";
        const std::string found = schoolfile("boards", program.string(), k.owndata, school.string());
        const std::string expected = *k.found ? (t.path / k.found / "boards").string() : "";
        EXPECT_EQ(found, expected) << k.name;
    }
}

TEST(startup, boardsfiletext) {
    struct {
        const char* text;
        const char* site;
        const char* app;
    } cases[] = {
        {"", "vimrano-boards", "vimrano.asp"},
        {"site=boards.school.example\n", "boards.school.example", "vimrano.asp"},
        {"  SITE =  boards.school.example:8080  \r\naspapp\t=\tshare/up.asp\r\n", "boards.school.example:8080",
         "share/up.asp"},
        {"# the school's server\nsite = [fd00::5]:8080 # since May\n", "[fd00::5]:8080", "vimrano.asp"},
        {"#site = old.example\nsite = new.example", "new.example", "vimrano.asp"}, // no line end at the end
        {"site =\naspapp = \n", "vimrano-boards", "vimrano.asp"},                  // empty values: built-in
        {"boards.school.example\nhost = x\n", "vimrano-boards", "vimrano.asp"},    // no known key
        {"site = first.example\nsite = second.example\n", "second.example", "vimrano.asp"},
    };
    for (const auto& c : cases) {
        const boardsserverchoice b = readboardsfile(c.text);
        EXPECT_EQ(b.site, c.site) << c.text;
        EXPECT_EQ(b.app, c.app) << c.text;
    }
}

// What a stored "site" or "aspapp" means: the user's own choice, or a default that was stored
// (earlier versions stored the built-in host at every first start) and must not pin the user.
TEST(startup, ownserverchoice) {
    const std::string school = "boards.school.example:8080";
    struct {
        const char* stored;
        std::string current;
        bool host;
        bool own;
        std::string inuse;
    } cases[] = {
        {"", school, true, false, school},
        {"   ", school, true, false, school},
        {"boards.vimrano.example.org", school, true, false, school},
        {"Boards.Vimrano.Example.ORG", school, true, false, school},
        {"boards.school.example:8080", school, true, false, school},
        {"BOARDS.school.example:8080 ", school, true, false, school},
        {"vimrano-boards", "vimrano-boards", true, false, "vimrano-boards"},
        {"vimrano-boards", school, true, true, "vimrano-boards"}, // the built-in host, chosen over the school's
        {" mine.example ", school, true, true, "mine.example"},
        {"boards.school.example:9090", school, true, true, "boards.school.example:9090"},
        {"vimrano.asp", "vimrano.asp", false, false, "vimrano.asp"},
        {"vimrano.asp", "share.asp", false, false, "share.asp"},
        {"Share.asp", "share.asp", false, true, "Share.asp"}, // a path: case counts
        {"", "share.asp", false, false, "share.asp"},
    };
    for (const auto& c : cases) {
        const std::string& former = c.host ? formerserverhost : builtinserverapp;
        EXPECT_EQ(ownserverchoice(c.stored, c.current, former, c.host), c.own) << c.stored << " / " << c.current;
        EXPECT_EQ(serverinuse(c.stored, c.current, former, c.host), c.inuse) << c.stored << " / " << c.current;
    }
}

TEST(startup, languagesetting) {
    struct {
        std::string value;
        int index;
    } cases[] = {{"Nederlands", 0},
                 {"english", 1},
                 {"ENGLISH", 1},
                 {"Deutsch", 2},
                 {"Francais", 3},
                 {"François", 99},
                 {"Español", 4},
                 {"ESPAÑOL", 4},
                 {"Hrvatski", 5},
                 {"Italiano", 6},
                 {"Português (Portugal)", 7},
                 {"PORTUGUÊS (BRASIL)", 8},
                 {"language.txt", 9},
                 {"Klingon", 99},
                 {"", 99},
                 {"Espa\xF1ol", 4}}; // written by an older version in its code page
    for (const auto& c : cases) EXPECT_EQ(languageofsetting(c.value), c.index) << c.value;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(languageofsetting(settingoflanguage(i)), i);
}

TEST(startup, boardmeasures) {
    struct {
        int abend, bwidth, bheight, sx, sy, w, h;
    } cases[] = {
        {1, 0, 0, 1920, 1080, 1920, 1080}, // first start: larger of 1536 x 1024 and the screen
        {1, 0, 0, 1280, 800, 1536, 1024},
        {1, 1000, 0, 1920, 1080, 1920, 1080},    // never smaller than the screen
        {1, 4096, 2048, 1920, 1080, 4096, 2048}, // exactly 8388608 pixels is accepted
        {1, 4097, 2048, 1920, 1080, 1920, 1080},
        {3, 4000, 2000, 1920, 1080, 1920, 1080}, // after repeated abnormal ends: the defaults
        {2, 2500, 1500, 1920, 1080, 2500, 1500},
    };
    for (const auto& c : cases) {
        const boardmeasures m = chooseboardmeasures(c.abend, c.bwidth, c.bheight, c.sx, c.sy);
        EXPECT_EQ(m.width, c.w) << c.bwidth;
        EXPECT_EQ(m.height, c.h) << c.bheight;
    }
}

TEST(startup, newerversion) {
    struct {
        std::string server, own;
        bool newer;
    } cases[] = {{"1.10", "1.9", true}, {"1.9", "1.10", false}, {" 2.0 ", "1.9.9", true}, {"1.0", "1", false},
                 {"", "1.0", false},    {"1.0.1", "1.0", true}, {"abc", "1.0", false}};
    for (const auto& c : cases) EXPECT_EQ(isnewerversion(c.server, c.own), c.newer) << c.server << " vs " << c.own;
}

