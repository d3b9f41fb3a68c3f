// The program's MIDI output: one output device shared by reference count among its users (the
// clock's hour strokes on channel 1, the school bell on channel 2), short messages sent to it,
// and the General MIDI instruments chosen by number or by a part of their name. Every sound
// is a note-on sent at the moment it is to sound; no note-off is ever sent.
#pragma once
#include <cstdint>
#include <string>

namespace ebookclock {

struct midimodule {
    std::intptr_t midihandle = 0;  // the open output device; 0 while none is open
    std::int16_t midirefcount = 0; // the users that hold the device
};
inline midimodule midistate;

// Takes a reference on the device; the first reference opens the first device of the list
// (identifiers 0 to 99) that opens.
void midiopen();
// Drops a reference; dropping the last one closes the device. Without a reference: nothing.
void midiclose();
// The message word: status lowest, then data1, then data2.
std::uint32_t midiword(double status, double data1, double data2);
void midimessage(double status, double data1, double data2);
void midicontrol(double channel, double controller, double value);
void midinoteon(double channel, double note, double velocity);
// Chooses bank 0 and a program on the channel. With an empty name, by number: name receives
// the program's name ("" above 127). Otherwise the n-th occurrence of the name (letter case
// ignored) in the name list chooses: program and name receive the program found (program 0
// when none is).
void midiinstrument(double channel, int& program, std::string& name, int n);
// The 128 General MIDI program names in program order, joined by "|".
std::string midinames();

} // namespace ebookclock
