// The gallery's buttons: load, save, copy and delete on the selected slot, the page chooser,
// and the writing of edited captions into the slots' side files.
#include <QFile>

#include <vector>

#include "board/bitmaps.h"
#include "board/clipboard.h"
#include "board/input.h"
#include "boardfiles/boardnames.h"
#include "boardfiles/boardpair.h"
#include "boardfiles/gallery.h"
#include "boardfiles/imagefiles.h"
#include "controls/buttons.h"
#include "controls/popuplists.h"
#include "platform/blits.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/numtext.h"
#include "services/textutil.h"
#include "services/windowhelpers.h"

namespace boardfiles {

namespace {

// Erases the board as the panel's erase button does (an undo step outside the start-up).
void eraseboard() {
    if (board::host.toolbutclickhook)
        board::host.toolbutclickhook(15);
    else
        board::newboard();
}

void removeifpresent(const std::string& path) { services::deleteonefile(path); }

} // namespace

void saveloadform::setgallerybuttons() {
    struct entry {
        platform::PictureBox* button;
        int text;
        bool enabled;
    };
    for (const entry& e :
         {entry{saveload[0], 99, selhasboard}, entry{saveload[1], 100, selslot > 0 && pagebase != asidepage}, entry{saveload[2], 61, true},
          entry{coppy, 97, selhasboard}, entry{deletebut, 98, selhasboard}}) {
        std::string tag = e.button->tag.substr(0, 3) + services::langtext(e.text);
        controls::paintbutton(e.button, &tag, std::nullopt, true, false, true);
        controls::enablebutton(e.button, e.enabled);
    }
}

void saveloadform::saveloadclick(int index) {
    if (index == 0)
        loadboard();
    else if (index == 1)
        saveboard();
    else
        choosepage();
}

void saveloadform::loadboard() {
    if (selslot < 1) return;
    const std::string s = stem(selslot);
    if (services::fileexists(s + ".png", true)) {
        platform::Surface picture;
        if (!loadimage(picture, s + ".png")) {
            // The board on the screen stays as it is: nothing is erased for a picture that
            // cannot be read.
            services::showmessage(0, services::langtext(351));
            closegallery();
            return;
        }
        std::vector<std::string> lines;
        services::readlines(s + ".pst", lines);
        int kind = sidekind(!lines.empty() ? lines[0] : "0");
        const std::string name = lines.size() >= 3 ? lines[2] : "";
        if (kind >= controls::popupcount("pap")) kind = 0;
        if (!name.empty()) {
            const int index = paperindex(name, services::folders.paperlist);
            kind = index >= 0 ? 13 + index : 0;
        }
        eraseboard();
        platform::bitblt(board::bitmaps.zonderruitjes, 0, 0, picture.width(), picture.height(), picture, 0, 0);
        board::changepapier(kind);
    } else {
        eraseboard();
        board::changepapier(0);
    }
    closegallery();
}

void saveloadform::saveboard() {
    if (selslot < 1 || pagebase == asidepage) return;
    const std::string s = stem(selslot);
    settleboardpair(s);
    if (!services::fileexists(s + ".png", true) || services::showmessage(1, services::langtext(94))) {
        const int kind = board::bitmaps.paperkind;
        std::string text =
            std::to_string(kind) + "\r\n" + tidycaption(textbox[std::size_t(selslot)]->text().toStdString());
        const std::string name = custompapername(kind, services::folders.paperlist);
        if (!name.empty()) text += "\r\n" + name;
        // The picture and its side file replace the slot together, or the slot keeps what it held
        // and the board stays on the screen.
        // A data folder that has gone (a stick pulled) is waited for while the teacher puts it
        // back; the board is saved there once it is.
        int error = 0;
        while ((error = writeboardpair(s, pngbytes(board::bitmaps.zonderruitjes.image()), text + "\r\n")) != 0 &&
               (error == services::errfoldergone || services::datafoldergone()) && services::awaitdatafolder()) {
        }
        if (error != 0) {
            services::showmessage(0, services::langtext(315));
            closegallery();
            return;
        }
        showboardpage();
        selectslot(selslot, true);
    }
    closegallery();
}

void saveloadform::choosepage() {
    const std::string answer = controls::showpopup("svl");
    const double index = services::readnumber(answer);
    if (index <= -1 || index > 40) return;
    savecaptions();
    if (activecaption) controls::setwidgetbackcolour(textbox[std::size_t(activecaption)], captionback);
    activecaption = 0;
    pagebase = index > 39 ? asidepage : int(index) * 25;
    showboardpage();
    services::safefocus(textbox[1]);
    if (!textbox[1]->hasFocus()) captionfocus(1);
}

void saveloadform::coppyclick() {
    if (selslot > 0) {
        platform::Surface picture;
        if (loadimage(picture, stem(selslot) + ".png")) board::setclipboardpicture(picture);
    }
    closegallery();
}

void saveloadform::deleteclick() {
    if (selslot < 1 || !services::showmessage(1, services::langtext(93))) return;
    const std::string s = stem(selslot);
    removeifpresent(s + ".png");
    removeifpresent(s + ".pst");
    removeifpresent(s + ".tmb.png");
    textbox[std::size_t(selslot)]->clear();
    captiontag[std::size_t(selslot)].clear();
    showboardpage();
    selectslot(selslot, true);
}

void saveloadform::savecaptions() {
    for (int i = 1; i <= 25; ++i) {
        const std::string caption = textbox[std::size_t(i)]->text().toStdString();
        if (caption == captiontag[std::size_t(i)]) continue;
        const std::string s = stem(i);
        if (!services::fileexists(s + ".png", true)) continue;
        std::vector<std::string> lines;
        services::readlines(s + ".pst", lines);
        std::string text =
            (lines.empty() ? std::string() : std::to_string(sidekind(lines[0]))) + "\r\n" + tidycaption(caption);
        if (lines.size() >= 3 && !services::trimblanks(lines[2]).empty())
            text += "\r\n" + services::trimblanks(lines[2]);
        services::writefile(s + ".pst", text + "\r\n", false);
    }
}

} // namespace boardfiles
