// Scroll bars and sliders drawn on plain picture boxes: a value 0..255 with an arrow square at
// each end, a track and a thin knob. A bar's whole state is its Tag: mode (0 no end held,
// 1 low end held, 2 high end held), held flag and value, "00128" for value 128. A held end
// square repeats on `slidertimer`: once after 500 ms, then every 25 ms with a growing step.
#pragma once
#include <optional>

namespace platform {
class PictureBox;
class Timer;
} // namespace platform

namespace controls {

// The auto-repeat timer of the scroll bars. The main window owns it once it exists (it sets
// this pointer to its own timer and lets its tick call scrollbarrepeat(nullptr, 0)); until
// then ensureslidertimer() makes one that does the same.
inline platform::Timer* slidertimer = nullptr;
platform::Timer* ensureslidertimer();

inline constexpr int scrollsquarecolour = 9602433;          // RGB(129, 133, 146)
inline constexpr int scrollarrowcolour = 15129818;          // RGB(218, 220, 230)
inline constexpr int scrollsquaredisabledcolour = 16763080; // RGB(200, 200, 255)
inline constexpr int scrollarrowdisabledcolour = 13158655;  // RGB(255, 200, 200)
inline constexpr int scrolloutlinecolour = 13417140;        // RGB(180, 186, 204)

// Stores value (clamped to 0..255), mode and held flag in the Tag and redraws the bar; a null
// argument keeps what the Tag holds.
void drawscrollbar(platform::PictureBox* control, std::optional<double> value, std::optional<int> mode,
                   std::optional<bool> held);
// Mouse handlers, given the pointer position in the bar's pixels: a press jumps the knob to
// the pointer or steps from an end square (and starts the repeat there); a move drags the
// knob unless an end square is held; the release stops the repeat.
void scrollbardown(platform::PictureBox* control, double x, double y);
void scrollbarmove(platform::PictureBox* control, double x, double y);
void scrollbarup(platform::PictureBox* control);

double scrollbarvalue(platform::PictureBox* control);
bool scrollbaron(platform::PictureBox* control); // the user holds the bar
bool scrollbarbusy();                            // an end square is being repeated

// The Tag as value, mode and held flag; a Tag shorter than five characters reads (and is
// rewritten) as "00128".
void readscrollbar(platform::PictureBox* control, double& value, int& mode, bool& held);
void writescrollbar(platform::PictureBox* control, double value, int mode, bool held);

// With a control: starts the repeat of its held end (mode 1 low, 2 high). With null: one
// tick of the repeat (the slidertimer's tick handler). A repeat started by a press ends at the
// first tick after that press ended in any form (its release elsewhere, a touch lifted or
// cancelled, a modal window over the bar's window), also when the bar never saw a release.
void scrollbarrepeat(platform::PictureBox* control, int mode);

} // namespace controls
