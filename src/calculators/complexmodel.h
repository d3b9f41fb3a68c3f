// The working of the complex-number calculator, apart from its window: the numbers c1, c2 and
// c3, the memories, the selected operation, the steppers with their trails, what an edited
// box does, and the "cmp." settings. The window shows this state and passes the user's acts
// on to these functions.
#pragma once
#include <array>
#include <string>

#include "calculators/complexlib.h"

namespace calculators {

inline constexpr int traillength = 1000;
inline constexpr int nooperation = -1;

// The four boxes of a number.
enum class boxkind { re = 0, im = 1, md = 2, ag = 3 };

struct complexstate {
    std::array<complexnumber, 3> cvalue{};  // c1, c2, c3
    std::array<complexnumber, 2> cmemory{}; // M1, M2
    int complexop = nooperation;
    bool complexfailed = false;
    std::array<std::array<double, 4>, 2> stepsize{{{0.1, 0.1, 0.1, 0}, {0.1, 0.1, 0.1, 0}}};
    std::array<std::array<complexnumber, traillength>, 3> trail{};
    std::array<int, 3> trailhead{};
    std::array<int, 3> trailcount{};
    int laststepper = 0;
    int litopbutton = 0;
    std::array<bool, 3> shown{true, true, true}; // the show buttons: number i is on the plot
    bool complexshown = false;
    bool kbfirst = true;
};
inline complexstate cmp;

// The operation captions with raise/lower markup, in operation order.
const std::array<std::string, 12>& opcaptions();

void complexcompute();
void selectoperation(int op); // -1 deselects
void setsteps(int i);
void cleartrails();
void pushtrail(int ring, const complexnumber& number);
// What leaving an edited box does: the text becomes the value of its formula ("" when it has
// none), the number is rebuilt from its pair of boxes and c3 recomputed. texts holds the four
// box texts of number i (re, im, md, ag) and is rewritten; the window then redraws the boxes.
void commitbox(int i, boxkind kind, std::array<std::string, 4>& texts);
// One step of stepper p (0..15).
void stepperstep(int p);
// The memory, copy and clear buttons gb(0..10).
void memorybutton(int b);
void toggleshown(int i);
// The tooltip text of a memory: "" when empty.
std::string complextext(const complexnumber& number);

void loadcomplexsettings();
void savecomplexsettings();

} // namespace calculators
