// The start-up's keyboard phase: the keyboard program is configured hidden (or started and then
// configured hidden), so the teacher's first press on the keyboard button shows it at once.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QThread>

#include "../services/fakekolvex.h"
#include "boardwindow.h"
#include "support/privateruntime.h"
#include "services/kblink.h"
#include "services/kbframes.h"

namespace {

struct startkeyboard : boardwindow::fixture {
    privateruntime runtime;
    tempfolder program;
    void SetUp() override {
        build(1920, 1080);
        services::folders.programfolder = program.str();
    }
    void TearDown() override {
        boardwindow::fixture::TearDown();
        services::kbtiming = {};
    }
};

TEST_F(startkeyboard, arunningkeyboardprogramisconfiguredhidden) {
    fakekolvex keyboard(services::kbsocketpath());
    keyboard.serve();
    for (int i = 0; i < 400 && !keyboard.listening(); ++i) QThread::msleep(5);
    ASSERT_TRUE(keyboard.listening());
    form->start->keyboard();
    const auto got = keyboard.received();
    ASSERT_EQ(got.size(), 1u);
    // Hidden, with neither font, character set nor kind, and no size step (it was running).
    EXPECT_EQ(got[0], "E" + services::kbconfig(std::nullopt, std::nullopt, std::nullopt, false, false));
    EXPECT_NE(got[0].find(";visible:0;"), std::string::npos) << got[0];
    for (const char* left : {";font:", ";charset:", ";keyboard:", ";size:"})
        EXPECT_EQ(got[0].find(left), std::string::npos) << left << " in " << got[0];
}

TEST_F(startkeyboard, anabsentkeyboardprogramisstartedfromtheprogramfolderandconfiguredhidden) {
    // The stand-in program leaves a mark; the stand-in server listens once the mark is there.
    const std::string path = program.str() + "/kolvex";
    std::ofstream(path) << "#!/bin/sh\n: > \"$(dirname \"$0\")/started\"\n";
    chmod(path.c_str(), 0755);
    fakekolvex keyboard(services::kbsocketpath());
    keyboard.serve(0, program.str() + "/started");
    form->start->keyboard();
    EXPECT_TRUE(std::filesystem::exists(program.str() + "/started"));
    const auto got = keyboard.received();
    ASSERT_EQ(got.size(), 1u);
    // A fresh program also gets its size step.
    EXPECT_EQ(got[0], "E" + services::kbconfig(std::nullopt, std::nullopt, std::nullopt, false, true));
}

} // namespace
