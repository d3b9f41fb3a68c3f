#include "mainwindow/currentboard.h"

#include <chrono>
#include <string>
#include <vector>

#include "board/bitmaps.h"
#include "board/input.h"
#include "board/selection.h"
#include "boardfiles/boardnames.h"
#include "boardfiles/boardpair.h"
#include "boardfiles/imagefiles.h"
#include "platform/blits.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/settings.h"

namespace mainwindow {

namespace {

std::string currentstem() { return services::folders.boardsfolder + "currentboard"; }

std::string currentside() {
    return boardfiles::currentsidetext(board::bitmaps.paperkind, services::folders.paperlist);
}

} // namespace

void savecurrentboard() {
    if (boardfiles::writeboardpair(currentstem(), boardfiles::pngbytes(board::bitmaps.zonderruitjes.image()),
                                   currentside()) != 0)
        services::diskfailure();
}

void loadcurrentboard() {
    boardfiles::settleboardpair(currentstem());
    const std::string png = currentstem() + ".png";
    if (!services::fileexists(png, true)) return;
    std::vector<std::string> lines;
    services::readlines(currentstem() + ".pst", lines);
    board::bitmaps.paperkind = boardfiles::currentkind(lines, services::folders.paperlist);
    board::newboard();
    platform::Surface& ldpic = board::bitmaps.ldpic;
    // A picture that cannot be read leaves the board erased on its paper.
    if (boardfiles::loadimage(ldpic, png)) {
        platform::bitblt(board::bitmaps.zonderruitjes, 0, 0, ldpic.width(), ldpic.height(), ldpic, 0, 0);
        platform::transparentblit(board::bitmaps.papier, 0, 0, ldpic.width(), ldpic.height(), ldpic, 0, 0, 0xFFFFFF);
    }
    ldpic.resize(0, 0);
    board::refreshpapier(0, 0, board::bitmaps.papier.width(), board::bitmaps.papier.height());
    if (board::host.redrawinstrumenthook) board::host.redrawinstrumenthook();
}

boardkeeper::~boardkeeper() { finish(); }

void boardkeeper::baseline() {
    finish();
    lastink = board::bitmaps.zonderruitjes.image().copy();
    lastside = currentside();
    lastsettings = services::settingsfiletext();
    started = true;
}

bool boardkeeper::writing() const {
    return job.valid() && job.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

bool boardkeeper::tick() {
    if (!started || writing()) return false;
    if (job.valid()) job.get();
    // A stroke, a drag or a floating selection is finished first: the board is written as the
    // teacher leaves it, never half way through a change.
    if (board::input.boarddown || board::sel.floating) return false;
    const QImage& ink = board::bitmaps.zonderruitjes.image();
    const std::string side = currentside();
    const std::string settings = services::settingsfiletext();
    const bool boardchanged = !ink.isNull() && (side != lastside || ink != lastink);
    const bool settingschanged = settings != lastsettings;
    if (!boardchanged && !settingschanged) return false;
    QImage picture;
    if (boardchanged) {
        // An unshared copy: the board goes on being drawn while the worker encodes this one.
        lastink = ink.copy();
        lastside = side;
        picture = lastink;
    }
    std::string settingstext;
    if (settingschanged) lastsettings = settingstext = settings;
    const std::string stem = currentstem(), settingsfile = services::settingspath();
    job = std::async(std::launch::async, [picture, side, stem, settingschanged, settingstext, settingsfile] {
        // Failures here are not the teacher's concern yet: the exit writes both again and says
        // so when it cannot.
        if (!picture.isNull()) boardfiles::writeboardpair(stem, boardfiles::pngbytes(picture), side);
        if (settingschanged) services::writefile(settingsfile, settingstext, true);
    });
    return true;
}

void boardkeeper::finish() {
    if (job.valid()) job.get();
}

} // namespace mainwindow
