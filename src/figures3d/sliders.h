// The fourteen parameter sliders of the 3D figure composer: a slider value 0..255 to its
// parameter and back.
#pragma once
#include "figures3d/figurestate.h"

namespace figures3d {

inline constexpr int slidercount = 14; // 0 to 13; 14 is the strip's scroller

// Takes slider i's value v into its parameter of the state (i 0 to 13).
void sliderparameter(figurestate& s, int i, double v);
// The value that shows the parameter of slider i.
double slidervalue(const figurestate& s, int i);

} // namespace figures3d
