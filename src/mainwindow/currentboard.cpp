#include "mainwindow/currentboard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <QColorSpace>

#include "board/bitmaps.h"
#include "board/input.h"
#include "board/pool.h"
#include "board/selection.h"
#include "boardfiles/boardnames.h"
#include "boardfiles/boardpair.h"
#include "boardfiles/imagefiles.h"
#include "platform/blits.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/settings.h"

namespace mainwindow {

namespace {

// The gallery's text for a board that could not be saved: the running write's failure is told
// with it, as the board stays on the screen and the program goes on.
constexpr int textwritefailed = 315;
// The start's texts of a last board set aside, and the causes they name.
constexpr int textboardsetaside = 474, textboardcutshort = 475;
constexpr int textcausetoolarge = 476, textcausenopicture = 477, textcauseunreadable = 478;

std::string currentstem() { return services::folders.boardsfolder + "currentboard"; }

std::string currentside() {
    return boardfiles::currentsidetext(board::bitmaps.paperkind, services::folders.paperlist);
}

} // namespace

int writecurrentboard() {
    return boardfiles::writeboardpair(currentstem(), boardfiles::pngbytes(board::bitmaps.zonderruitjes.image()),
                                      currentside());
}

void savecurrentboard() {
    // A data folder that has gone (a stick pulled) is waited for while the teacher puts it back,
    // the board held in memory; it is written there once it is.
    for (int error; (error = writecurrentboard()) != 0;)
        if ((error != services::errfoldergone && !services::datafoldergone()) || !services::awaitdatafolder())
            services::diskfailure();
}

std::optional<int> lastboardkind() {
    boardfiles::settleboardpair(currentstem());
    if (!services::fileexists(currentstem() + ".png", true)) return std::nullopt;
    std::vector<std::string> lines;
    services::readlines(currentstem() + ".pst", lines);
    return boardfiles::currentkind(lines, services::folders.paperlist);
}

namespace {

// Lays the picture read into the ink layer and over the visible board. At the start (the layer
// not made yet) the picture of the board's measures is the ink layer as it is, one of other
// measures is laid into a white one, and the visible board goes on sharing the paper's pixels,
// the ink laid over them only where the window paints: the first frame needs no visible board
// of its own, which is laid once the board shows (board::wholepapier).
void layink(platform::Surface& picture) {
    board::boardbitmaps& b = board::bitmaps;
    const int w = services::measures.boardwidth, h = services::measures.boardheight;
    const platform::Surface& paper = board::pooled(b.paperdc);
    const bool layermade = b.zonderruitjes.width() == w && b.zonderruitjes.height() == h;
    if (!layermade && paper.width() == w && paper.height() == h) {
        b.zonderruitjes.backcolor = platform::white;
        if (picture.width() == w && picture.height() == h && picture.image().format() == QImage::Format_RGB32) {
            b.zonderruitjes.image() = std::move(picture.image());
        } else {
            // A layer made here is white as it is made; one of other measures is emptied.
            const bool none = b.zonderruitjes.isnull();
            if (!b.zonderruitjes.resize(w, h)) services::memoryfailure();
            if (!none) b.zonderruitjes.fill(platform::white);
            platform::bitblt(b.zonderruitjes, 0, 0, picture.width(), picture.height(), picture, 0, 0);
        }
        b.papier.backcolor = board::papierbackcolor;
        b.papier.image() = paper.image();
        b.inkunlaid = true;
        return;
    }
    if (!layermade) {
        const bool none = b.zonderruitjes.isnull();
        board::sizeboard();
        if (!none) b.zonderruitjes.fill(platform::white);
    }
    platform::bitblt(b.zonderruitjes, 0, 0, picture.width(), picture.height(), picture, 0, 0);
    platform::transparentblit(b.papier, 0, 0, picture.width(), picture.height(), picture, 0, 0, 0xFFFFFF);
}

} // namespace

std::unique_ptr<boardfiles::earlyimage> readlastboard() {
    // The picture a pair cut short in its writing leaves standing, as lastboardkind finds it.
    boardfiles::settleboardpair(currentstem());
    if (!services::fileexists(currentstem() + ".png", true) || services::fileexists(currentstem() + ".bmp", true))
        return nullptr;
    return std::make_unique<boardfiles::earlyimage>(currentstem() + ".png");
}

std::string loadcurrentboard(std::optional<int> blankkind, boardfiles::earlyimage* early) {
    const std::optional<int> found = lastboardkind();
    if (!found) return "";
    const std::string png = currentstem() + ".png";
    const int kind = *found;
    // A board-sized paper drawn again on a worker and copied whole costs the start a good part of
    // its time on a loaded machine: the blank board shown already is that board.
    if (kind != blankkind) {
        board::bitmaps.paperkind = kind;
        board::newboard();
    }
    platform::Surface& ldpic = board::bitmaps.ldpic;
    // A picture that cannot be read leaves the board erased on its paper; one cut short brings
    // what it holds, the rest white.
    bool whole = false;
    const bool read = early && early->filename() == png ? early->take(ldpic, &whole)
                                                        : boardfiles::loadimage(ldpic, png, nullptr, &whole);
    const boardfiles::picturereadstate::failure failed = boardfiles::pictureread.failed;
    if (read) layink(ldpic);
    ldpic.resize(0, 0);
    board::refreshpapier(0, 0, board::bitmaps.papier.width(), board::bitmaps.papier.height());
    if (board::host.redrawinstrumenthook) board::host.redrawinstrumenthook();
    if (read && whole) return "";
    // A data folder that may only be read keeps the board as it is: nothing replaces it.
    if (services::keepsnothing(png)) return "";
    // What could not be read whole is the teacher's last board all the same (a picture too large
    // for this machine, a file damaged or cut short): it is kept as it is, under a name of its
    // own, before this run's board can take its place.
    const std::string aside = boardfiles::setasidepair(currentstem());
    if (aside.empty()) {
        // No name beside it can be had (the folder cannot be looked at, or every name is taken):
        // the start stops with the disk message rather than let this run's board replace it.
        std::fprintf(stderr, "Vimrano: the last board %s cannot be read, and no name is free to keep it under.\n",
                     png.c_str());
        std::fflush(stderr);
        services::diskfailure();
    }
    std::fprintf(stderr, "Vimrano: the last board %s %s; it is kept as %s.\n", png.c_str(),
                 read ? "was read only in part (the part read is on the board)" : "cannot be read",
                 aside.c_str());
    std::fflush(stderr);
    // The teacher is told what happened and where the board is kept (by its name alone: a "/"
    // breaks a message's line).
    const std::string name = aside.substr(aside.rfind('/') + 1);
    if (read) return services::langtext(textboardcutshort, name);
    using failure = boardfiles::picturereadstate::failure;
    const int cause = failed == failure::toolarge   ? textcausetoolarge
                      : failed == failure::nopicture ? textcausenopicture
                                                     : textcauseunreadable;
    return services::langtext(textboardsetaside, services::langtext(cause), name);
}

namespace {

// One write on the worker: true when it reached the disk. Its failures come back as false,
// a stop asked for by a deep call among them (thrown on a worker, never shown there).
template <typename Write> bool written(Write write) {
    try {
        return write();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

boardkeeper::~boardkeeper() { finish(); }

namespace {

// How many snapshot buffers a keeper keeps: the last snapshot, the one on the disk and one spare
// for a write that failed and left an older one on the disk.
constexpr std::size_t keptsnapshots = 3;

bool samelayout(const QImage& a, const QImage& b) {
    return a.size() == b.size() && a.format() == b.format() && a.bytesPerLine() == b.bytesPerLine() &&
           a.textKeys() == b.textKeys();
}

} // namespace

void boardkeeper::takespare(const QImage& ink) {
    if (!spare.valid() || spare.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    QImage made = spare.get();
    if (!made.isNull() && samelayout(made, ink) && snapshots.size() < keptsnapshots) snapshots.push_back(made);
}

void boardkeeper::makespare(const QImage& ink) {
    if (spare.valid() || ink.isNull()) return;
    const auto free = std::count_if(snapshots.begin(), snapshots.end(), [&](const QImage& kept) {
        return kept.isDetached() && samelayout(kept, ink);
    });
    if (snapshots.size() >= keptsnapshots || free > 0) return;
    std::map<QString, QString> texts;
    for (const QString& key : ink.textKeys()) texts[key] = ink.text(key);
    // Nothing here may stop the program: a buffer that cannot be had (no thread, no memory) is
    // made by the tick that needs it, as before.
    try {
        spare = std::async(std::launch::async, [size = ink.size(), format = ink.format(), texts]() {
            try {
                QImage made(size, format);
                if (made.isNull()) return QImage();
                // Every page taken now, here, rather than by the copy in a tick.
                std::memset(made.bits(), 0, static_cast<std::size_t>(made.sizeInBytes()));
                for (const auto& [key, value] : texts) made.setText(key, value);
                return made;
            } catch (const std::exception&) {
                return QImage();
            }
        });
    } catch (const std::system_error&) {
        spare = {};
    }
}

QImage boardkeeper::snapshot(const QImage& ink) {
    takespare(ink);
    // A buffer only this list holds (the last snapshot, the one on the disk and the write under
    // way each hold a reference of their own), laid out as the board: its pixels are overwritten.
    std::erase_if(snapshots, [&](const QImage& kept) { return kept.isDetached() && !samelayout(kept, ink); });
    for (QImage& kept : snapshots) {
        if (!kept.isDetached()) continue;
        std::memcpy(kept.bits(), ink.constBits(), static_cast<std::size_t>(ink.sizeInBytes()));
        kept.setDotsPerMeterX(ink.dotsPerMeterX());
        kept.setDotsPerMeterY(ink.dotsPerMeterY());
        kept.setOffset(ink.offset());
        kept.setDevicePixelRatio(ink.devicePixelRatio());
        if (kept.colorSpace() != ink.colorSpace()) kept.setColorSpace(ink.colorSpace());
        if (kept.colorCount() != 0 || ink.colorCount() != 0) kept.setColorTable(ink.colorTable());
        for (const QString& key : ink.textKeys()) kept.setText(key, ink.text(key));
        const QImage taken = kept;
        makespare(ink);
        return taken;
    }
    QImage fresh = ink.copy();
    ++madehere;
    if (snapshots.size() < keptsnapshots) snapshots.push_back(fresh);
    makespare(ink);
    return fresh;
}

void boardkeeper::baseline() {
    finish();
    lastink = snapshot(board::bitmaps.zonderruitjes.image());
    lastside = currentside();
    lastsettings = services::settingsfiletext();
    owed = {};
    // What stood on the disk before is not known to be this board: the end writes it.
    writtenink = {};
    writtenside.clear();
    started = true;
}

bool boardkeeper::writing() const {
    return job.valid() && job.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void boardkeeper::collect() {
    if (!job.valid()) return;
    const failures failed = job.get();
    if (!pendingink.isNull() && !failed.board) {
        writtenink = pendingink;
        writtenside = pendingside;
    }
    pendingink = {};
    owed.board = owed.board || failed.board;
    owed.settings = owed.settings || failed.settings;
    untold = untold || failed.board || failed.settings;
}

bool boardkeeper::boardondisk() const {
    const QImage& ink = board::bitmaps.zonderruitjes.image();
    return !writtenink.isNull() && !ink.isNull() && writtenside == currentside() && ink == writtenink;
}

bool boardkeeper::tick() {
    if (!started || writing()) return false;
    collect();
    // A stroke, a drag or a floating selection is finished first: the board is written as the
    // teacher leaves it, never half way through a change, and no message comes in between.
    if (board::input.boarddown || board::sel.floating) return false;
    const QImage& ink = board::bitmaps.zonderruitjes.image();
    const std::string side = currentside();
    const std::string settings = services::settingsfiletext();
    const bool boardchanged = !ink.isNull() && (owed.board || side != lastside || ink != lastink);
    const bool settingschanged = owed.settings || settings != lastsettings;
    if (boardchanged || settingschanged) {
        QImage picture;
        if (boardchanged) {
            // An unshared copy: the board goes on being drawn while the worker encodes this one.
            lastink = snapshot(ink);
            lastside = side;
            picture = lastink;
            pendingink = lastink;
            pendingside = side;
        }
        std::string settingstext;
        if (settingschanged) lastsettings = settingstext = settings;
        owed = {};
        const std::string stem = currentstem(), settingsfile = services::settingspath();
        job = std::async(std::launch::async, [picture, side, stem, settingschanged, settingstext, settingsfile,
                                              before = keeperwritehook]() mutable {
            // Nothing here may stop the program or show a window: every failure comes back.
            failures failed;
            if (before) before();
            if (!picture.isNull())
                failed.board = !written(
                    [&] { return boardfiles::writeboardpair(stem, boardfiles::pngbytes(picture), side) == 0; });
            if (settingschanged)
                failed.settings = !written([&] {
                    int error = 0;
                    services::writefile(settingsfile, settingstext, true, &error);
                    return error == 0;
                });
            // Let go before the result is handed back: the tick that takes it may copy the next
            // board into this buffer.
            picture = {};
            return failed;
        });
    }
    // Told after the next write has started, so that a tick the message lets through finds
    // that write under way and starts no other.
    if (untold && !told) {
        told = true;
        // A data folder that has gone (a stick pulled) is asked back instead: the board stays
        // in memory, and a write once it is back finds it.
        if (services::datafoldergone())
            services::awaitdatafolder();
        else
            services::showmessage(0, services::langtext(textwritefailed));
    }
    untold = false;
    return boardchanged || settingschanged;
}

void boardkeeper::finish() {
    collect();
    // The next snapshot takes it.
    if (spare.valid()) spare.wait();
}

bool boardkeeper::finish(std::chrono::milliseconds limit) {
    if (job.valid() && job.wait_for(limit) != std::future_status::ready) return false;
    collect();
    return true;
}

} // namespace mainwindow
