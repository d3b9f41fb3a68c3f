#include "mainwindow/currentboard.h"

#include <string>
#include <vector>

#include "board/bitmaps.h"
#include "boardfiles/boardnames.h"
#include "boardfiles/imagefiles.h"
#include "platform/blits.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/globals.h"

namespace mainwindow {

void savecurrentboard() {
    if (!boardfiles::saveimage(board::bitmaps.zonderruitjes, services::folders.boardsfolder + "currentboard.png", 85))
        services::diskfailure();
    services::writefile(services::folders.boardsfolder + "currentboard.pst",
                        boardfiles::currentsidetext(board::bitmaps.paperkind, services::folders.paperlist), false);
}

void loadcurrentboard() {
    const std::string png = services::folders.boardsfolder + "currentboard.png";
    if (!services::fileexists(png, true)) return;
    std::vector<std::string> lines;
    services::readlines(services::folders.boardsfolder + "currentboard.pst", lines);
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

} // namespace mainwindow
