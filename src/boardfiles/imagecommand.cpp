#include "boardfiles/imagecommand.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include <sys/stat.h>

#include "board/bitmaps.h"
#include "board/clipboard.h"
#include "board/papers.h"
#include "board/selection.h"
#include "boardfiles/imagefiles.h"
#include "controls/popuplists.h"
#include "platform/blits.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/langtext.h"
#include "services/lifecycle.h"

namespace boardfiles {

namespace {

std::string nameof(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

void pasteimage(const std::function<std::string(int mode)>& choose) {
    controls::popupadd("tmp", "");
    for (int text : {348, 349, 350}) controls::popupadd("tmp", services::langtext(text));
    const std::string answer = controls::showpopup("tmp");
    controls::popupadd("tmp", "");
    const int mode = answer == "0" ? 0 : answer == "1" ? 1 : answer == "2" ? 2 : -1;
    if (mode < 0) return;
    const std::string path = choose ? choose(mode) : std::string();
    if (path.empty()) return;
    if (mode == 0)
        loadimagefile(path);
    else if (mode == 1)
        saveimagefile(path);
    else
        deleteimagefile(path);
}

QSize loadsize(QSize own) {
    const int pw = own.width(), ph = own.height();
    int w = board::sel.selboxpicture.width(), h = board::sel.selboxpicture.height();
    const double least = board::papers.boardunit / 170;
    // A picture placed at its own size (a box only tapped) is read whole.
    if (pw <= 0 || ph <= 0 || (w <= least && h <= least)) return own;
    // Fitted or stretched into a drawn box, it never needs more pixels than fill the board, or
    // the box where that is larger: a larger picture is read at about that size.
    const double boardw = services::measures.boardwidth, boardh = services::measures.boardheight;
    const double fill = boardw > 0 && boardh > 0 ? std::min(boardw / pw, boardh / ph) : 1.0;
    const double scale = std::max({double(w) / pw, double(h) / ph, fill});
    if (scale >= 1.0) return own;
    if (!board::sel.keepaspect)
        return {std::max(1, int(std::lround(pw * scale))), std::max(1, int(std::lround(ph * scale)))};
    // Kept in proportion, the picture is read at a whole multiple of the size it is fitted to
    // in the box, so the fit made from it is the fit made from the picture itself.
    if (double(w) / pw <= double(h) / ph)
        h = int(services::roundto(double(ph) * w / pw, 0));
    else
        w = int(services::roundto(double(pw) * h / ph, 0));
    w = std::max(w, 1);
    h = std::max(h, 1);
    const int most = std::min(pw / w, ph / h);
    if (most < 1) return own;
    const int times = std::clamp(int(std::lround(scale * pw / w)), 1, most);
    return {w * times, h * times};
}

void loadimagefile(const std::string& path) {
    platform::Surface picture;
    if (!loadimage(picture, path, loadsize)) {
        services::showmessage(0, services::langtext(351));
        return;
    }
    board::floatpicture(std::move(picture));
}

void saveimagefile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !services::showmessage(1, services::langtext(338, nameof(path)))) return;
    const board::selectionbox& box = board::sel.selboxpicture;
    platform::Surface& ldpic = board::bitmaps.ldpic;
    ldpic = platform::Surface(std::max(box.width(), 1), std::max(box.height(), 1));
    // The board as seen when the paper is copied too, else the ink on white.
    const platform::Surface& from = board::sel.copypaper ? board::bitmaps.papier : board::bitmaps.zonderruitjes;
    platform::bitblt(ldpic, 0, 0, ldpic.width(), ldpic.height(), from, box.left, box.top);
    // The old file is replaced only by a whole new one: a failed save keeps it.
    const bool saved = saveimageexact(ldpic, path, 85);
    ldpic = platform::Surface();
    services::showmessage(0, services::langtext(saved ? 314 : 315));
}

void deleteimagefile(const std::string& path) {
    if (!services::showmessage(1, services::langtext(335, nameof(path)))) return;
    // The file alone: the folder it was chosen in stays, even when it is left empty.
    // The name is taken as it is: "*" and "?" are letters of a name here, not patterns.
    std::error_code error;
    const bool deleted = !std::filesystem::is_directory(path, error) && std::filesystem::remove(path, error);
    services::showmessage(0, services::langtext(deleted ? 347 : 346));
}

} // namespace boardfiles
