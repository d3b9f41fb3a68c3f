/*
 * Checks which names listpapers puts into the shared paper list, first without a paper folder and
 * then with a mixed one.
 */
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "boardfiles/paperlist.h"
#include "services/globals.h"
#include "support/tempfolder.h"

TEST(paperlist, picturesofthepaperfolderonly) {
    tempfolder t;
    services::folders.datafolder = t.str();
    boardfiles::listpapers();
    EXPECT_EQ(services::folders.paperlist, ""); // no folder: no papers, nothing made
    EXPECT_FALSE(std::filesystem::exists(t.path / "paper"));
    std::filesystem::create_directories(t.path / "paper" / "sub.png");
    // Refused are a wrong last extension, a leading dot, a line break and the folder sub.png.
    for (const char* name : {"a.png", "B.JPG", "c.bmp", "notes.txt", ".hidden.png", "x.png.bak", "line\nbreak.png"})
        std::ofstream(t.path / "paper" / name) << "x";
    boardfiles::listpapers();
    std::string names = services::folders.paperlist;
    std::vector<std::string> listed;
    // Each name ends in a zero byte; text after the last one would go unnoticed.
    for (std::size_t end; (end = names.find('\0')) != std::string::npos; names.erase(0, end + 1))
        listed.push_back(names.substr(0, end));
    // Directory order is unspecified; byte order puts B before a.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"B.JPG", "a.png", "c.bmp"}));
}
