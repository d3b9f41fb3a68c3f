// The icon store and the busy indicator. The store is a hidden form holding every button
// picture of the program at its design size in pixels of the screen at hand (design sizes are
// pixels at 15 layout units per pixel); `factor` says how much the pictures had to be scaled.
// Its font object serves for measuring and probing fonts. The busy indicator is a
// translucent hourglass in the middle of the screen that goes away by itself as soon as the
// program is idle again.
#pragma once
#include <map>
#include <memory>
#include <vector>

#include <QSize>
#include <QString>

#include "platform/form.h"
#include "platform/widgets.h"

namespace controls {

class icontainer : public platform::Form {
public:
    icontainer();

    // Picture n of the store (the icon number, + 100 for the pressed or "on" look, + 200 x
    // the picture set); nullptr when the store holds no picture n.
    platform::PictureBox* icons(int n) const;
    // The stamp picture of the place bars, 26 x 88 design pixels: 0 normal, 1 pressed.
    platform::PictureBox* stempel(int i) const;
    // Natural size of a picture over its design size; 1 when nothing had to be rescaled.
    double factor = 1;
    // The font object lent for measuring text and probing fonts.
    platform::Surface fontobject{1, 1};

    // Sizes every picture for this screen (from twipsx and twipsy) and sets `factor`; each
    // picture is drawn when it is first asked for, so a start draws only what it shows.
    void loadicons();

    // Design size in pixels of picture n (0 x 0 when the store does not hold it).
    static QSize designsize(int n);
    // The indexes the store holds, in order.
    static const std::vector<int>& indexes();

private:
    // A picture box with its picture file, drawn at its first use since its last sizing.
    struct entry {
        platform::PictureBox* box = nullptr;
        QString file;
        bool drawn = false;
    };
    platform::PictureBox* drawnbox(entry& e) const;
    mutable std::map<int, entry> pictures;
    mutable entry stamps[2];
};

// Draws an SVG picture to fill a surface, over the surface's back colour. A picture that is
// missing or unreadable leaves a plain plate with a frame and gives false; nothing stops.
bool drawpicture(platform::Surface& target, const QString& file);

// The one icon store: made and loaded on first use (the start-up asks for it early).
icontainer& iconstore();

// Gives a picture button whose Tag holds an icon number the picture of the store:
// icon Tag + 100 when on + 200 x set, and true. When the store holds no picture of that number
// (a Tag that is no icon number, a look the icon does not have) the button keeps what it shows,
// its caption or its last picture, and the answer is false. Any other failure reaches the
// caller. This is the form the windows use for their picture buttons.
bool setbuttonicon(platform::PictureBox* button, bool on, int set);
// The same, for callers that treat a missing picture as a fault: an index the store does not
// hold raises error 9 (subscript out of range) to the caller.
void buttonicon(platform::PictureBox* button, bool on, int set);

class hourglassform : public platform::Form {
public:
    hourglassform();
    platform::PictureBox* picture;
    platform::Timer* timer;
    // Centres the indicator on the screen, shows it over everything and arms the timer that
    // takes it away at the first idle moment.
    void activate();
};

// The busy indicator once made (nullptr before the first showbusy(true)).
inline hourglassform* busyindicator = nullptr;
// true shows the busy indicator; false does nothing.
void showbusy(bool flag);
// While the start makes the board the indicator is held back: showbusy(true) shows it only once
// `delay` has passed since this call (at once when asked later, else when the start next lets
// events run), never over a window that waits for the teacher. A start that brings the board
// sooner shows nothing before it: on a display reached over the network each window made and
// shown costs a dozen waits for the server.
void holdbusy(int delay);
// The board shows: from here on showbusy(true) shows the indicator at once; a wish still held
// back is dropped.
void releasebusy();

} // namespace controls
