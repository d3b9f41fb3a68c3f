// The X back end of the keystroke plan: a layout that answers from the live keyboard map
// (second level with Shift, third level with the key that carries ISO_Level3_Shift, Caps
// Lock from the keyboard indicators) and a sender that types the records with XTest, one
// batch and one flush per sendstring. A character that no key gives goes through a spare
// keycode mapped to it for the moment; the mapping is undone a while later, once the
// window that has the focus has read the keystroke.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QTimer>

#include "keyboard/kbsend.h"

typedef struct _XDisplay Display;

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

class xsender : public QObject, public kbsender {
public:
    // Opens its own connection to the display ($DISPLAY); ok() tells whether it could.
    xsender();
    ~xsender() override;
    bool ok() const { return display != nullptr; }
    const kblayout& layout() override;
    void send(const std::vector<kbrecord>& records) override;
    // How long a borrowed keycode keeps its character after its last use (ms).
    int restoredelay = 1500;
    // Spare keycodes in use now (for tests).
    int borrowedcount() const { return int(borrowed.size()); }

private:
    Display* display = nullptr;
    std::unique_ptr<xlayout> xl;
    std::vector<int> spares; // keycodes without symbols at start
    struct borrow {
        unsigned long keysym;
        long long lastuse; // ms of the monotonic clock
    };
    std::map<int, borrow> borrowed;
    QTimer restoretimer;
    int keycodeforkeysym(unsigned long keysym, bool& mapped);
    void restoreidle(bool all);
};

} // namespace keyboard
