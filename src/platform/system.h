// The one doorway to the operating system's services: the clipboard's picture, the printer,
// starting programs, the local socket on which two copies of the program meet, the memory
// load and the photograph of the desktop. Every service is one member of `os`, set to the
// real one. A test replaces members (tests/support/fakesystem.h gives a whole fake system)
// and brings the real system back with `platform::os = {}`. The input filter in front of the
// windows is the system's too (platform/inputfilter.h); tests drive it with events.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QPrinter>

#include "platform/heldprogram.h"

class QLocalServer;

namespace platform {

// What the program serving a local socket made of a message (see systemservices::askpeer).
struct peeranswer {
    // A program of the same user serves the socket and the message was sent to it.
    bool reached = false;
    // Its answer: the first line it wrote back, without the line's end. Empty when none came in
    // time or when it closed the connection first.
    QByteArray answer;
    // It closed the connection (or ended) without answering.
    bool closed = false;
};

// The real services (what `os` holds unless a test replaced them).
bool realclipboardhasimage();
QImage realclipboardimage();
void realsetclipboardimage(const QImage& image);
std::unique_ptr<QPrinter> realnewprinter();
bool realstartprogram(const std::vector<std::string>& argv);
// A started program held by its process, with a lifeline at descriptor lifelinechild in it
// (the reading end of a pipe whose writing end the hold keeps): the program may watch it for
// this process's end. The argument that tells the program so is the caller's.
inline constexpr int lifelinechild = 3;
std::optional<heldprogram> realstartheld(const std::vector<std::string>& argv);
bool realstartwatched(const std::vector<std::string>& argv, int patience, const std::function<void()>& succeeded);
peeranswer realaskpeer(const std::string& path, const QByteArray& message, int patience);
QLocalServer* realservepeers(const std::string& path, const std::function<QByteArray(const QByteArray&)>& heard);
int realmemoryload();
QImage realgrabdesktop();

struct systemservices {
    // The clipboard holds a picture; the picture (a null image when it holds none); puts a
    // picture on it in place of whatever it held (a null image leaves it empty). Without a
    // clipboard (no window system) it holds nothing and takes nothing.
    std::function<bool()> clipboardhasimage = realclipboardhasimage;
    std::function<QImage()> clipboardimage = realclipboardimage;
    std::function<void(const QImage&)> setclipboardimage = realsetclipboardimage;

    // A printer for a print job before the print dialog: the system's printer at high
    // resolution.
    std::function<std::unique_ptr<QPrinter>()> newprinter = realnewprinter;

    // Starts a program (argv[0]) with its arguments, never through a shell, without waiting
    // for it; true when it started.
    std::function<bool(const std::vector<std::string>& argv)> startprogram = realstartprogram;
    // Starts a program the same way and watches it from the event loop: `succeeded` runs once,
    // when it ends with exit code 0 or when it is still running after `patience` milliseconds.
    // True when the start was asked for.
    std::function<bool(const std::vector<std::string>& argv, int patience, const std::function<void()>& succeeded)>
        startwatched = realstartwatched;
    // Starts a program the same way, in a session of its own as startprogram's are, and keeps
    // hold of its process, so that this program can end it later (see heldprogram); nothing
    // when it could not be started.
    std::function<std::optional<heldprogram>(const std::vector<std::string>& argv)> startheld = realstartheld;

    // The local socket at `path` on which the copies of the program meet. askpeer sends the
    // message to the program that serves it, only when that program runs for the same user, and
    // waits at most `patience` ms for its answer line. servepeers serves the socket (a socket
    // left by a server that is gone is replaced: only the copy that holds the one-copy lock
    // serves it) and gives `heard` each line a peer of the same
    // user sends, without the line's end; what `heard` gives back (empty: nothing) goes back to
    // that peer at once. Peers of other users are cut off. nullptr when the socket cannot be
    // served; the caller owns the server.
    std::function<peeranswer(const std::string& path, const QByteArray& message, int patience)> askpeer = realaskpeer;
    std::function<QLocalServer*(const std::string& path, const std::function<QByteArray(const QByteArray&)>& heard)>
        servepeers = realservepeers;

    // The physical memory load in percent: the part of the memory that is not available.
    std::function<int()> memoryload = realmemoryload;

    // The photograph of the whole desktop in its own pixels (the primary screen; a null
    // image without a screen).
    std::function<QImage()> grabdesktop = realgrabdesktop;
};
inline systemservices os;

} // namespace platform
