// An environment variable given back to what it was before the test.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

// Keeps an environment variable as it was before the test.
struct keptenv {
    std::string name;
    std::optional<std::string> before;
    explicit keptenv(std::string n) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) before = v;
    }
    ~keptenv() {
        if (before)
            setenv(name.c_str(), before->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    keptenv(const keptenv&) = delete;
    keptenv& operator=(const keptenv&) = delete;
};
