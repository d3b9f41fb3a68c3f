// The actions of the tool buttons: switch the current tool, open a tool window over the
// board, run a one-shot command (undo, print, upload, pointer, erase), or open one of the
// panel's popup lists and act on the choice.
#include <QApplication>

#include "board/bitmaps.h"
#include "board/polygons.h"
#include "board/wiper.h"
#include "board/undo.h"
#include "controls/iconstore.h"
#include "controls/message.h"
#include "controls/popuplists.h"
#include "mainwindow/copyrights.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/sharemessage.h"
#include "mainwindow/startup.h"
#include "mainwindow/recentcolours.h"
#include "mainwindow/toolframe.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace mainwindow {

namespace {

// Form names of the tool windows by tool button.
const char* toolwindowname(int index) {
    // A number with no name here gives nullptr, so that toolbutclick goes on to its later
    // branches: 9, for example, ends up at the undo.
    switch (index) {
    case 5: return "textform";
    case 6: return "rekform";
    case 7: return "formuleform";
    case 8: return "figuur3Dform";
    case 14: return "saveload";
    case 16: return "ebook";
    case 18: return "paramform";
    case 19: return "richtform";
    case 20:
    case 99: return "linkform";
    case 21: return "fontsform";
    case 22: return "statform";
    case 27: return "complex";
    default: return nullptr;
    }
}

void showtoolwindow(const std::string& name) {
    // Looked up with find, as indexing would add an empty entry for an unknown name. A name nobody
    // registered, or one with an empty function, opens nothing.
    auto it = toolwindows.find(name);
    if (it != toolwindows.end() && it->second) it->second();
}

} // namespace

