#include "platform/midi.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <cstdio>
#include <map>
#include <memory>

#include <QCoreApplication>
#include <QTimer>

namespace platform {

namespace {

// An output of the list that the caller owns.
class borrowedoutput : public midioutput {
public:
    explicit borrowedoutput(midioutput* o) : out(o) {}
    std::string name() const override { return out->name(); }
    bool open() override { return out->open(); }
    void close() override { out->close(); }
    void send(int status, int data1, int data2) override { out->send(status, data1, data2); }

private:
    midioutput* out;
};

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

class alsaport : public midioutput {
public:
    alsaport(int client, int port, std::string name) : client(client), port(port), portname(std::move(name)) {}
    ~alsaport() override { close(); }
    std::string name() const override { return portname; }
    bool open() override {
        snd_seq_t* seq = sequencer();
        if (!seq || ownport >= 0) return ownport >= 0;
        ownport = snd_seq_create_simple_port(seq, "Vimrano out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                             SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (ownport < 0) return false;
        if (snd_seq_connect_to(seq, ownport, client, port) < 0 || snd_midi_event_new(16, &decoder) < 0) {
            if (decoder) snd_midi_event_free(decoder);
            decoder = nullptr;
            snd_seq_delete_simple_port(seq, ownport);
            ownport = -1;
            return false;
        }
        return true;
    }
    void close() override {
        snd_seq_t* seq = sequencer();
        if (!seq || ownport < 0) return;
        snd_seq_disconnect_to(seq, ownport, client, port);
        snd_seq_delete_simple_port(seq, ownport);
        ownport = -1;
        snd_midi_event_free(decoder);
        decoder = nullptr;
    }
    void send(int status, int data1, int data2) override {
        snd_seq_t* seq = sequencer();
        if (!seq || ownport < 0) return;
        // The byte decoder makes one sequencer event of the message; a two-byte message is
        // complete before its third byte, which is then not fed (it would start another).
        snd_midi_event_reset_encode(decoder);
        const unsigned char bytes[3] = {static_cast<unsigned char>(status), static_cast<unsigned char>(data1),
                                        static_cast<unsigned char>(data2)};
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        for (unsigned char b : bytes) {
            if (snd_midi_event_encode_byte(decoder, b, &ev) == 1) {
                snd_seq_ev_set_source(&ev, ownport);
                snd_seq_ev_set_subs(&ev);
                snd_seq_ev_set_direct(&ev);
                snd_seq_event_output_direct(seq, &ev);
                break;
            }
        }
    }

private:
    int client, port;
    std::string portname;
    int ownport = -1;
    snd_midi_event_t* decoder = nullptr;
};

// The writable ports of synthesizers, hardware or software, in the sequencer's order.
void addalsaports(std::vector<std::shared_ptr<midioutput>>& list) {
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
            list.push_back(
                std::make_shared<alsaport>(client, snd_seq_port_info_get_port(pinfo), clientname + ": " + portname));
        }
    }
}

// ---- The synthesizer inside the program ----

// The synthesizer, made at the first open and kept for the run. Its soundfont loads on a
// thread of its own, so an open never holds up the window; messages sent meanwhile wait and
// are played as soon as it has loaded.
struct synthengine {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;
    bool failed = false;   // the synthesizer could not be made, or its soundfont is missing
    bool isopen = false;   // a device handle holds it
    bool sounding = false; // audio runs (open, or ringing after the last close)
    int stopgeneration = 0;
    std::chrono::steady_clock::time_point stopdue;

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

// The synthesizer, once per run; false when it cannot be had.
bool makesynth() {
    synthengine& e = engine();
    if (e.synth) return true;
    if (e.failed) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(midisoundfont, ec)) return false; // perhaps installed later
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
    std::thread(loadsoundfont, midisoundfont).detach();
    return true;
}

void stopaudio() {
    synthengine& e = engine();
    if (e.driver) delete_fluid_audio_driver(e.driver);
    e.driver = nullptr;
    e.sounding = false;
}

// After the last close: the audio stops once no voice sounds, or 5 s later at the latest.
void stopwhensilent(int generation) {
    synthengine& e = engine();
    if (generation != e.stopgeneration || e.isopen || !e.sounding) return;
    if (fluid_synth_get_active_voice_count(e.synth) == 0 || std::chrono::steady_clock::now() >= e.stopdue ||
        !QCoreApplication::instance()) {
        stopaudio();
        return;
    }
    QTimer::singleShot(100, QCoreApplication::instance(), [generation] { stopwhensilent(generation); });
}

class synthport : public midioutput {
public:
    std::string name() const override { return "Vimrano synthesizer"; }
    bool open() override {
        synthengine& e = engine();
        if (e.isopen || !makesynth()) return false;
        ++e.stopgeneration; // a pending stop of the audio is called off
        if (!midisynthrendering && !e.driver) {
            for (const std::string& d : midiaudiodrivers) {
                if (fluid_settings_setstr(e.settings, "audio.driver", d.c_str()) == FLUID_FAILED) continue;
                e.driver = new_fluid_audio_driver(e.settings, e.synth);
                if (e.driver) break;
            }
            if (!e.driver) return false;
        }
        e.isopen = true;
        e.sounding = true;
        holding = true;
        return true;
    }
    void close() override {
        synthengine& e = engine();
        if (!holding) return;
        holding = false;
        e.isopen = false;
        e.stopdue = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        stopwhensilent(++e.stopgeneration);
    }
    ~synthport() override { close(); }
    void send(int status, int data1, int data2) override {
        synthengine& e = engine();
        if (!holding || status < 0x80) return;
        std::lock_guard<std::mutex> hold(e.lock);
        if (e.loaded)
            handle(e, status, data1, data2);
        else
            e.waiting.push_back({status, data1, data2});
    }

private:
    bool holding = false;
};

std::vector<std::shared_ptr<midioutput>> devicelist() {
    std::vector<std::shared_ptr<midioutput>> list;
    for (midioutput* o : midifirstoutputs)
        if (o) list.push_back(std::make_shared<borrowedoutput>(o));
    if (midiusealsa) addalsaports(list);
    list.push_back(std::make_shared<synthport>());
    return list;
}

std::map<std::intptr_t, std::shared_ptr<midioutput>>& openhandles() {
    static std::map<std::intptr_t, std::shared_ptr<midioutput>> handles;
    return handles;
}

} // namespace

