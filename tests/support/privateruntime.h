// A runtime folder of the test's own (owner only, as a session's is), set as XDG_RUNTIME_DIR
// while it lives, so the keyboard link's socket of one test meets no other; the variable is put
// back as it was afterwards.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/tempfolder.h"

struct privateruntime : tempfolder {
    privateruntime() {
        if (const char* r = std::getenv("XDG_RUNTIME_DIR")) saved = r;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", str().c_str(), 1);
    }
    ~privateruntime() {
        if (saved)
            setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    std::optional<std::string> saved;
};
