// The colour chooser wired to the main window: registered as the "colorpicker" tool window,
// its magnifier copying from the board's own drawing.
#pragma once
#include <memory>

namespace controls {
class colorpicker;
}

namespace mainwindow {

class geoform;
struct portset;

class colorwiring {
public:
    explicit colorwiring(geoform& form);
    ~colorwiring();
    colorwiring(const colorwiring&) = delete;
    colorwiring& operator=(const colorwiring&) = delete;

    // Fills what the chooser asks of the window.
    void connect(portset& ports);

private:
    geoform& form;
    std::unique_ptr<controls::colorpicker> chooser; // made at its first showing
};

} // namespace mainwindow
