#include "mainwindow/currentboard.h"

#include <algorithm>

#include <QBuffer>
#include <QImage>

#include <string>
#include <vector>

#include "board/bitmaps.h"
#include "platform/blits.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/numtext.h"

namespace mainwindow {

void savecurrentboard() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!board::bitmaps.zonderruitjes.snapshot().save(&buffer, "PNG")) services::diskfailure();
    services::writefile(services::folders.boardsfolder + "currentboard.png", std::string(bytes.constData(), std::size_t(bytes.size())),
                        false);
    std::string text = services::numtotext(double(board::bitmaps.paperkind));
    if (board::bitmaps.paperkind > 12) {
        std::string list = services::folders.paperlist;
        int kind = board::bitmaps.paperkind;
        while (kind > 13 && !list.empty()) {
            const std::size_t end = list.find('\0');
            list = end == std::string::npos ? "" : list.substr(end + 1);
            --kind;
        }
        if (!list.empty()) text += "\r\n" + list.substr(0, list.find('\0'));
    }
    services::writefile(services::folders.boardsfolder + "currentboard.pst", text + "\r\n", false);
}

void loadcurrentboard() {
    const std::string png = services::folders.boardsfolder + "currentboard.png";
    if (!services::fileexists(png, true)) return;
    std::vector<std::string> lines;
    services::readlines(services::folders.boardsfolder + "currentboard.pst", lines);
    const std::string kindtext = !lines.empty() ? lines[0] : "0";
    const std::string name = lines.size() > 1 ? lines[1] : "";
    // The kind as the file holds it; a text that is no paper's number is the blank paper.
    const double read = services::readnumber(kindtext);
    int kind = read >= 0 && read <= 1e6 ? int(read) : 0;
    if (!name.empty()) {
        const std::string list = std::string(1, '\0') + services::folders.paperlist;
        const std::size_t at = list.find(std::string(1, '\0') + name + std::string(1, '\0'));
        if (at != std::string::npos) {
            // The entries in front of the match: the code-0 characters of the list before it.
            kind = 13 + int(std::count(list.begin(), list.begin() + long(at) + 1, '\0')) - 1;
        }
    } else if (kind > 13) {
        kind = 0;
    }
    board::bitmaps.paperkind = kind;
    board::newboard();
    QImage picture;
    // A picture that cannot be read leaves the board as the start-up made it.
    if (!picture.load(QString::fromStdString(png))) return;
    platform::Surface ink(picture.width(), picture.height());
    ink.image() = picture.convertToFormat(QImage::Format_RGB32);
    platform::bitblt(board::bitmaps.zonderruitjes, 0, 0, ink.width(), ink.height(), ink, 0, 0);
    platform::transparentblit(board::bitmaps.papier, 0, 0, ink.width(), ink.height(), ink, 0, 0, 0xFFFFFF);
    board::refreshpapier(0, 0, board::bitmaps.papier.width(), board::bitmaps.papier.height());
}

} // namespace mainwindow
