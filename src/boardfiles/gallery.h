// The gallery of saved boards (`saveload`): 40 pages of 25 slots, each slot a thumbnail with
// a caption, and the actions load, save, copy, delete and the page chooser on the selected
// slot. The window is made once and hidden, not destroyed, when it closes.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <QLineEdit>

#include "controls/dressing.h"
#include "controls/toolwindowkit.h"
#include "platform/widgets.h"

namespace boardfiles {

inline constexpr int tintcolour = 0xEADED8;     // RGB(216, 222, 234)
inline constexpr int freeslotcolour = 0xC3A7AB; // RGB(171, 167, 195)
inline constexpr int captionback = 0xCCBAB4;    // RGB(180, 186, 204)
inline constexpr int thumbwidth = 120, thumbheight = 80;

struct gallerypagefill;

// The source rectangle of a board's thumbnail: the largest 3:2 area in its top-left corner.
void thumbsource(int w, int h, double& sw, double& sh);

class saveloadform : public controls::toolwindow {
public:
    saveloadform();

    platform::Label* setlabel;
    std::array<platform::PictureBox*, 2> setselect{};
    std::array<platform::PictureBox*, 26> bord{}; // 1..25 the slots
    std::array<QLineEdit*, 26> textbox{};         // 1..25 the captions
    std::array<std::string, 26> captiontag{};     // the caption as the page fill read it
    std::array<platform::Surface, 26> thumbs;     // untinted thumbnails
    std::array<platform::PictureBox*, 2> fbord{};
    QWidget* bframe;
    QWidget* cframe;
    std::array<platform::PictureBox*, 3> saveload{}; // load, save, page chooser
    platform::PictureBox* coppy;
    platform::PictureBox* deletebut;
    platform::PictureBox* kb;

    int pagebase = 0; // the first slot of the page shown; asidepage for the boards set aside
    static constexpr int asidepage = 1000;
    std::vector<std::string> asides; // the stems the page of boards set aside shows
    int selslot = 0; // 0 before the first selection
    bool selhasboard = false;
    int activecaption = 0; // 0 none
    bool activated = false;
    bool keyboardfirst = false;

    std::string stem(int box) const; // the slot files of slot box 1..25 of this page
    std::string pagetitle() const;   // the header over the page's slots
    void activation();
    void showboardpage();
    // The slots of the page being filled that are done, in their order (the window's thread).
    void showfilledslots();
    std::shared_ptr<gallerypagefill> filling;
    void drawfreeslot(platform::Surface& s);
    void selectslot(int i, bool final);
    void captionfocus(int i);
    void captionchange(int i);
    void arrowclick(int index);
    void closegallery();
    void kbclick();

    // The actions.
    void setgallerybuttons();
    void savecaptions();
    void saveloadclick(int index);
    void loadboard();
    void saveboard();
    void choosepage();
    void coppyclick();
    void deleteclick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The one gallery window, made at its first showing.
inline controls::toolwindowslot<saveloadform> galleryslot;
// The entry of the panel's save/load button: the busy indicator while the window is made the
// first time, then the window modal.
controls::toolwindowentry galleryentry();

} // namespace boardfiles
