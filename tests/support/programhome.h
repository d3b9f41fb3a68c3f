// A home folder for runs of the real program: a private runtime folder for its sockets and,
// when given, the settings file it starts with.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "support/tempfolder.h"

struct programhome : tempfolder {
    explicit programhome(const std::string& settings = "") {
        std::filesystem::create_directories(path / "run");
        std::filesystem::permissions(path / "run", std::filesystem::perms::owner_all);
        if (settings.empty()) return;
        std::filesystem::create_directories(path / "Vimrano");
        std::ofstream(path / "Vimrano" / "Vimrano.ini", std::ios::binary) << settings;
    }
    std::string runtime() const { return str() + "/run"; }
};