std::vector<std::string> midioutputnames() {
    std::vector<std::string> names;
    for (const auto& o : devicelist()) names.push_back(o->name());
    return names;
}

std::intptr_t midioutopen(int id) {
    if (id < 0) return 0;
    auto list = devicelist();
    if (id >= int(list.size())) return 0;
    if (!list[id]->open()) return 0;
    static std::intptr_t last = 0;
    openhandles()[++last] = list[id];
    return last;
}

void midioutclose(std::intptr_t handle) {
    auto& handles = openhandles();
    auto it = handles.find(handle);
    if (it == handles.end()) return;
    it->second->close();
    handles.erase(it);
}

void midioutshortmsg(std::intptr_t handle, std::uint32_t word) {
    auto& handles = openhandles();
    auto it = handles.find(handle);
    if (it == handles.end()) {
        // The null sink.
        static bool said = false;
        if (!said) {
            said = true;
            std::fputs("vimrano: no MIDI output device is open; the bell and the clock strokes are not heard\n",
                       stderr);
        }
        return;
    }
    it->second->send(int(word & 0xFF), int((word >> 8) & 0xFF), int((word >> 16) & 0xFF));
}

bool midisynthrender(float* left, float* right, int frames) {
    synthengine& e = engine();
    if (!e.synth) return false;
    return fluid_synth_write_float(e.synth, frames, left, 0, 1, right, 0, 1) == FLUID_OK;
}

bool midisynthprogram(int channel, int& bank, int& program) {
    synthengine& e = engine();
    if (!e.synth) return false;
    int font = 0;
    return fluid_synth_get_program(e.synth, channel, &font, &bank, &program) == FLUID_OK;
}

bool midisynthsounding() { return engine().sounding; }

bool midisynthready() {
    synthengine& e = engine();
    if (!e.synth) return false;
    std::lock_guard<std::mutex> hold(e.lock);
    return e.loaded;
}

int midisynthvoices() {
    synthengine& e = engine();
    return e.synth ? fluid_synth_get_active_voice_count(e.synth) : 0;
}

} // namespace platform
