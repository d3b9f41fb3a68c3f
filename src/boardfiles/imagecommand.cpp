#include "boardfiles/imagecommand.h"

#include <filesystem>

#include <sys/stat.h>

#include "board/bitmaps.h"
#include "board/clipboard.h"
#include "board/selection.h"
#include "boardfiles/imagefiles.h"
#include "controls/popuplists.h"
#include "platform/blits.h"
#include "services/files.h"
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

void loadimagefile(const std::string& path) {
    platform::Surface picture;
    if (!loadimage(picture, path)) {
        services::showmessage(0, services::langtext(351));
        return;
    }
    board::floatpicture(picture);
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
