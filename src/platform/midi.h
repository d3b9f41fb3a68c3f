// MIDI output: a list of output devices numbered from 0, opened by number, each taking short
// messages of three bytes. The ALSA sequencer and the synthesizer come from the sound module
// (soundmodule.h), loaded at the first need; without it only the outputs put first remain. The list holds, in this order, the outputs put first by the
// program's caller (tests put a recording device here), the writable ALSA sequencer ports of a
// synthesizer (never "Midi Through"), and the synthesizer inside the program (FluidSynth with
// the system's General MIDI soundfont). Handle 0 is the null sink: messages sent to it go
// nowhere, and the first one says so once on standard error. The layer sends nothing of its
// own: no note-off, no reset, no volume.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One output of the device list.
class midioutput {
public:
    virtual ~midioutput() = default;
    virtual std::string name() const = 0;
    // True when the output takes messages from now on.
    virtual bool open() = 0;
    virtual void close() = 0;
    // One message: the status byte and its data bytes (a two-byte message ignores data2).
    virtual void send(int status, int data1, int data2) = 0;
};

// Outputs that stand before the system's own in the device list (not owned).
inline std::vector<midioutput*> midifirstoutputs;

// False leaves the ALSA sequencer's ports out of the device list (tests that must reach the
// synthesizer inside the program).
inline bool midiusealsa = true;

// The names of the device list as it stands now, in identifier order.
std::vector<std::string> midioutputnames();

// Opens device `id` of the list: a handle, or 0 when that device does not open (or the
// list has no such device).
std::intptr_t midioutopen(int id);
// Closes an open handle; 0 and unknown handles are ignored.
void midioutclose(std::intptr_t handle);
// Sends one short message: status in the lowest byte, then data1, then data2.
void midioutshortmsg(std::intptr_t handle, std::uint32_t word);

// The folders the sound module is looked for in, in order, at the first need (once per run);
// empty: the program's own folder, then the build's program folder.
inline std::vector<std::string> midimodulefolders;

// The synthesizer inside the program.
// The soundfont it loads (the system's choice of General MIDI soundfont).
inline std::string midisoundfont = "/usr/share/sounds/sf2/default-GM.sf2";
// Audio drivers tried in order when the synthesizer opens; none opening means the
// synthesizer does not open.
inline std::vector<std::string> midiaudiodrivers = {"pulseaudio", "alsa"};
// Test seam: true opens the synthesizer without an audio driver; samples are then had only
// through midisynthrender.
inline bool midisynthrendering = false;
// True once the synthesizer's soundfont has loaded (it loads on a thread of its own after the
// first open; messages sent before wait for it).
bool midisynthready();
// Renders frames of stereo samples from the synthesizer (false when it was never made).
bool midisynthrender(float* left, float* right, int frames);
// The bank and program of a channel of the synthesizer (false when it was never made).
bool midisynthprogram(int channel, int& bank, int& program);
// True while the synthesizer's audio runs (an open device, or ringing notes after the last
// close; they are never cut, but end after 5 s at the latest).
bool midisynthsounding();
// Voices that still sound in the synthesizer.
int midisynthvoices();

} // namespace platform
