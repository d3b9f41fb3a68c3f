/*
 * Shares one MIDI output device among its users and sends it short messages, including the choice
 * of an instrument by number or by part of its name. The handle and the user count live in
 * midistate, so every midiopen needs its own midiclose. Notes, controls and program changes all
 * pass through midimessage, which packs them with midiword.
 */
#include "ebookclock/midimodule.h"

#include <cctype>

#include "platform/midi.h"
#include "services/helpers.h"

namespace ebookclock {

void midiopen() {
    midimodule& m = midistate;
    ++m.midirefcount;
    // The count rises even when no device opens, so later users do not search again until it has
    // dropped back to 0.
    if (m.midirefcount != 1) return;
    for (int id = 0; id <= 99; ++id) {
        m.midihandle = platform::midioutopen(id);
        if (m.midihandle) break;
    }
}

void midiclose() {
    midimodule& m = midistate;
    // An unmatched close must not push the count below 0, or the next midiopen would miss 1 and
    // open nothing.
    if (m.midirefcount <= 0) return;
    --m.midirefcount;
    if (m.midirefcount == 0) {
        platform::midioutclose(m.midihandle);
        m.midihandle = 0;
    }
}

std::uint32_t midiword(double status, double data1, double data2) {
    // Note 60 at velocity 100 with status 145 gives 145 + 15360 + 6553600 = 6569105. Nothing is
    // masked, so a data1 of 256 would carry into data2.
    return std::uint32_t(services::roundhalfeven(status + 256.0 * data1 + 65536.0 * data2));
}

void midimessage(double status, double data1, double data2) {
    platform::midioutshortmsg(midistate.midihandle, midiword(status, data1, data2));
}

void midicontrol(double channel, double controller, double value) { midimessage(176 + channel, controller, value); }

void midinoteon(double channel, double note, double velocity) { midimessage(144 + channel, note, velocity); }

std::string midinames() {
    return "Acoustic Grand Piano|Bright Acoustic Piano|Electric Grand Piano|Honky Tonk Piano|Electric Piano 1|"
           "Electric Piano 2|Harpsichord|Clavinet|"
           "Celesta|Glockenspiel|Music Box|Vibraphone|Marimba|Xylophone|Tubular Bell|Dulcimer|"
           "Drawbar Organ|Percussive Organ|Rock Organ|Church Organ|Reed Organ|Accordion|Harmonica|Tango Accordion|"
           "Nylon String Guitar|Steel String Guitar|Electric Jazz Guitar|Electric Clean Guitar|"
           "Electric Muted Guitar|Overdrive Guitar|Distortion Guitar|Guitar Harmonics|"
           "Acoustic Bass|Fingered Bass|Picked Bass|Fretless Bass|Slap Bass 1|Slap Bass 2|Synth Bass 1|Synth Bass 2|"
           "Violin|Viola|Cello|Contrabass|Tremolo Strings|Pizzicato Strings|Orchestral Strings|Timpani|"
           "String Ensemble 1|String Ensemble 2|Syn Strings 1|Syn Strings 2|Choir Aahs|Voice Oohs|SynVox|"
           "Orchestra Hit|"
           "Trumpet|Trombone|Tuba|Muted Trumpet|French Horn|Brass Section|Synth Brass 1|Synth Brass 2|"
           "Soprano Sax|Alto Sax|Tenor Sax|Baritone Sax|Oboe|English Horn|Basson|Clarinet|"
           "Piccolo|Flute|Recorder|Pan Flute|Bottle Blow|Shakuhachi|Whistle|Ocarina|"
           "Lead 1(Square Wave)|Lead 2 (Sawtooth Wave)|Lead 3 (Calliope)|Lead 4 (Chiff)|Lead 5 (Charang)|"
           "Lead 6 (Voice)|Lead 7 (Fifths)| Lead 8 (Bass + Lead)|"
           "Pad 1 (New Age)|Pad 2 (Warm)|Pad 3 (PolySynth)|Pad 4 (Choir)|Pad 5 (Bowed)|Pad 6 (Metallic)|"
           "Pad 7 (Halo)|Pad 8 (Sweep)|"
           "FX 1 (Rain)|FX 2 (Sound Track)|FX 3 (Crystal)|FX 4 (Atmosphere)|FX 5 (Brightness)|FX 6 (Goblins)|"
           "FX 7 (Echoes)|FX 8 (Sci-Fi)|"
           "Sitar|Banjo|Shamisen|Koto|Kalimba|Bag Pipe|Fiddle|Shanai|"
           "Tinkle Bell|Agogo|Steel Drums|Woodblock|Taiko|Melo Tom 1|Synth Drum|Reverse Cym.|"
           "Guitar Fret Noise|Breath Noise|Seashore|Bird|Telephone 1|Helicopter|Applause|Gun Shot";
}

namespace {
std::string uppercase(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

void midiinstrument(double channel, int& program, std::string& name, int n) {
    const std::string list = midinames();
    if (name.empty()) {
        std::string rest = list;
        for (int counter = 0; counter < program;) {
            ++counter;
            const std::size_t bar = rest.find('|');
            rest = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
            if (rest.empty()) break;
        }
        const std::size_t bar = rest.find('|');
        name = bar == std::string::npos ? rest : rest.substr(0, bar);
    } else {
        std::string search = name;
        // The list holds no null character, so a search text with a bar matches nothing instead of
        // running across two names.
        for (char& c : search)
            if (c == '|') c = '\0';
        search = uppercase(search);
        const std::string upper = uppercase(list);
        std::size_t p = 0; // 1-based, 0 for none
        for (int i = 0; i < n; ++i) {
            // p is one past the start of the last match, so the search resumes just behind it;
            // after a miss it is 0 and the next round starts at the front again. "Piano" with n =
            // 2 matches at 15, then at 37.
            const std::size_t found = upper.find(search, p);
            p = found == std::string::npos ? 0 : found + 1;
        }
        program = 0;
        std::size_t start = 0;
        if (p > 0) {
            // The bars before the match give the program: for the match at 37 there is one, at 20,
            // so program 1.
            for (std::size_t i = 0; i < p - 1; ++i)
                if (list[i] == '|') {
                    ++program;
                    start = i + 1;
                }
        }
        const std::size_t bar = list.find('|', start);
        name = list.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    }
    // The bank goes first because a MIDI bank select takes effect only with the next program
    // change.
    midicontrol(channel, 0, 0);
    midimessage(192 + channel, program, 0);
}

} // namespace ebookclock
