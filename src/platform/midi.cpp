#include "platform/midi.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include <QCoreApplication>
#include <QTimer>

#include "platform/soundmodule.h"

namespace platform {

// The build's program folder (a file the build writes: src/platform/CMakeLists.txt).
extern const char buildprogramfolder[];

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

// ---- The sound module ----

// The module with the sequencer and the synthesizer, loaded at the first need from the program
// folder (then from the build's program folder, for the tests and benchmarks built elsewhere in
// the build tree); null when it cannot be had, which is said once on standard error.
const soundmoduletable* soundmodule() {
    static const soundmoduletable* table = nullptr;
    static bool tried = false;
    if (tried) return table;
    tried = true;
    std::vector<std::string> folders = midimodulefolders;
    std::error_code ec;
    if (folders.empty()) {
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) folders.push_back(self.parent_path().string());
        folders.push_back(buildprogramfolder);
    }
    std::vector<std::string> places;
    for (const std::string& folder : folders) places.push_back(folder + "/" + soundmodulefile);
    std::string why = "not found";
    for (const std::string& place : places) {
        if (!std::filesystem::exists(place, ec)) continue;
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* error = dlerror();
            why = error ? error : "it does not load";
            continue;
        }
        const auto entry = reinterpret_cast<soundmoduleentrypoint>(dlsym(module, soundmoduleentry));
        const soundmoduletable* t = entry ? entry() : nullptr;
        if (t && t->version == soundmoduleversion) {
            table = t; // kept for the run: its threads and the synthesizer live in it
            return table;
        }
        why = place + " is of another version";
        dlclose(module);
    }
    std::fprintf(stderr, "vimrano: the sound module %s could not be loaded (%s); no MIDI output but the null sink\n",
                 soundmodulefile, why.c_str());
    return nullptr;
}

// ---- ALSA sequencer ----

class alsaport : public midioutput {
public:
    alsaport(int client, int port, std::string name) : client(client), port(port), portname(std::move(name)) {}
    ~alsaport() override { close(); }
    std::string name() const override { return portname; }
    bool open() override {
        const soundmoduletable* m = soundmodule();
        if (!m || connection) return connection != nullptr;
        connection = m->openport(client, port);
        return connection != nullptr;
    }
    void close() override {
        if (!connection) return;
        soundmodule()->closeport(connection);
        connection = nullptr;
    }
    void send(int status, int data1, int data2) override {
        if (connection) soundmodule()->sendport(connection, status, data1, data2);
    }

private:
    int client, port;
    std::string portname;
    void* connection = nullptr; // the module's connection of our own port to this one
};

// The writable ports of synthesizers, hardware or software, in the sequencer's order.
void addalsaports(std::vector<std::shared_ptr<midioutput>>& list) {
    const soundmoduletable* m = soundmodule();
    if (!m) return;
    m->listports(
        [](void* context, int client, int port, const char* name) {
            static_cast<std::vector<std::shared_ptr<midioutput>>*>(context)->push_back(
                std::make_shared<alsaport>(client, port, name));
        },
        &list);
}

// ---- The synthesizer inside the program ----

// Whether the synthesizer holds a device and sounds; the synthesizer itself lives in the module.
struct synthstate {
    bool isopen = false;   // a device handle holds it
    bool sounding = false; // audio runs (open, or ringing after the last close)
    int stopgeneration = 0;
    std::chrono::steady_clock::time_point stopdue;
};

synthstate& synth() {
    static synthstate s;
    return s;
}

// The synthesizer, once per run; false when it cannot be had.
bool makesynth() {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(midisoundfont, ec)) return false; // perhaps installed later
    const soundmoduletable* m = soundmodule();
    return m && m->makesynth(midisoundfont.c_str());
}

void stopaudio() {
    if (const soundmoduletable* m = soundmodule()) m->stopaudio();
    synth().sounding = false;
}

// After the last close: the audio stops once no voice sounds, or 5 s later at the latest.
void stopwhensilent(int generation) {
    synthstate& e = synth();
    if (generation != e.stopgeneration || e.isopen || !e.sounding) return;
    if (soundmodule()->synthvoices() == 0 || std::chrono::steady_clock::now() >= e.stopdue ||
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
        synthstate& e = synth();
        if (e.isopen || !makesynth()) return false;
        ++e.stopgeneration; // a pending stop of the audio is called off
        if (!midisynthrendering) {
            // Audio that still runs from the last close goes on as it is.
            std::vector<const char*> drivers;
            for (const std::string& d : midiaudiodrivers) drivers.push_back(d.c_str());
            if (!soundmodule()->startaudio(drivers.data(), int(drivers.size()))) return false;
        }
        e.isopen = true;
        e.sounding = true;
        holding = true;
        return true;
    }
    void close() override {
        synthstate& e = synth();
        if (!holding) return;
        holding = false;
        e.isopen = false;
        e.stopdue = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        stopwhensilent(++e.stopgeneration);
    }
    ~synthport() override { close(); }
    void send(int status, int data1, int data2) override {
        if (!holding || status < 0x80) return;
        soundmodule()->synthsend(status, data1, data2);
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
    const soundmoduletable* m = soundmodule();
    return m && m->synthrender(left, right, frames);
}

bool midisynthprogram(int channel, int& bank, int& program) {
    const soundmoduletable* m = soundmodule();
    return m && m->synthprogram(channel, &bank, &program);
}

bool midisynthsounding() { return synth().sounding; }

bool midisynthready() {
    const soundmoduletable* m = soundmodule();
    return m && m->synthready();
}

int midisynthvoices() {
    const soundmoduletable* m = soundmodule();
    return m ? m->synthvoices() : 0;
}

} // namespace platform
