// The sanitizers' compiled-in defaults (sanitizeroptions.cpp) still report each memory fault a
// test can make, with the stacks that say where: the fault program (sanitizerfaults.cpp) runs
// with none of the sanitizers' variables set, so that only those defaults apply.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/buildpaths.h"
#include "support/spawned.h"
#include "support/tempfolder.h"

namespace {

struct faultrun {
    int status = -1; // exit status, -1 when it did not exit
    std::string how;
    std::string errors;
};

faultrun runfault(const std::string& fault, const std::string& freedmb = "") {
    const tempfolder out;
    std::vector<std::string> env{"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "SANITIZERFAULT=" + fault};
    if (!freedmb.empty()) env.push_back("SANITIZERFAULT_FREED_MB=" + freedmb);
    spawned p(SANITIZERFAULTS, env, out.str() + "/errors.txt");
    faultrun r;
    if (!p.waitend(std::chrono::seconds(120))) {
        r.how = "still running after two minutes";
        return r;
    }
    r.how = p.how();
    for (int code = 0; code < 256 && r.status < 0; ++code)
        if (p.exitedwith(code)) r.status = code;
    r.errors = p.errors();
    return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(sanitizerdefaults, eachheapfaultandleakisreportedwithitsstacks) {
    struct faultcase {
        const char* fault;
        const char* freedmb;
        const char* report;
        std::vector<const char*> stacks; // what the report's stacks must show
    };
    const faultcase cases[] = {
        {"useafterfree", "", "ERROR: AddressSanitizer: heap-use-after-free",
         {"in readat", "freed by thread T0 here", "previously allocated by thread T0 here", "in takeblock"}},
        // Freed blocks are held back (and a touch of one reported) until the runtime's 256 MB of
        // later frees push them out: a stale pointer a test reaches after a dozen full-screen
        // pictures were freed is still caught.
        {"useafterfreelater", "100", "ERROR: AddressSanitizer: heap-use-after-free",
         {"in readat", "freed by thread T0 here", "in takeblock"}},
        {"largeuseafterfree", "", "ERROR: AddressSanitizer: heap-use-after-free",
         {"in readat", "freed by thread T0 here", "in takeblock"}},
        {"overflow", "", "ERROR: AddressSanitizer: heap-buffer-overflow",
         {"in main", "allocated by thread T0 here", "in takeblock"}},
        {"largeoverflow", "", "ERROR: AddressSanitizer: heap-buffer-overflow",
         {"in readat", "allocated by thread T0 here", "in takeblock"}},
        {"leak", "", "ERROR: LeakSanitizer: detected memory leaks",
         {"Direct leak of 4096 byte(s) in 1 object(s)", "in takeblock", "in leakablock"}},
    };
    for (const faultcase& c : cases) {
        SCOPED_TRACE(c.fault);
        const faultrun r = runfault(c.fault, c.freedmb);
        // The first report stops the program with the sanitizers' status.
        EXPECT_EQ(r.status, 1) << r.how << "\n" << r.errors;
        EXPECT_TRUE(has(r.errors, c.report)) << r.errors;
        for (const char* part : c.stacks) EXPECT_TRUE(has(r.errors, part)) << part << "\n" << r.errors;
    }
}

// The same allocations and frees done right: no report, a clean end (so a report above is the
// fault's, not the program's).
TEST(sanitizerdefaults, thesametrafficwithoutafaultendscleanly) {
    const faultrun r = runfault("none");
    EXPECT_EQ(r.status, 0) << r.how << "\n" << r.errors;
    EXPECT_FALSE(has(r.errors, "Sanitizer")) << r.errors;
}
