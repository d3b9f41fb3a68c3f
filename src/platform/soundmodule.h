// The sound module: the ALSA sequencer and the synthesizer inside the program (FluidSynth), built
// as a shared module of our own beside the program and loaded at the first MIDI need, so that a
// start never loads the synthesizer's long chain of audio libraries. The module offers one table
// of plain functions; the MIDI output layer (midi.h) holds everything else.
#pragma once

namespace platform {

// Raised whenever the table changes; the layer refuses a module of another version.
inline constexpr int soundmoduleversion = 1;
// The module's file in the program folder, and the one function it exports.
inline constexpr const char* soundmodulefile = "vimranosound.so";
inline constexpr const char* soundmoduleentry = "vimrano_soundmodule";

struct soundmoduletable {
    int version;

    // ---- ALSA sequencer ----
    // Calls `found` with each writable port of a synthesizer, hardware or software, in the
    // sequencer's order ("Midi Through" never); nothing when the system has no sequencer.
    void (*listports)(void (*found)(void* context, int client, int port, const char* name), void* context);
    // A connection of our own output port to that port; null when it cannot be made.
    void* (*openport)(int client, int port);
    void (*closeport)(void* port);
    // One short message as one sequencer event to the port's subscribers.
    void (*sendport)(void* port, int status, int data1, int data2);

    // ---- The synthesizer ----
    // Makes the synthesizer once per run (true when it is there); its soundfont loads on a
    // thread of its own and messages sent meanwhile wait for it.
    bool (*makesynth)(const char* soundfont);
    // Starts the audio with the first driver of the list that opens; false when none does.
    bool (*startaudio)(const char* const* drivers, int count);
    void (*stopaudio)();
    void (*synthsend)(int status, int data1, int data2);
    bool (*synthready)();
    bool (*synthrender)(float* left, float* right, int frames);
    bool (*synthprogram)(int channel, int* bank, int* program);
    int (*synthvoices)();
};

using soundmoduleentrypoint = const soundmoduletable* (*)();

} // namespace platform
