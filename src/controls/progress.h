// The progress window shown while a board is uploaded: a plain strip centred on the screen,
// whose red part grows from the left with the rounded percentage in its middle. It never takes
// the focus, so the program behind it stays as it was; while a stop is offered, a square with a
// cross at its right end stops the work when pressed, and so does Escape in any of the
// program's windows.
#pragma once
#include <functional>

#include <QRect>

#include "platform/form.h"
#include "platform/surface.h"

namespace controls {

class progressform : public platform::Form {
public:
    progressform();

    // The kept drawing inside the one-pixel frame line.
    platform::Surface picture;
    // The label last printed ("42%").
    std::string label;

    // Where the stop square is, in the window (empty while no stop is offered).
    QRect stoparea() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Offers a stop while the progress shows: `stop` runs on a press of the stop square or on
// Escape. An empty function takes the offer back.
void setprogressstop(std::function<void()> stop);

// Paints the bar at percent (normally 0 to 100) and shows the window; a value below 0 hides
// it. The window is made on the first call and kept for the run.
void showprogress(double percent);

// The one progress window (made on first use).
progressform& progresswindow();

} // namespace controls
