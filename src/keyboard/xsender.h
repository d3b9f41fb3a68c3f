// The X back end of the keystroke plan: a layout that answers from the live keyboard map
// (second level with Shift, third level with the key that carries ISO_Level3_Shift, Caps
// Lock from the keyboard indicators) and a sender that types the records with XTest, one
// batch and one flush per sendstring. A character that no key gives goes through a spare
// keycode lent to it. A loan is kept for as long as the keyboard runs, unless its keycode is
// needed for another character: a window reads the keyboard map when it comes to the
// keystroke, which on a busy machine can be any time later, so no clock decides when the
// keycode may change. The keyboard map is not this sender's alone: a switch of layout
// replaces it whole and other programs change keycodes too, so a lent keycode is checked on
// the server before it is used again or given back, and spare keycodes are looked up in the
// map of the moment.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "keyboard/kbsend.h"

typedef struct _XDisplay Display;
class QSocketNotifier;

namespace keyboard {

class xlayout : public kblayout {
public:
    explicit xlayout(Display* display) : display(display) {}
    ~xlayout() override;
    // Reads the keyboard map afresh (the user may have switched layouts).
    void refresh();
    std::optional<kbkeychoice> keyscan(char32_t c) const override;
    int scancode(int vk) const override { return vk >= xkeycodebase ? vk - xkeycodebase : 0; }
    bool capslockon() const override;
    // Virtual keys at and above this stand for the X keycode vk - xkeycodebase.
    static constexpr int xkeycodebase = 0x1000;
    int level3keycode() const { return level3; }

private:
    Display* display;
    struct entry {
        int keycode;
        bool shift, level3;
    };
    std::map<unsigned long, entry> bykeysym; // the easiest key for every keysym of the map
    int level3 = 0;
    bool capslock = false;
    bool readcapslock() const;
};

class xsender : public kbsender {
public:
    // Opens its own connection to the display ($DISPLAY); ok() tells whether it could.
    xsender();
    ~xsender() override;
    bool ok() const { return display != nullptr; }
    // Whether the server has taken a release of the pointer's first button, or the end of a
    // touch, after the press it stamped with this time (ms on its clock): one round trip. A
    // press made since does not hide the release, as the button's state of the moment would.
    bool releasedsince(std::uint32_t presstime);
    const kblayout& layout() override;
    void send(const std::vector<kbrecord>& records) override;
    // Spare keycodes lent now (for tests).
    int borrowedcount() const { return int(borrowed.size()); }
    // At most this many spare keycodes are lent at once; beyond them the loan used longest ago
    // goes to the new character. The map keeps a few spare keycodes for other programs.
    static constexpr std::size_t maxborrowed = 16;

private:
    Display* display = nullptr;
    std::unique_ptr<xlayout> xl;
    struct borrow {
        unsigned long keysym;
        unsigned long long lastuse; // the number of the last keystroke that used it
    };
    std::map<int, borrow> borrowed;
    // The button's (and touches') presses and releases as the server took them, in its order,
    // with its times: raw input, which reaches this connection whoever holds the pointer.
    struct buttonevent {
        std::uint32_t time;
        bool press;
    };
    std::deque<buttonevent> buttonevents;
    int xiopcode = -1;
    // Read as it comes, so that a keyboard left unused while the pointer works elsewhere
    // leaves nothing piling up for it on the server.
    std::unique_ptr<QSocketNotifier> incoming;
    void takeevents();
    unsigned long long uses = 0;
    // The server's whole keyboard map of the moment, read in one round trip.
    struct keymap {
        int min = 0, max = 0, per = 0;
        std::vector<unsigned long> syms;
        unsigned long first(int keycode) const;
        bool empty(int keycode) const;
    };
    keymap keymapnow() const;
    int keycodeforkeysym(unsigned long keysym);
    // Gives every loan back that still carries its keysym on the server; the others are
    // forgotten, neither reused nor cleared.
    void givebackall();
    // The first keysym of a keycode in the server's map now.
    unsigned long keysymnow(int keycode) const;
};

} // namespace keyboard
