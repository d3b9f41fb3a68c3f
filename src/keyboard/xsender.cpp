#include "keyboard/xsender.h"

#include <algorithm>

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace keyboard {

namespace {

// The keysym a character is typed as.
unsigned long keysymof(char32_t c) {
    switch (c) {
    case 8: return XK_BackSpace;
    case 9: return XK_Tab;
    case 10:
    case 13: return XK_Return;
    case 27: return XK_Escape;
    default: break;
    }
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
    return xkb_utf32_to_keysym(uint32_t(c));
}

// The keysym of a virtual key of the plan (the key names and the modifiers).
unsigned long keysymofvk(int vk, bool extended) {
    if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 'a';
    if (vk >= '0' && vk <= '9') return vk;
    if (vk >= 112 && vk <= 127) return XK_F1 + (vk - 112);
    switch (vk) {
    case 8: return XK_BackSpace;
    case 9: return XK_Tab;
    case 13: return XK_Return;
    case 16: return XK_Shift_L;
    case 17: return XK_Control_L;
    case 18: return XK_Alt_L;
    case 19: return extended ? XK_Break : XK_Pause;
    case 20: return XK_Caps_Lock;
    case 27: return XK_Escape;
    case 32: return XK_space;
    case 33: return XK_Prior;
    case 34: return XK_Next;
    case 35: return XK_End;
    case 36: return XK_Home;
    case 37: return XK_Left;
    case 38: return XK_Up;
    case 39: return XK_Right;
    case 40: return XK_Down;
    case 41: return XK_Select;
    case 42:
    case 44: return XK_Print;
    case 45: return XK_Insert;
    case 46: return XK_Delete;
    case 47: return XK_Help;
    case 144: return XK_Num_Lock;
    case 145: return XK_Scroll_Lock;
    default: return NoSymbol;
    }
}

} // namespace

xlayout::~xlayout() = default;

void xlayout::refresh() {
    bykeysym.clear();
    level3 = 0;
    XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    if (!xkb) return;
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    const int group = state.group;
    // The real modifier that the third-level key sets.
    unsigned level3mask = 0;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        const int groups = XkbKeyNumGroups(xkb, kc);
        for (int g = 0; g < groups && !level3; ++g)
            for (int l = 0; l < XkbKeyGroupWidth(xkb, kc, g); ++l)
                if (XkbKeySymEntry(xkb, kc, l, g) == XK_ISO_Level3_Shift && xkb->map->modmap && xkb->map->modmap[kc]) {
                    level3 = kc;
                    level3mask = xkb->map->modmap[kc];
                    break;
                }
    }
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        const int groups = XkbKeyNumGroups(xkb, kc);
        if (groups == 0) continue;
        const int g = group < groups ? group : 0;
        XkbKeyTypePtr type = XkbKeyKeyType(xkb, kc, g);
        const int width = XkbKeyGroupWidth(xkb, kc, g);
        for (int l = 0; l < width && l < 4; ++l) {
            const KeySym ks = XkbKeySymEntry(xkb, kc, l, g);
            if (ks == NoSymbol) continue;
            // The modifiers that choose this level: none for the first, else the entry of the
            // key's type made of Shift and the third-level modifier alone.
            bool found = l == 0, shift = false, third = false;
            if (l > 0 && type)
                for (int e = 0; e < type->map_count && !found; ++e) {
                    const XkbKTMapEntryRec& m = type->map[e];
                    if (!m.active || m.level != l) continue;
                    const unsigned mods = m.mods.mask;
                    if (mods & ~(ShiftMask | level3mask)) continue;
                    if ((mods & level3mask) && !level3) continue;
                    found = true;
                    shift = mods & ShiftMask;
                    third = level3mask && (mods & level3mask);
                }
            if (!found) continue;
            const int cost = (shift ? 1 : 0) + (third ? 2 : 0);
            const auto it = bykeysym.find(ks);
            if (it == bykeysym.end() || cost < (it->second.shift ? 1 : 0) + (it->second.level3 ? 2 : 0))
                bykeysym[ks] = {kc, shift, third};
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    capslock = readcapslock();
}

std::optional<kbkeychoice> xlayout::keyscan(char32_t c) const {
    const unsigned long ks = keysymof(c);
    if (ks == NoSymbol) return std::nullopt;
    const auto it = bykeysym.find(ks);
    if (it == bykeysym.end()) return std::nullopt;
    return kbkeychoice{xkeycodebase + it->second.keycode, it->second.shift, it->second.level3};
}

bool xlayout::capslockon() const { return capslock; }

bool xlayout::readcapslock() const {
    Bool on = False;
    const Atom caps = XInternAtom(display, "Caps Lock", False);
    if (caps != None && XkbGetNamedIndicator(display, caps, nullptr, &on, nullptr, nullptr)) return on;
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    return state.locked_mods & LockMask;
}

xsender::xsender() {
    display = XOpenDisplay(nullptr);
    if (!display) return;
    int event, error, major, minor;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        display = nullptr;
        return;
    }
    xl = std::make_unique<xlayout>(display);
    int xievent = 0, xierror = 0, xmajor = 2, xminor = 2;
    if (XQueryExtension(display, "XInputExtension", &xiopcode, &xievent, &xierror) &&
        XIQueryVersion(display, &xmajor, &xminor) == Success) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        if (xmajor > 2 || xminor >= 2) {
            XISetMask(bits, XI_RawTouchBegin);
            XISetMask(bits, XI_RawTouchEnd);
        }
        XIEventMask mask{XIAllDevices, int(sizeof bits), bits};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        XSync(display, False);
        incoming = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
        QObject::connect(incoming.get(), &QSocketNotifier::activated, [this] { takeevents(); });
    } else {
        xiopcode = -1;
    }
}

