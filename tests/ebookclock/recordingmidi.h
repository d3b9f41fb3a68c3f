// A MIDI output that records what reaches it, put first in the device list: opens, closes and
// every message as (status, data1, data2), each with the moment of the test's clock.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "ebookclock/midimodule.h"
#include "platform/midi.h"
#include "services/timesource.h"

struct midievent {
    std::string what; // "open", "close" or "message"
    int status = 0, data1 = 0, data2 = 0;
    qint64 at = 0; // milliseconds of the test's clock
    bool operator==(const midievent& o) const {
        return what == o.what && status == o.status && data1 == o.data1 && data2 == o.data2;
    }
};

inline std::ostream& operator<<(std::ostream& os, const midievent& e) {
    return os << e.what << " " << e.status << " " << e.data1 << " " << e.data2 << " @" << e.at;
}

inline midievent opened() { return {"open"}; }
inline midievent closed() { return {"close"}; }
inline midievent message(int status, int data1, int data2) { return {"message", status, data1, data2}; }

class recordingmidi : public platform::midioutput {
public:
    std::vector<midievent> events;
    bool accepts = true; // false: the device does not open
    bool isopen = false;

    recordingmidi() {
        ebookclock::midistate = {};
        // No real sound from the tests: the synthesizer has no audio driver to open.
        platform::midiaudiodrivers.clear();
        platform::midisynthrendering = false;
        platform::midifirstoutputs.insert(platform::midifirstoutputs.begin(), this);
    }
    ~recordingmidi() override {
        auto& list = platform::midifirstoutputs;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        ebookclock::midistate = {};
    }
    std::string name() const override { return "recording device"; }
    bool open() override {
        if (!accepts) return false;
        isopen = true;
        events.push_back({"open", 0, 0, 0, now()});
        return true;
    }
    void close() override {
        isopen = false;
        events.push_back({"close", 0, 0, 0, now()});
    }
    void send(int status, int data1, int data2) override { events.push_back({"message", status, data1, data2, now()}); }

    std::vector<midievent> messages() const {
        std::vector<midievent> out;
        for (const auto& e : events)
            if (e.what == "message") out.push_back(e);
        return out;
    }

private:
    static qint64 now() { return services::presenttime().toMSecsSinceEpoch(); }
};
