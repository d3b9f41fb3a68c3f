// Drawing helpers of the analyses: a guard that puts the chart back when drawing fails
// midway, and the table of frequencies on the chart picture.
#pragma once
#include <functional>
#include <string>

#include "statanalyses/analysiscore.h"

namespace platform {
class Surface;
}
namespace statwindow {
class statform;
}

namespace statanalyses {

// Shows language text n with one OK button (the analyses' message tail).
void tailmessage(int textnumber);

// Runs draw; when it raises, the chart picture, the legend box, the boxplots and the remove
// button are put back as they were and the error goes on to the caller.
void drawguarded(statwindow::statform& form, const std::function<void()>& draw);

// The largest "Courier New" bold size from 24 down to 7 at which the text (lines separated by
// CR LF) and one more line fit a picture of width x height; 0 when none does.
int tablefontsize(const std::string& text, int width, int height);

// Draws the table in that size, with its bands and rules, centred on the (cleared) picture.
void drawfrequencytable(platform::Surface& picture, const frequencytable& table, int size);

} // namespace statanalyses
