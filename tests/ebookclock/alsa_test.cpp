// The ALSA sequencer: a synthesizer port of the test's own client is found in the device list
// and receives exactly the messages sent. Needs the sequencer device of the system.
#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/midi.h"

// Plays three channel messages through the platform's MIDI output into a writable port that the
// test itself owns, then reads them back from the same sequencer client. They are compared in the
// order sent, so a lost, reordered or altered message fails the test.
TEST(alsasequencer, synthesizerportreceivestheexactevents) {
    if (!std::filesystem::exists("/dev/snd/seq")) GTEST_SKIP() << "no ALSA sequencer here: /dev/snd/seq is absent";
    snd_seq_t* seq = nullptr;
    ASSERT_GE(snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
    snd_seq_set_client_name(seq, "Vimrano test client");
    const int port = snd_seq_create_simple_port(
        seq, "Vimrano test synth", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTHESIZER | SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(port, 0);
    platform::midifirstoutputs.clear();
    platform::midiaudiodrivers.clear();
    const auto names = platform::midioutputnames();
    int id = -1;
    // The position in the name list is the device number midioutopen takes. The port is listed as
    // client name, colon, port name, and the system's Midi Through port must not be listed.
    for (int i = 0; i < int(names.size()); ++i) {
        EXPECT_EQ(names[i].find("Midi Through"), std::string::npos) << names[i];
        if (names[i] == "Vimrano test client: Vimrano test synth") id = i;
    }
    ASSERT_GE(id, 0) << "the test's synthesizer port is not in the device list";
    const std::intptr_t handle = platform::midioutopen(id);
    ASSERT_NE(handle, 0);
    // A message is packed with the status in the low byte, then the two data bytes: 0x91 + 256 *
    // 60 + 65536 * 127 is 0x7F3C91, note on, channel 1 counted from 0, note 60, velocity 127.
    platform::midioutshortmsg(handle, 0xB1 + 256 * 0 + 65536 * 0);
    platform::midioutshortmsg(handle, 0xC1 + 256 * 14);
    platform::midioutshortmsg(handle, 0x91 + 256 * 60 + 65536 * 127);
    struct expected {
        int type, channel, a, b;
    } wanted[] = {
        {SND_SEQ_EVENT_CONTROLLER, 1, 0, 0}, {SND_SEQ_EVENT_PGMCHANGE, 1, 14, 0}, {SND_SEQ_EVENT_NOTEON, 1, 60, 127}};
    for (const expected& w : wanted) {
        snd_seq_event_t* ev = nullptr;
        // Skip the sequencer's own notices (port subscriptions) until a channel message comes.
        for (;;) {
            pollfd fds[4];
            const int n = snd_seq_poll_descriptors(seq, fds, 4, POLLIN);
            ASSERT_GT(poll(fds, nfds_t(n), 5000), 0) << "no event arrived";
            ASSERT_GE(snd_seq_event_input(seq, &ev), 0);
            if (ev->type == SND_SEQ_EVENT_CONTROLLER || ev->type == SND_SEQ_EVENT_PGMCHANGE ||
                ev->type == SND_SEQ_EVENT_NOTEON)
                break;
        }
        // The event's data is a union, so the type must match before the note or control fields
        // are read.
        ASSERT_EQ(ev->type, w.type);
        if (w.type == SND_SEQ_EVENT_NOTEON) {
            EXPECT_EQ(ev->data.note.channel, w.channel);
            EXPECT_EQ(ev->data.note.note, w.a);
            EXPECT_EQ(ev->data.note.velocity, w.b);
        } else {
            EXPECT_EQ(ev->data.control.channel, w.channel);
            if (w.type == SND_SEQ_EVENT_CONTROLLER) {
                EXPECT_EQ(int(ev->data.control.param), w.a);
            }
            // A program change carries its number in value, here 14 from a; a controller has its
            // number in param and its setting in value, so b is compared.
            EXPECT_EQ(ev->data.control.value, w.type == SND_SEQ_EVENT_CONTROLLER ? w.b : w.a);
        }
    }
    platform::midioutclose(handle);
    snd_seq_close(seq);
}
