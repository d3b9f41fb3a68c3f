#include "mainwindow/fontwiring.h"

#include "board/boardfont.h"
#include "controls/fontchooser.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "services/windowhelpers.h"

namespace mainwindow {

void installfontchooser(geoform*) {
    toolwindows["fontsform"] = [] {
        // The board's font goes through a spare font object and comes back only when applied.
        const board::boardfontdescription before = board::boardfont();
        platform::Surface font;
        font.fontname = before.name;
        font.fontsize = before.size;
        font.fontbold = before.bold;
        font.fontitalic = before.italic;
        font.fontunderline = before.underline;
        font.fontstrikethru = before.strikethru;
        int charset = before.charset;
        controls::fontchoice.fonttarget = &font;
        controls::fontchoice.fonttargetcharset = &charset;
        services::showmodal(&controls::fontsform());
        controls::fontchoice.fonttarget = nullptr;
        controls::fontchoice.fonttargetcharset = nullptr;
        board::boardfontdescription after = before;
        after.name = font.fontname;
        after.size = font.fontsize;
        after.bold = font.fontbold;
        after.italic = font.fontitalic;
        after.underline = font.fontunderline;
        after.strikethru = font.fontstrikethru;
        after.charset = charset;
        board::setboardfont(after);
    };
}

} // namespace mainwindow
