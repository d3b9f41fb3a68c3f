#include "services/belltimes.h"

#include <cmath>
#include <cstdio>

#include "services/numtext.h"
#include "services/textutil.h"

namespace services {

std::string normtimes(const std::string& text) {
    std::string t = lowercase(text);
    for (auto [from, to] :
         {std::pair{"\\", " "}, {"h", ":"}, {".", ":"}, {";", ":"}, {"/", " "}, {",", " "}, {"\"", " "}, {"'", " "}})
        t = replacetext(t, from, to);
    t = replacetext(t, "  ", " ");
    t = replacetext(t, "::", ":");
    t = trimblanks(t) + " ";
    std::string result;
    for (const std::string& item : splittext(t, " ")) {
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos) continue;
        double h = 0, m = 0;
        try {
            h = texttonum(item.substr(0, colon));
            m = texttonum(item.substr(colon + 1));
        } catch (...) {
            continue; // a factorial of a typed "!" that fails is no time
        }
        if (h != std::floor(h) || m != std::floor(m) || h < 0 || h > 24 || m < 0 || m > 60) continue;
        char buf[16];
        std::snprintf(buf, sizeof buf, " %02d:%02d", int(h), int(m));
        result += buf;
    }
    return result.empty() ? result : result.substr(1);
}

} // namespace services
