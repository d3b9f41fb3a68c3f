// Random bytes at the readers of outside text: nothing may crash or hang.
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "expressions/errors.h"
#include "fatalcatcher.h"
#include "services/belltimes.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/numtext.h"
#include "services/settings.h"
#include "services/textutil.h"
#include "support/tempfolder.h"

using namespace services;

namespace {
std::string randombytes(std::mt19937& rng, std::size_t maxlength) {
    static const std::string interesting = "0123456789.,eEdD+-!&HhOo \t\r\n=#;:%12";
    std::string s(rng() % maxlength, '\0');
    for (char& c : s) c = rng() % 3 ? interesting[rng() % interesting.size()] : char(rng() % 256);
    return s;
}
} // namespace

TEST(robustness, randomtextatnumberreaderandtimetable) {
    std::mt19937 rng(12345);
    for (int i = 0; i < 20000; ++i) {
        std::string s = randombytes(rng, 40);
        try {
            const double v = texttonumcut(s);
            EXPECT_FALSE(std::isnan(v));
            numtotext(v);
        } catch (const expressions::apperror&) {
            // a factorial that cannot be had is reported to the caller, as intended
        }
        normtimes(s);
    }
}

TEST(robustness, randomsettingsfilesandlanguagetables) {
    fatalcatcher catcher;
    tempfolder folder;
    folders.datafolder = folder.str();
    std::mt19937 rng(99);
    for (int i = 0; i < 2000; ++i) {
        const std::string bytes = randombytes(rng, 400);
        std::ofstream(folder.str() + "/Vimrano.ini", std::ios::binary) << bytes;
        resetsettings();
        getsetting("a");
        getnumber("1", 0.0, 10.0, 5);
        getflag("=", false);
        putsetting("x", bytes);
        if (bytes.find('#') == std::string::npos) {
            EXPECT_EQ(getsetting("x"), trimblanks(bytes)) << i;
        }
        std::ofstream(folder.str() + "/language.txt", std::ios::binary) << bytes;
        resetlangtext();
        config.langindex = 9;
        for (int n : {0, 1, 5, 470}) langtext(n, bytes, "x");
    }
    resetsettings();
    resetlangtext();
    config.langindex = 99;
}
