// The language-dependent texts of the panel: captions of the sub-toolbar buttons, tooltips,
// and the paper and grid lists, set again each time the main window becomes active.
#include <optional>

#include "board/bitmaps.h"
#include "board/papers.h"
#include "controls/buttons.h"
#include "controls/dressing.h"
#include "controls/popuplists.h"
#include "mainwindow/clock.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/toolframe.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/langtext.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace mainwindow {

namespace {

// A Tag-coded button gets a new caption after its style, colour and state characters.
void setcaption(platform::PictureBox* b, const std::string& caption, bool enabled) {
    std::string tag = b->tag.substr(0, 3) + caption;
    controls::paintbutton(b, &tag, std::nullopt, enabled, false, true);
}

} // namespace

void panelcontroller::paintpanelcaptions() {
    for (int i = 4; i <= 11; ++i) setcaption(panel->but[std::size_t(i)], services::langtext(39 + i), true);
    static const char angles[] = "  0 15 30 45 60 75+90";
    for (int k = 0; k <= 6; ++k) {
        std::string a(angles + 3 * k, 3);
        a.erase(0, a.find_first_not_of(' '));
        setcaption(panel->but[std::size_t(12 + k)], a + "\xC2\xB0", true);
    }
    for (int i : {33, 34, 35}) controls::paintbutton(panel->but[std::size_t(i)]);
    form.instrument->paintedgebutton();
    for (platform::PictureBox* g : panel->gumb) controls::paintbutton(g);
    board::paintgumb(2, 10);
}

void panelcontroller::formactivate() {
    if (!form.isVisible()) return;
    titlelabel(panel);
    auto& but = panel->but;
    for (int i = 4; i <= 11; ++i) setcaption(but[std::size_t(i)], services::langtext(39 + i), true);
    setcaption(but[19], services::langtext(51), true);
    setcaption(but[32], services::langtext(316), false);
    setcaption(but[8], services::langtext(47), true);
    // Cut, copy, paste and the image button get back the states of the last mask.
    setcutpastebuttons("");

    // The paper list: the drawn papers (some only with the mathematics tools), then the pictures.
    controls::popupadd("pap", "");
    for (int kind = 0; kind < board::drawnpaperkinds; ++kind) {
        if (services::config.nomathtools && kind >= 5 && kind <= 11) continue;
        controls::popupadd("pap", services::langtext(board::papertexts[kind]),
                           services::value(services::numtotext(kind)));
    }
    int lasttag = board::drawnpaperkinds - 1;
    const std::string& list = services::folders.paperlist;
    for (std::size_t p = 0; p < list.size();) {
        std::size_t e = list.find('\0', p);
        if (e == std::string::npos) e = list.size();
        ++lasttag;
        controls::popupaddname("pap", list.substr(p, e - p), services::value(services::numtotext(lasttag)));
        p = e + 1;
    }
    if (board::bitmaps.paperkind > lasttag) board::bitmaps.paperkind = 0;
    controls::popupsetindex("pap", services::value(services::numtotext(board::bitmaps.paperkind)));

    // The grid list: its choice read before the items are added, since adding forgets it.
    board::bitmaps.drws = int(std::max(0.0, services::texttonum(controls::popupindex("drw"))));
    controls::popupadd("drw", "");
    for (int i = 0; i < 4; ++i) controls::popupadd("drw", services::langtext(73 + i));
    controls::popupsetindex("drw", services::value(services::numtotext(board::bitmaps.drws)));

    // Tooltips.
    for (int i = 0; i <= 18; ++i) controls::settooltip(panel->toolbut[std::size_t(i)], services::langtext(129 + i));
    const int more[][2] = {{19, 168}, {20, 207}, {21, 210}, {22, 310}, {23, 148},
                           {24, 368}, {25, 369}, {26, 437}, {27, 436}};
    for (const auto& m : more) controls::settooltip(panel->toolbut[std::size_t(m[0])], services::langtext(m[1]));
    for (int i = 0; i < 4; ++i) controls::settooltip(but[std::size_t(i)], services::langtext(39 + i));
    controls::settooltip(panel->afdekken, services::langtext(149));
    for (platform::PictureBox* g : panel->gumb) controls::settooltip(g, services::langtext(150));
    for (int i = 0; i < 12; ++i) controls::settooltip(panel->draw[std::size_t(i)], services::langtext(151 + i));
    controls::settooltip(panel->toolbox[0], services::langtext(165));
    controls::settooltip(panel->toolbox[1], services::langtext(166));
    controls::settooltip(panel->toolbox[2], services::langtext(208));
    controls::settooltip(panel->actbut, services::langtext(190));
    controls::settooltip(panel->justalabel[1], services::langtext(433));

    form.forceforegroundwindow(&form);
    services::safefocus(form.papier);
}

} // namespace mainwindow