// Only 0 to 4 are tools that stay chosen and change toolindex. The other actions leave it as it
// is, so those that put the tools away can bring the same tool back with settool(toolindex + 1).
void panelcontroller::toolbutclick(int index) {
    // Kept before toolindex is overwritten below: it is how a second press on the same tool is
    // told from a change of tool.
    const int prev = toolindex;
    board::clearpoints();
    if (board::host.dropselectionhook) board::host.dropselectionhook();
    if (index >= 0 && index < 5) toolindex = index;

    // A tool window over the board: panel and tools away while it shows, back afterwards.
    auto toolwindow = [this](const std::string& name, const std::function<void()>& prepare,
                             const std::function<void()>& beforearm, const std::function<void()>& afterarm) {
        // settool counts from 1, with 0 for no tool; toolindex itself is untouched, so the last
        // step finds the tool to return to.
        settool(0, false);
        if (!services::formloaded(name)) controls::showbusy(true);
        if (prepare) prepare();
        showtoolwindow(name);
        // The two optional steps differ only in their side of the timer: beforearm ends before the
        // panel's collapse timer starts, afterarm runs with it already started.
        if (beforearm) beforearm();
        armbctimer();
        if (afterarm) afterarm();
        settool(toolindex + 1, false);
    };

    if (index >= 0 && index < 5) {
        // Pressing 2 when 2 was the tool calls settool(3, true) and toolstate(2, 2); coming from 0
        // it is settool(3, false) and toolstate(2, 0).
        settool(index + 1, index == prev);
        toolstate(index, index == 2 && prev == 2 ? 2 : 0);
    } else if (index == 20 || index == 99) {
        int language = services::config.langindex;
        toolwindow(
            "linkform", [&] { language = services::config.langindex; },
            [&] {
                if (language != services::config.langindex && !form.nosplash) {
                    copyrightsform about;
                    services::showmodal(&about);
                }
            },
            [] { addcolor(); });
    } else if (index == 16) {
        toolwindow("ebook", {}, {}, {});
        // Minimises the board with reopenebook still set; when the board comes back,
        // statusarea(false) clears the flag and presses button 16 again.
        if (form.reopenebook) form.statusarea(true);
    } else if (const char* name = toolwindowname(index)) {
        toolwindow(name, {}, {}, {});
    } else if (index == 9) {
        board::oeps(board::oepsundo);
        if (wipershown && wipershape < 5) board::drawwiper(std::nullopt, 0, false);
    } else if (index == 10) {
        const std::string r = controls::showpopup("@cl");
        if (r == "@") {
            toolwindow("colorpicker", {}, [] { addcolor(); }, {});
        } else {
            // The answer is "@" for the colour window or a number as text. Anything at or below -1
            // leaves the pen as it was, while 0 counts as a colour.
            const double n = services::texttonum(r);
            if (n > -1) {
                services::setpencolor(int(n));
                services::pen.pickedcolor = int(n);
                form.compasses->draw();
            }
        }
    } else if (index == 11) {
        settool(0, false);
        if (printboardhook) printboardhook();
        armbctimer();
        settool(toolindex + 1, false);
    } else if (index == 12) {
        settool(0, false);
        const boardfiles::shareresult result = shareboardhook ? shareboardhook() : boardfiles::shareresult{};
        // The site's own file is named when the address came from it.
        const std::string& host = services::config.serverhost;
        // The file name is passed on only while the configured host is still the site's default;
        // with another host it stays empty.
        const std::string file =
            schoolserver.file.empty() || host != schoolserver.defaults.site ? std::string() : schoolserver.file;
        const sharemessage m = sharemessagefor(result, host, file);
        if (!result.id.empty()) QApplication::beep();
        // A share the teacher stopped says nothing.
        if (!m.text.empty()) controls::showmessage(m.text, 0, m.qr);
        armbctimer();
        settool(toolindex + 1, false);
    } else if (index == 13) {
        services::config.pointerhidden = !services::config.pointerhidden;
        setmouse(false);
    } else if (index == 15) {
        if (!form.startingup) {
            // Two opposite corners span the whole board, (0, 0) and (1919, 1079) at 1920 by 1080.
            // This comes before newboard, while the old drawing is still there to be kept for
            // undo.
            board::oepsq(0, 0, false);
            board::oepsq(services::measures.boardwidth - 1, services::measures.boardheight - 1, false);
            board::undo.undotaken = false;
        }
        const int l0 = board::bitmaps.papierleft, t0 = board::bitmaps.papiertop;
        board::newboard();
        // Old place minus new: a left edge going from -100 to 0 gives dx = -100, which the
        // instrument and the compasses use to keep their place.
        const int dx = l0 - board::bitmaps.papierleft, dy = t0 - board::bitmaps.papiertop;
        if (dx || dy) form.keeptoolsplace(dx, dy);
        showcompasses(compassesshown);
        showinstrument(instrumentshown);
    } else if (index == 17) {
        controls::popupsetindex("lnk", services::value(""));
        const std::string r = controls::showpopup("lnk");
        // "@" opens the link window through this same function, "-1" does nothing, and any other
        // answer is an address. The board is minimised only when the hook reports success.
        if (r == "@")
            toolbutclick(99);
        else if (r != "-1" && openaddresshook && openaddresshook(r))
            form.statusarea(true);
    } else if (index == 23 || index == 24 || index == 25) {
        const char* list = index == 23 ? "*1" : index == 24 ? "pap" : "drw";
        const double n = services::texttonum(controls::showpopup(list));
        if (n > -1) {
            if (index == 23)
                setlinewidth(int(n));
            else if (index == 24)
                board::changepapier(int(n));
            else
                board::bitmaps.drws = int(n);
        }
    } else if (index == 26) {
        const platform::PictureBox* b = panel->toolbut[26];
        // The middle of the button, (20, 15) for one of 40 by 30, taken through screen coordinates
        // into the form's own.
        QPoint p(int(std::lround(b->width() / 2.0)), int(std::lround(b->height() / 2.0)));
        p = form.mapFromGlobal(b->mapToGlobal(p));
        platform::Frame* g = panel->graphframe;
        // A frame that would pass the right or bottom edge opens to the other side of the point:
        // at x 1900 with a width of 300 on a 1920 screen it moves to 1600.
        if (p.x() + g->width() > services::measures.screenpixelsx) p.rx() -= g->width();
        if (p.y() + g->height() > services::measures.screenpixelsy) p.ry() -= g->height();
        g->move(p);
        g->show();
        g->raise();
        panel->lineframe->hide();
        showshadow(g);
    }
    toolstate(-1, 0);
}

} // namespace mainwindow
