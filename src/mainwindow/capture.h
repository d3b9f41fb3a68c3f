// "Copy from desktop": the main window steps aside, the desktop is photographed into a still
// image that covers the window, and the part the user drags a band over goes to the
// clipboard, to be pasted on the board afterwards.
#pragma once
#include <functional>

#include <QImage>
#include <QPoint>

#include "platform/widgets.h"

namespace mainwindow {

class geoform;
struct portset;

// Seconds the window stays out of sight before the photograph, so that it is gone from it.
inline double capturewait = 3;
// The warning that the image is not the desktop (the message window unless a test gives another).
inline std::function<void()> capturewarninghook;

class capturewiring {
public:
    explicit capturewiring(geoform& form);
    capturewiring(const capturewiring&) = delete;
    capturewiring& operator=(const capturewiring&) = delete;

    // Fills what the board asks of the capture: whether the still image shows, and its start.
    void connect(portset& ports);
    // Takes the still image and shows it.
    void grabdesktop();

    // The still image over the whole window, and the band inside it (hidden at start).
    platform::PictureBox* const scr;
    platform::PictureBox* const dtbox;

private:
    geoform& form;
    QPoint capturestart; // where the drag began, in the image's pixels
    void hideband();
    void scrmousemove(int button, double x, double y);
    void scrmouseup();
};

} // namespace mainwindow
