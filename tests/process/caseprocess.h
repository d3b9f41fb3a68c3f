// A case that runs in a process of its own (signal handlers and the toolkit's bus thread belong
// to the whole process): its application object, and its end with the verdict.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>

struct caseapp {
    int argc = 1;
    char name[16] = "process_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

// Ends the process: 0 when `holds`, else 1 with the reason on the error channel.
[[noreturn]] inline void endwith(bool holds, const std::string& why) {
    if (!holds) std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(holds ? 0 : 1);
}
