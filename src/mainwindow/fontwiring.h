// The font chooser wired to the control panel's font button: it edits the board's font.
#pragma once

namespace mainwindow {

// Registers the font chooser as the "fontsform" tool window, editing the board's font, for as
// long as it lives.
class fontwiring {
public:
    fontwiring();
    ~fontwiring();
    fontwiring(const fontwiring&) = delete;
    fontwiring& operator=(const fontwiring&) = delete;
};

} // namespace mainwindow