void xsender::takeevents() {
    // Of the notices the server sends this connection, a change of the keyboard map (Xlib's
    // copy of it answers XKeysymToKeycode) and the raw button input matter.
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
        if (event.type != GenericEvent || event.xcookie.extension != xiopcode) continue;
        if (!XGetEventData(display, &event.xcookie)) continue;
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        const int type = event.xcookie.evtype;
        const bool button = (type == XI_RawButtonPress || type == XI_RawButtonRelease) && raw->detail == Button1;
        if (button || type == XI_RawTouchBegin || type == XI_RawTouchEnd) {
            buttonevents.push_back({std::uint32_t(raw->time), type == XI_RawButtonPress || type == XI_RawTouchBegin});
            if (buttonevents.size() > 256) buttonevents.pop_front();
        }
        XFreeEventData(display, &event.xcookie);
    }
}

bool xsender::releasedsince(std::uint32_t presstime) {
    // Without raw input the keyboard cannot tell; the release that reaches its window decides.
    if (!display || xiopcode < 0) return false;
    XSync(display, False);
    takeevents();
    bool pressseen = false;
    for (const buttonevent& e : buttonevents) {
        const auto after = std::int32_t(e.time - presstime); // across the clock's wrap
        if (e.press && after == 0) pressseen = true;
        if (!e.press && (after > 0 || (after == 0 && pressseen))) return true;
    }
    return false;
}

xsender::~xsender() {
    if (!display) return;
    incoming.reset();
    givebackall();
    XCloseDisplay(display);
}

const kblayout& xsender::layout() {
    if (xl) xl->refresh();
    static const uslayout fallback;
    return xl ? static_cast<const kblayout&>(*xl) : fallback;
}

unsigned long xsender::keysymnow(int keycode) const {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(display, KeyCode(keycode), 1, &per);
    const unsigned long ks = syms && per > 0 ? syms[0] : NoSymbol;
    if (syms) XFree(syms);
    return ks;
}

unsigned long xsender::keymap::first(int keycode) const {
    if (keycode < min || keycode > max || per <= 0) return NoSymbol;
    return syms[std::size_t(keycode - min) * std::size_t(per)];
}

bool xsender::keymap::empty(int keycode) const {
    if (keycode < min || keycode > max || per <= 0) return false;
    const auto at = syms.begin() + std::ptrdiff_t(keycode - min) * per;
    return std::all_of(at, at + per, [](unsigned long ks) { return ks == NoSymbol; });
}

xsender::keymap xsender::keymapnow() const {
    keymap now;
    XDisplayKeycodes(display, &now.min, &now.max);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(display, KeyCode(now.min), now.max - now.min + 1, &per);
    if (!map) return {};
    now.per = per;
    now.syms.assign(map, map + std::size_t(now.max - now.min + 1) * std::size_t(per));
    XFree(map);
    return now;
}

