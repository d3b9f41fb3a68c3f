// The synthesizer inside the program, heard through its samples: no audio driver is opened.
#include <cmath>
#include <filesystem>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include "ebookclock/midimodule.h"
#include "platform/midi.h"

using namespace ebookclock;

namespace {
double rms(int frames) {
    std::vector<float> left(frames), right(frames);
    EXPECT_TRUE(platform::midisynthrender(left.data(), right.data(), frames));
    double sum = 0;
    for (int i = 0; i < frames; ++i) sum += double(left[i]) * left[i] + double(right[i]) * right[i];
    return std::sqrt(sum / (2.0 * frames));
}
} // namespace

TEST(synthesizer, playsthetubularbellonchannel1) {
    if (!std::filesystem::exists(platform::midisoundfont))
        GTEST_SKIP() << "no General MIDI soundfont at " << platform::midisoundfont;
    midistate = {};
    platform::midifirstoutputs.clear();
    platform::midisynthrendering = true;
    platform::midiusealsa = false;
    midiopen();
    ASSERT_NE(midistate.midihandle, 0) << "the synthesizer did not open";
    int program = 0;
    std::string name = "bell";
    midiinstrument(1, program, name, 1);
    // The soundfont loads meanwhile; what was sent waits for it.
    QElapsedTimer loading;
    loading.start();
    while (!platform::midisynthready() && loading.elapsed() < 30000) QThread::msleep(5);
    ASSERT_TRUE(platform::midisynthready());
    int bank = -1, chosen = -1;
    ASSERT_TRUE(platform::midisynthprogram(1, bank, chosen));
    EXPECT_EQ(bank, 0);
    EXPECT_EQ(chosen, 14);
    // Silent before the note, heard after it (44100 samples a second).
    EXPECT_LT(rms(4410), 1e-6);
    midinoteon(1, 60, 127);
    const double loud = rms(44100);
    EXPECT_GT(loud, 0.005);
    // The last close leaves the ringing note alone: the audio stops only once no voice
    // sounds (or at the latest after 5 s).
    EXPECT_GT(platform::midisynthvoices(), 0);
    midiclose();
    EXPECT_EQ(midistate.midihandle, 0);
    EXPECT_TRUE(platform::midisynthsounding());
    QElapsedTimer waited;
    waited.start();
    while (platform::midisynthsounding() && waited.elapsed() < 20000) {
        rms(4410);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_FALSE(platform::midisynthsounding());
    // The synthesizer is kept for the run and opens again.
    midiopen();
    EXPECT_NE(midistate.midihandle, 0);
    EXPECT_TRUE(platform::midisynthsounding());
    midiclose();
    platform::midisynthrendering = false;
    platform::midiusealsa = true;
}
