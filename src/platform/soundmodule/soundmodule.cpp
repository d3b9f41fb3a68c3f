// The sound module (see platform/soundmodule.h): the ALSA sequencer's synthesizer ports and the
// FluidSynth synthesizer with the General MIDI soundfont, behind one table of plain functions.
// Nothing of Qt: the MIDI output layer that loads the module keeps the timers.
#include <alsa/asoundlib.h>
#include <fluidsynth.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/soundmodule.h"

namespace {

// ---- ALSA sequencer ----

void quietalsa(const char*, int, const char*, int, const char*, ...) {}

// The program's one sequencer client, made at the first need and kept; null when the
// system has no sequencer.
snd_seq_t* sequencer() {
    static snd_seq_t* seq = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        // The library's own complaints (no sequencer on this system) stay off the terminal.
        snd_lib_error_set_handler(quietalsa);
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
            seq = nullptr;
        else
            snd_seq_set_client_name(seq, "Vimrano");
    }
    return seq;
}

struct seqport {
    int client, port;
    int ownport;
    snd_midi_event_t* decoder;
};

void listports(void (*found)(void*, int, int, const char*), void* context) {
    snd_seq_t* seq = sequencer();
    if (!seq) return;
    const int self = snd_seq_client_id(seq);
    snd_seq_client_info_t* cinfo;
    snd_seq_port_info_t* pinfo;
    snd_seq_client_info_alloca(&cinfo);
    snd_seq_port_info_alloca(&pinfo);
    snd_seq_client_info_set_client(cinfo, -1);
    while (snd_seq_query_next_client(seq, cinfo) >= 0) {
        const int client = snd_seq_client_info_get_client(cinfo);
        if (client == self || client == SND_SEQ_CLIENT_SYSTEM) continue;
        const std::string clientname = snd_seq_client_info_get_name(cinfo);
        snd_seq_port_info_set_client(pinfo, client);
        snd_seq_port_info_set_port(pinfo, -1);
        while (snd_seq_query_next_port(seq, pinfo) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(pinfo);
            const unsigned type = snd_seq_port_info_get_type(pinfo);
            const std::string portname = snd_seq_port_info_get_name(pinfo);
            const unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
            if ((caps & writable) != writable) continue;
            if (!(type & (SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_SYNTHESIZER))) continue;
            if (clientname.find("Midi Through") != std::string::npos ||
                portname.find("Midi Through") != std::string::npos)
                continue;
            const std::string name = clientname + ": " + portname;
            found(context, client, snd_seq_port_info_get_port(pinfo), name.c_str());
        }
    }
}

