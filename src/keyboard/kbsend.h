// The key-sending language (`sendstring`) and the keystroke plan it turns into: which keys
// go down and up, in order. The plan is pure logic over a layout that answers three
// questions (which key and shift state types a character, the scan code of a key, whether
// Caps Lock is on); a back end then types the records into the focused window.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace keyboard {

inline constexpr int keyeventfextendedkey = 1, keyeventfkeyup = 2, keyeventfunicode = 4;
inline constexpr int vkreturn = 13, vkshift = 16, vkcontrol = 17, vkmenu = 18, vkcapital = 20;

// One keystroke record: a virtual key with its scan code and flags, or (unicode flag) a
// character in scan. level3 marks the Ctrl and Alt records that surround a character of the
// third level (AltGr); a back end whose system has a key for that level uses it instead.
struct kbrecord {
    int vk = 0;
    int scan = 0;
    int flags = 0;
    bool level3 = false;
    bool operator==(const kbrecord& o) const { return vk == o.vk && scan == o.scan && flags == o.flags; }
};

// The layout's answer for one character: its key and the shift state that types it.
struct kbkeychoice {
    int vk = 0;
    bool shift = false;
    bool ctrlalt = false; // the third level (AltGr)
};

class kblayout {
public:
    virtual ~kblayout() = default;
    // The key that types code point c, none when no key of the layout does.
    virtual std::optional<kbkeychoice> keyscan(char32_t c) const = 0;
    // The scan code of a virtual key.
    virtual int scancode(int vk) const = 0;
    // The system's Caps Lock is on.
    virtual bool capslockon() const = 0;
};

// A fixed US layout with Windows virtual keys and scan codes.
class uslayout : public kblayout {
public:
    std::optional<kbkeychoice> keyscan(char32_t c) const override;
    int scancode(int vk) const override;
    bool capslockon() const override { return capslock; }
    bool capslock = false;
};

// The key names of the language: name (upper case) to virtual key, and the names whose
// keys carry the extended flag.
const std::map<std::string, int>& keynames();
int keynamevk(std::string_view name);
bool keynameextended(std::string_view name);

// The records a sendstring (UTF-8) stands for.
std::vector<kbrecord> sendplan(std::string_view text, const kblayout& layout);

// Where the records go: the recording sender of the tests or the X back end.
class kbsender {
public:
    virtual ~kbsender() = default;
    virtual const kblayout& layout() = 0;
    virtual void send(const std::vector<kbrecord>& records) = 0;
    // One sendstring: planned against the layout and sent as one batch.
    virtual void sendkeys(const std::string& text);
};

} // namespace keyboard
