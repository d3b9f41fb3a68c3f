// Kolvex, the on-screen keyboard: one instance per user, a hidden key window at start, and
// the keyboard link's socket through which the main program shows and configures it.
#include <cstdlib>
#include <optional>

#include <QApplication>

#include "display/displaylost.h"
#include "kbwire/kbwire.h"
#include "keyboard/kbserver.h"
#include "keyboard/keyboard.h"
#include "keyboard/xsender.h"
#include "keyboard/xstacker.h"
#include "process/commandline.h"
#include "process/displayreach.h"
#include "process/endsignals.h"
#include "process/sessionbus.h"

namespace {

// The keyboard for as long as it runs; its socket is closed and removed once this returns.
int serve(QApplication& app) {
    keyboard::xsender sender;
    keyboard::keyboard window(sender.ok() ? &sender : nullptr);
    if (sender.ok()) window.releasedsince = [&sender](std::uint32_t t) { return sender.releasedsince(t); };
    // Asked to end by a signal, the keyboard ends as the link's "exit" ends it: hidden at once,
    // then its socket and lock removed, with exit status 0. A signal that came during the start
    // is taken as soon as the loop runs; the ones that come with it or during that end (a
    // session's stop sends two, the main program its own after its grace) join it.
    process::onendsignal(&window, [&window](int) { window.showhide(2); });
    // Above the window it types into, also where that one covers the whole screen.
    keyboard::xstacker stacker(window);
    window.rebuildkeyboard(); // hidden until a configuration string asks for it
    std::optional<keyboard::kbserver> server;
    server.emplace(window);
    // The display gone (the X server ended), the keyboard ends as the signal ends it, without
    // the loop it cannot run any more: its socket and lock removed, exit status 0.
    display::ondisplaylost(&window, [&server] {
        server.reset();
        keyboard::kbdroplock();
        return 0;
    });
    if (!server->listen(kbwire::kbsocketpath())) return 1;
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    // --help and --version answer without a display and end; they open nothing.
    if (const auto answered = process::answercommandline(argc, argv, "kolvex", process::kolvexhelp())) return *answered;
    // Before anything opens a descriptor: the lifeline the main program gave, at its number. A
    // descriptor opened here (the end signals' own pipe among them) could land on that number
    // when it was not given, and be taken for it.
    const int lifeline = kbwire::kbtakelifeline(argc, argv);
    // Then: the main program ends a keyboard it started with SIGTERM, also one that is still
    // starting; the signal then waits for the loop.
    process::catchendsignals();
    // Started by the main program, the keyboard ends with it, however it ends.
    kbwire::kbwatchlifeline(lifeline);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    process::endwithoutdisplay("Kolvex");
    // A display over the network gets the window's images over its connection.
    process::sharedimagesonlylocally(std::getenv("DISPLAY"));
    // A session bus or an accessibility service or bus that never answers would hold the
    // keyboard back for good, and its lock with it. Started by the main program, the buses were
    // looked at there already.
    process::leaveoutsilentbuses("kolvex");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const std::string folder = kbwire::kbruntimefolder();
    // A second start ends at once and shows nothing; the running one is not disturbed.
    if (!keyboard::kbtakelock(folder)) return 0;
    const int status = serve(app);
    // The lock goes after the socket: closing the socket removes its file, which by then
    // could be the socket of a keyboard that took the lock next.
    keyboard::kbdroplock();
    return status;
}
