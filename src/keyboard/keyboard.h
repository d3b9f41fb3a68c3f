// The key window `keyboard` of the on-screen keyboard program: a frameless, always-on-top
// window that never takes the focus, its state fields, the rebuild that turns them into a
// visible keyboard, the command interpreter of the keyboard link, the title-strip buttons,
// the keys with their faces, sticky modifiers and auto-repeat.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "keyboard/kbbox.h"
#include "keyboard/kbkit.h"
#include "keyboard/kbsend.h"

namespace keyboard {

inline constexpr double twipsperpixel = 15;
inline constexpr double nokbtop = -32768;
inline constexpr unsigned windowcolour = 9602433; // red 129, green 133, blue 146

QColor colourof(unsigned bgr);

class keyboard : public QWidget {
public:
    // sender: where the keystrokes go (not owned; may be null, then nothing is typed).
    explicit keyboard(kbsender* sender);
    ~keyboard() override;

    // State fields.
    double kbkind = 0;
    double kblayout = 0;
    double kbstep = 1;
    std::string kbfont = "Arial";
    double kbcharset = 1;
    std::string kbtitle;
    std::string kbtipclose, kbtipchange, kbtipsize;
    bool kbnomouse = false;
    bool kbvisible = false;
    double kbleft = 0, kbtop = nokbtop;
    int kbalpha = 0;
    double kbgrabx = 0, kbgraby = 0;

    // Sticky modifiers and the key-press state.
    bool kbshift = false, kbcaps = false, kbctrl = false, kbalt = false, kbswappending = false;
    bool kbskipup = false;
    int kblastkey = -1;
    float kblasttime = 0;
    // The window system's time (ms) of the last accepted press, when it came with one: a bounce
    // is measured between the times the finger made, not the times the window came to them.
    std::optional<std::uint32_t> kblaststamp;

    // Controls.
    kbbox* cap;
    kbbox* closebut;
    kbbox* changebut;
    kbbox* sizbut;
    std::vector<kbbox*> key; // key[0] is the template and stays
    std::string siz = "1";   // the caption of the hidden label read as item "siz"
    QTimer reptimer, quittimer, transtimer;
    int reptag = -1;
    int keycount = 0;
    std::vector<int> shiftkeys, capskeys, ctrlkeys, altkeys;
    double clientwidth = 0, clientheight = 0; // before rounding

    // The time of day in seconds since midnight (tests set their own clock): the bounce
    // measure of presses that come without the window system's time.
    std::function<double()> timeofday;
    // Whether the window system has taken a release of the button or finger after the press of
    // the given time (one round trip). A repeat types only while it has not: a release already
    // made, but queued behind the repeat's tick because the keyboard was held up, ends the
    // repeat instead. Unset, or for a press without a time, the held key counts as down until
    // its release arrives.
    std::function<bool(std::uint32_t presstime)> releasedsince;
    int releaselooks = 0; // the times releasedsince was asked
    // The mouse pointer's display count and the calls made to change it.
    int displaycount = 0;
    int showcursorcalls = 0;
    // How long the last rebuild took before its pause, in ms.
    double lastrebuildms = 0;
    // Called once the program is to end (the quit timer); by default the application quits.
    std::function<void()> onquit;
    // Called the moment the end begins (the exit, or an end signal), before the exit is answered.
    std::function<void()> onending;
    // Runs each time the keyboard may have been shown or hidden or its size step changed, by
    // the link or by the teacher's own buttons.
    std::function<void()> onstate;
    bool shown() const { return kbvisible; }

    void rebuildkeyboard(std::function<void()> done = {});
    void showhide(int how);
    void showpointer(bool how);
    // One execute string of the keyboard link; done runs after the handler (and, for a
    // configuration list, after the rebuild and its pause).
    void linkexecute(const std::string& text, std::function<void()> done = {});
    // The command an execute string holds: 0 "hide", 1 "toggle", 2 "exit" (the showhide values);
    // -1 for a configuration string.
    static int linkcommand(const std::string& text);
    // Only the handler's part for the configuration items (no rebuild).
    void storeconfig(const std::string& text);

    void closebutton(bool pressed);
    void changebutton(bool pressed);
    void sizbutton(bool pressed);
    void setfont(kbbox* box, const std::string* fname, const double* fsize, const double* fcharset);

    void buildkeyboard();
    void addkeyrow(int row, const std::u32string& unshifted = {}, const std::u32string& shifted = {});
    std::string keycaption(int index) const;
    double sizescale() const;
    void arrangekeys();
    void drawkey(int index, bool down);
    void drawallkeys(bool withfonts);
    void drawmodifierkeys();
    void swapkeyfaces();

    // when: the press's own time on the window system's clock (ms), when it has one.
    void keydown(int index, std::optional<std::uint32_t> when = std::nullopt);
    void keyup(int index);
    void presskey(int index, bool repeat);
    void repeattick();
    void transtick(); // one step of the fade-in
    // The window's opacity (kbalpha, 0..255), on the X server at once.
    void setalpha(int alpha);
    bool repeating() const { return reptimer.isActive(); }

    // The title text as shown after shortening, and the four drawn-down flags.
    std::string shown_title;
    bool drawndown[4] = {false, false, false, false}; // ctrl, alt, shift, caps

protected:
    void showEvent(QShowEvent* event) override;

private:
    kbsender* sender;
    int rebuildgeneration = 0;
    int heldkey = -1; // the key whose button is down, -1 when none
    void sendkeys(const std::string& text);
    void hookbox(kbbox* box);
    kbbox* makekey(int index);
    void stoprepeat();
};

// The number of keys and the client size at step 1 of a kind, for tests and for the x11
// test's key centres: each key's rectangle in client pixels.
struct keyplace {
    std::string face;
    double left, top, width, height;
};
std::vector<keyplace> keyplaces(int kind, int layout, double step);

// The longest beginning of text, in whole UTF-8 characters, whose width (as measured by
// width) is within room: the whole text when it fits, "" when not even one character does.
std::string fittingbeginning(const std::string& text, double room,
                             const std::function<double(const std::string&)>& width);

} // namespace keyboard
