#include <gtest/gtest.h>

#include "ebookclock/midimodule.h"
#include "recordingmidi.h"

using namespace ebookclock;

TEST(midimodule, namelisthas128namesin1632characters) {
    const std::string names = midinames();
    EXPECT_EQ(names.size(), 1632u);
    EXPECT_EQ(std::count(names.begin(), names.end(), '|'), 127);
    EXPECT_EQ(names.back(), 't'); // no separator after the last name
    EXPECT_NE(names.find("|Lead 1(Square Wave)|"), std::string::npos);
    EXPECT_NE(names.find("| Lead 8 (Bass + Lead)|"), std::string::npos);
    EXPECT_NE(names.find("|Basson|"), std::string::npos);
}

TEST(midimodule, instrumentbynumbergivesthenameandkeepstheprogram) {
    recordingmidi device;
    midiopen();
    const struct {
        int program;
        std::string name;
    } cases[] = {{0, "Acoustic Grand Piano"}, {14, "Tubular Bell"}, {127, "Gun Shot"}, {128, ""}};
    for (const auto& c : cases) {
        device.events.clear();
        int program = c.program;
        std::string name;
        midiinstrument(1, program, name, 1);
        EXPECT_EQ(name, c.name) << c.program;
        EXPECT_EQ(program, c.program);
        // Bank 0, then the program, on channel 1; nothing else.
        EXPECT_EQ(device.events, (std::vector<midievent>{message(0xB1, 0, 0), message(0xC1, c.program & 0xFF, 0)}))
            << c.program;
    }
    // Any program not above 0 names the first instrument.
    int program = -5;
    std::string name;
    midiinstrument(1, program, name, 1);
    EXPECT_EQ(name, "Acoustic Grand Piano");
    EXPECT_EQ(program, -5);
    midiclose();
}

TEST(midimodule, instrumentbynamefindsthenthoccurrence) {
    recordingmidi device;
    midiopen();
    const struct {
        std::string search;
        int n;
        int program;
        std::string name;
    } cases[] = {
        {"bell", 1, 14, "Tubular Bell"},
        {"BELL", 1, 14, "Tubular Bell"},
        {"bell", 2, 112, "Tinkle Bell"},
        {"bell", 3, 0, "Acoustic Grand Piano"}, // a failed search chooses program 0 ...
        {"bell", 4, 14, "Tubular Bell"},        // ... and the next one starts again at the front
        {"piano", 5, 4, "Electric Piano 1"},
        {"organ", 2, 17, "Percussive Organ"},
        {"lead 8", 1, 87, " Lead 8 (Bass + Lead)"},
        {"no such instrument", 1, 0, "Acoustic Grand Piano"},
        {"bell", 0, 0, "Acoustic Grand Piano"},
        {"Piano|Bright", 1, 0, "Acoustic Grand Piano"}, // the separator never matches
    };
    for (const auto& c : cases) {
        device.events.clear();
        int program = 99;
        std::string name = c.search;
        midiinstrument(2, program, name, c.n);
        EXPECT_EQ(program, c.program) << c.search << " " << c.n;
        EXPECT_EQ(name, c.name) << c.search << " " << c.n;
        EXPECT_EQ(device.events, (std::vector<midievent>{message(0xB2, 0, 0), message(0xC2, c.program, 0)}));
    }
    midiclose();
}

TEST(midimodule, referencecountsharesonedevice) {
    recordingmidi device;
    midiopen();
    midiopen();
    EXPECT_EQ(midistate.midirefcount, 2);
    EXPECT_NE(midistate.midihandle, 0);
    midiclose();
    EXPECT_EQ(midistate.midirefcount, 1);
    EXPECT_NE(midistate.midihandle, 0); // still open for the other user
    EXPECT_EQ(device.events, std::vector<midievent>{opened()});
    midiclose();
    EXPECT_EQ(midistate.midirefcount, 0);
    EXPECT_EQ(midistate.midihandle, 0);
    EXPECT_EQ(device.events, (std::vector<midievent>{opened(), closed()}));
    // A close without a reference changes nothing.
    midiclose();
    EXPECT_EQ(midistate.midirefcount, 0);
    EXPECT_EQ(device.events.size(), 2u);
    // A new first reference opens again.
    midiopen();
    EXPECT_EQ(device.events.back(), opened());
    midiclose();
}

TEST(midimodule, messagewordsreachthedevicebytebybyte) {
    EXPECT_EQ(midiword(145, 60, 127), 8338577u);
    EXPECT_EQ(midiword(144.5, 0, 0), 144u); // halves to even
    recordingmidi device;
    // Nothing is recorded while no device is open: messages then go to handle 0.
    midimessage(145, 60, 127);
    midinoteon(1, 60, 127);
    EXPECT_TRUE(device.events.empty());
    midiopen();
    midimessage(145, 60, 127);
    midinoteon(2, 72, 100);
    midicontrol(3, 7, 90);
    midiclose();
    midinoteon(1, 60, 127);
    EXPECT_EQ(device.events, (std::vector<midievent>{opened(), message(145, 60, 127), message(0x92, 72, 100),
                                                     message(0xB3, 7, 90), closed()}));
}

TEST(midimodule, adevicethatdoesnotopenleavesthenextonetotry) {
    recordingmidi second;
    recordingmidi first; // put in front of the other
    first.accepts = false;
    midiopen();
    midinoteon(1, 60, 127);
    midiclose();
    EXPECT_TRUE(first.events.empty());
    EXPECT_EQ(second.events, (std::vector<midievent>{opened(), message(0x91, 60, 127), closed()}));
    // None opens: the reference is counted all the same, messages go nowhere.
    second.accepts = false;
    midiopen();
    EXPECT_EQ(midistate.midirefcount, 1);
    EXPECT_EQ(midistate.midihandle, 0);
    midinoteon(1, 60, 127);
    midiclose();
    EXPECT_EQ(midistate.midirefcount, 0);
    EXPECT_EQ(second.events.size(), 3u);
}
