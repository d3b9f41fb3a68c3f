// Every test program learns where screenshots for a reviewer go: the build folder's
// screens/ (unless the caller names another folder in VIMRANO_SCREENS).
// And it has no session bus unless it names one: without an address the bus library would
// autolaunch one through dbus-launch on the test's display, where it would stay after the test
// and be found by every later one. A test that means to have no address unsets it itself.
#include <cstdlib>

namespace {
struct screensenv {
    screensenv() {
        setenv("VIMRANO_SCREENS", VIMRANO_DEFAULT_SCREENS, 0);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    }
} const setscreens;
} // namespace
