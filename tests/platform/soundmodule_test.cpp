// The sound module: the program does not link the synthesizer and its audio stack; they come
// into the process only with the first MIDI need, and a module that cannot be had leaves the null
// sink, said once.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include <QProcess>
#include <gtest/gtest.h>

#include "platform/midi.h"

namespace {

std::string loadedlibraries() {
    std::ifstream in("/proc/self/maps");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// The libraries only the bell needs, as the dynamic loader resolves the program's own list.
TEST(soundmodule, theprogramlinksnoaudiolibrary) {
    QProcess ldd;
    ldd.start("ldd", {VIMRANO_PROGRAM});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const std::string needed = ldd.readAllStandardOutput().toStdString();
    ASSERT_NE(needed.find("libQt6Widgets"), std::string::npos) << needed;
    for (const char* library : {"libfluidsynth", "libasound", "libpulse", "libsndfile", "libjack", "libpipewire"})
        EXPECT_EQ(needed.find(library), std::string::npos) << library << " is linked:\n" << needed;
}

TEST(soundmodule, thesynthesizercomesintotheprocessatitsfirstneed) {
    if (!std::filesystem::exists(platform::midisoundfont))
        GTEST_SKIP() << "no General MIDI soundfont at " << platform::midisoundfont;
    EXPECT_EQ(loadedlibraries().find("libfluidsynth"), std::string::npos);
    EXPECT_EQ(loadedlibraries().find("vimranosound"), std::string::npos);
    platform::midifirstoutputs.clear();
    platform::midiusealsa = false;
    platform::midisynthrendering = true;
    const auto names = platform::midioutputnames();
    ASSERT_EQ(names, std::vector<std::string>{"Vimrano synthesizer"});
    const std::intptr_t handle = platform::midioutopen(0);
    ASSERT_NE(handle, 0);
    const std::string maps = loadedlibraries();
    EXPECT_NE(maps.find("vimranosound.so"), std::string::npos);
    EXPECT_NE(maps.find("libfluidsynth"), std::string::npos);
    platform::midioutclose(handle);
    platform::midisynthrendering = false;
    platform::midiusealsa = true;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Without the module only the outputs put first remain: the synthesizer does not open, and
// messages go to the null sink, which says so once; why the module is missing is said once too.
TEST(soundmoduledeathtest, amissingmoduleleavesthenullsink) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: the module is looked for once per run
    EXPECT_EXIT(
        {
            const std::string said = "/tmp/vimrano-soundmodule-" + std::to_string(getpid()) + ".txt";
            if (!std::freopen(said.c_str(), "w", stderr)) std::exit(2);
            platform::midimodulefolders = {"/nonexistent/folder"};
            platform::midifirstoutputs.clear();
            platform::midisynthrendering = true;
            const auto names = platform::midioutputnames();
            if (names != std::vector<std::string>{"Vimrano synthesizer"}) std::exit(3);
            if (platform::midioutopen(0) != 0 || platform::midioutopen(0) != 0) std::exit(4);
            for (int i = 0; i < 3; ++i) platform::midioutshortmsg(0, 0x91 + 256 * 60 + 65536 * 127);
            if (platform::midisynthready() || platform::midisynthvoices() != 0) std::exit(5);
            std::fflush(stderr);
            std::ifstream in(said);
            std::stringstream text;
            text << in.rdbuf();
            std::remove(said.c_str());
            if (occurrences(text.str(), "the sound module vimranosound.so could not be loaded (not found)") != 1)
                std::exit(6);
            if (occurrences(text.str(),
                            "no MIDI output device is open; the bell and the clock strokes are not heard") != 1)
                std::exit(7);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
