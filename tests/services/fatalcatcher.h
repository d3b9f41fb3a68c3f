// Turns the fatal stops into exceptions a test can expect, and makes the file retries fast.
#pragma once
#include <stdexcept>

#include "services/fatal.h"
#include "services/files.h"

struct diskstopped : std::runtime_error {
    diskstopped() : std::runtime_error("disk failure") {}
};

struct fatalcatcher {
    fatalcatcher() {
        services::diskfailurehandler = [] { throw diskstopped(); };
        services::fileretry.fileretrypause = 1;
    }
    ~fatalcatcher() {
        services::diskfailurehandler = nullptr;
        services::fileretry.fileretrypause = 100;
    }
};
