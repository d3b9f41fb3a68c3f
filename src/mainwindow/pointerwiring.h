// The pointers over the board wired to the main window: the pencil sprite and the pointer
// shapes the board, the set square and the compasses share.
#pragma once

namespace mainwindow {

class geoform;
struct portset;

class pointerwiring {
public:
    // The compasses' and the set square's pictures are made before this.
    explicit pointerwiring(geoform& form);
    ~pointerwiring();
    pointerwiring(const pointerwiring&) = delete;
    pointerwiring& operator=(const pointerwiring&) = delete;

    // Fills what the board asks of the pointers.
    void connect(portset& ports);
};

} // namespace mainwindow