int xsender::keycodeforkeysym(unsigned long keysym) {
    for (auto it = borrowed.begin(); it != borrowed.end(); ++it)
        if (it->second.keysym == keysym) {
            if (keysymnow(it->first) == keysym) {
                it->second.lastuse = ++uses;
                return it->first;
            }
            // The map was replaced since (a switch of layout, another program): the keycode
            // no longer types the character, and what it carries now is not ours to undo.
            borrowed.erase(it);
            break;
        }
    // A new loan. One look at the whole map tells which loans a switch of layout or another
    // program took, and which keycodes have no symbol now: only such a keycode is lent, so
    // that no key of the layout in use is overwritten.
    const keymap now = keymapnow();
    std::erase_if(borrowed, [&](const auto& loan) { return now.first(loan.first) != loan.second.keysym; });
    int chosen = 0;
    if (borrowed.size() < maxborrowed)
        for (int kc = now.max; kc >= now.min && !chosen; --kc)
            if (now.empty(kc)) chosen = kc;
    if (!chosen) {
        // Every spare is lent: the loan used longest ago goes to the new character.
        unsigned long long oldest = 0;
        for (const auto& [kc, b] : borrowed)
            if (!chosen || b.lastuse < oldest) {
                chosen = kc;
                oldest = b.lastuse;
            }
    }
    if (!chosen) return 0;
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(display, chosen, 2, syms, 1);
    borrowed[chosen] = {keysym, ++uses};
    return chosen;
}

void xsender::givebackall() {
    if (borrowed.empty()) return;
    // Only a keycode that still has our keysym: after a switch of layout it may be a key of
    // the new map.
    const keymap now = keymapnow();
    bool changed = false;
    for (const auto& [kc, b] : borrowed)
        if (now.first(kc) == b.keysym) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(display, kc, 2, none, 1);
            changed = true;
        }
    borrowed.clear();
    if (changed) XFlush(display);
}

void xsender::send(const std::vector<kbrecord>& records) {
    if (!display) return;
    char16_t high = 0;
    // A lent keycode is checked at the press; its release goes to the keycode the press went
    // to, whatever the map holds by then.
    std::map<unsigned long, int> lentdown;
    for (const kbrecord& r : records) {
        const bool up = r.flags & keyeventfkeyup;
        const auto lent = [&](unsigned long ks) {
            if (up) {
                const auto it = lentdown.find(ks);
                if (it != lentdown.end()) {
                    const int kc = it->second;
                    lentdown.erase(it);
                    return kc;
                }
            }
            const int kc = keycodeforkeysym(ks);
            if (!up && kc) lentdown[ks] = kc;
            return kc;
        };
        int keycode = 0;
        if (r.flags & keyeventfunicode) {
            char32_t c = char32_t(r.scan);
            if (c >= 0xD800 && c < 0xDC00) {
                if (!up) high = char16_t(c);
                continue; // the pair goes out with its second half
            }
            if (c >= 0xDC00 && c < 0xE000) {
                if (!high) continue;
                c = 0x10000 + ((char32_t(high) - 0xD800) << 10) + (c - 0xDC00);
                if (up) high = 0;
            }
            const unsigned long ks = xkb_utf32_to_keysym(uint32_t(c));
            if (ks == NoSymbol) continue;
            keycode = lent(ks);
        } else if (r.level3) {
            // The third level: its own key, in place of Ctrl and Alt together.
            if (r.vk != vkmenu) continue;
            keycode = xl ? xl->level3keycode() : 0;
        } else if (r.vk >= xlayout::xkeycodebase) {
            keycode = r.vk - xlayout::xkeycodebase;
        } else {
            const unsigned long ks = keysymofvk(r.vk, r.flags & keyeventfextendedkey);
            if (ks == NoSymbol) continue;
            keycode = XKeysymToKeycode(display, ks);
            if (!keycode) keycode = lent(ks);
        }
        if (keycode) XTestFakeKeyEvent(display, unsigned(keycode), up ? False : True, CurrentTime);
    }
    XFlush(display);
    takeevents();
}

} // namespace keyboard