void* openport(int client, int port) {
    snd_seq_t* seq = sequencer();
    if (!seq) return nullptr;
    const int own = snd_seq_create_simple_port(seq, "Vimrano out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                               SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (own < 0) return nullptr;
    snd_midi_event_t* decoder = nullptr;
    if (snd_seq_connect_to(seq, own, client, port) < 0 || snd_midi_event_new(16, &decoder) < 0) {
        if (decoder) snd_midi_event_free(decoder);
        snd_seq_delete_simple_port(seq, own);
        return nullptr;
    }
    return new seqport{client, port, own, decoder};
}

void closeport(void* handle) {
    auto* p = static_cast<seqport*>(handle);
    snd_seq_t* seq = sequencer();
    if (!p || !seq) return;
    snd_seq_disconnect_to(seq, p->ownport, p->client, p->port);
    snd_seq_delete_simple_port(seq, p->ownport);
    snd_midi_event_free(p->decoder);
    delete p;
}

void sendport(void* handle, int status, int data1, int data2) {
    auto* p = static_cast<seqport*>(handle);
    snd_seq_t* seq = sequencer();
    if (!p || !seq) return;
    // The byte decoder makes one sequencer event of the message; a two-byte message is
    // complete before its third byte, which is then not fed (it would start another).
    snd_midi_event_reset_encode(p->decoder);
    const unsigned char bytes[3] = {static_cast<unsigned char>(status), static_cast<unsigned char>(data1),
                                    static_cast<unsigned char>(data2)};
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    for (unsigned char b : bytes) {
        if (snd_midi_event_encode_byte(p->decoder, b, &ev) == 1) {
            snd_seq_ev_set_source(&ev, p->ownport);
            snd_seq_ev_set_subs(&ev);
            snd_seq_ev_set_direct(&ev);
            snd_seq_event_output_direct(seq, &ev);
            break;
        }
    }
}

// ---- The synthesizer ----

// The synthesizer, made at the first open and kept for the run. Its soundfont loads on a
// thread of its own, so an open never holds up the window; messages sent meanwhile wait and
// are played as soon as it has loaded.
struct synthengine {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;
    bool failed = false; // the synthesizer could not be made

    std::mutex lock;                         // guards what follows, shared with the loading thread
    bool loaded = false;                     // the soundfont is in (or failed to load)
    std::vector<std::array<int, 3>> waiting; // messages sent before it was
    fluid_midi_event_t* event = nullptr;
};

// Never destroyed: the loading thread may still run while the program ends.
synthengine& engine() {
    static synthengine* e = new synthengine;
    return *e;
}

void quietlog(int, const char*, void*) {}

// One short message to the synthesizer through its MIDI event handler (lock held).
void handle(synthengine& e, int status, int data1, int data2) {
    fluid_midi_event_t* ev = e.event;
    const int type = status & 0xF0;
    fluid_midi_event_set_type(ev, type);
    fluid_midi_event_set_channel(ev, status & 0x0F);
    switch (type) {
    case 0x80:
    case 0x90:
        fluid_midi_event_set_key(ev, data1);
        fluid_midi_event_set_velocity(ev, data2);
        break;
    case 0xA0:
        fluid_midi_event_set_key(ev, data1);
        fluid_midi_event_set_value(ev, data2);
        break;
    case 0xB0:
        fluid_midi_event_set_control(ev, data1);
        fluid_midi_event_set_value(ev, data2);
        break;
    case 0xC0:
    case 0xD0: fluid_midi_event_set_program(ev, data1); break;
    case 0xE0: fluid_midi_event_set_pitch(ev, data1 | (data2 << 7)); break;
    default: return; // system messages are no short channel messages
    }
    fluid_synth_handle_midi_event(e.synth, ev);
}

void loadsoundfont(std::string path) {
    synthengine& e = engine();
    const bool ok = fluid_synth_sfload(e.synth, path.c_str(), 1) != FLUID_FAILED;
    if (!ok) std::fputs("vimrano: the General MIDI soundfont could not be loaded; the bell is not heard\n", stderr);
    std::lock_guard<std::mutex> hold(e.lock);
    if (ok)
        for (const auto& m : e.waiting) handle(e, m[0], m[1], m[2]);
    e.waiting.clear();
    e.loaded = true;
}

bool makesynth(const char* soundfont) {
    synthengine& e = engine();
    if (e.synth) return true;
    if (e.failed) return false;
    for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, quietlog, nullptr);
    e.settings = new_fluid_settings();
    if (e.settings) e.synth = new_fluid_synth(e.settings);
    if (e.synth) e.event = new_fluid_midi_event();
    if (!e.synth || !e.event) {
        if (e.synth) delete_fluid_synth(e.synth);
        if (e.settings) delete_fluid_settings(e.settings);
        e.settings = nullptr;
        e.synth = nullptr;
        e.failed = true;
        return false;
    }
    std::thread(loadsoundfont, std::string(soundfont)).detach();
    return true;
}

bool startaudio(const char* const* drivers, int count) {
    synthengine& e = engine();
    if (!e.synth) return false;
    for (int i = 0; i < count && !e.driver; ++i) {
        if (fluid_settings_setstr(e.settings, "audio.driver", drivers[i]) == FLUID_FAILED) continue;
        e.driver = new_fluid_audio_driver(e.settings, e.synth);
    }
    return e.driver != nullptr;
}

void stopaudio() {
    synthengine& e = engine();
    if (e.driver) delete_fluid_audio_driver(e.driver);
    e.driver = nullptr;
}

void synthsend(int status, int data1, int data2) {
    synthengine& e = engine();
    if (!e.synth) return;
    std::lock_guard<std::mutex> hold(e.lock);
    if (e.loaded)
        handle(e, status, data1, data2);
    else
        e.waiting.push_back({status, data1, data2});
}

bool synthready() {
    synthengine& e = engine();
    if (!e.synth) return false;
    std::lock_guard<std::mutex> hold(e.lock);
    return e.loaded;
}

bool synthrender(float* left, float* right, int frames) {
    synthengine& e = engine();
    if (!e.synth) return false;
    return fluid_synth_write_float(e.synth, frames, left, 0, 1, right, 0, 1) == FLUID_OK;
}

bool synthprogram(int channel, int* bank, int* program) {
    synthengine& e = engine();
    if (!e.synth) return false;
    int font = 0;
    return fluid_synth_get_program(e.synth, channel, &font, bank, program) == FLUID_OK;
}

int synthvoices() {
    synthengine& e = engine();
    return e.synth ? fluid_synth_get_active_voice_count(e.synth) : 0;
}

const platform::soundmoduletable table = {
    platform::soundmoduleversion,
    listports,
    openport,
    closeport,
    sendport,
    makesynth,
    startaudio,
    stopaudio,
    synthsend,
    synthready,
    synthrender,
    synthprogram,
    synthvoices,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const platform::soundmoduletable* vimrano_soundmodule() {
    return &table;
}
