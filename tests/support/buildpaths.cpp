// The paths of tests/support/buildpaths.h: a name relative to the build folder or to the
// sources' top folder made whole with the folders the build wrote down (buildroots.cpp in the
// build folder). The strings stay for the life of the process: a path may be read by a static
// object's constructor or destructor, or handed on as it is.
#include "support/buildpaths.h"

#include <deque>
#include <mutex>
#include <string>

namespace vimranotest {
extern const char buildroot[];
extern const char sourceroot[];

namespace {
const char* lasting(const char* root, const char* relative) {
    std::string path = root;
    if (*relative) path.append("/").append(relative);
    static std::mutex lock;
    // Never freed: reachable from here to the end, so no leak checker counts it.
    static std::deque<std::string>* const paths = new std::deque<std::string>;
    const std::lock_guard<std::mutex> held(lock);
    for (const std::string& known : *paths)
        if (known == path) return known.c_str();
    return paths->emplace_back(std::move(path)).c_str();
}
} // namespace

const char* builtfile(const char* relative) { return lasting(buildroot, relative); }
const char* sourcefile(const char* relative) { return lasting(sourceroot, relative); }
} // namespace vimranotest
