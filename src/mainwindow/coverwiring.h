// The cover sheet wired to the main window: the sheet lies over the board and asks the
// control panel to step aside and come back.
#pragma once

namespace mainwindow {

class geoform;
struct portset;

class coverwiring {
public:
    explicit coverwiring(geoform& form);
    ~coverwiring();
    coverwiring(const coverwiring&) = delete;
    coverwiring& operator=(const coverwiring&) = delete;

    // Fills what the sheet asks of the window.
    void connect(portset& ports);

private:
    geoform& form;
};

} // namespace mainwindow
