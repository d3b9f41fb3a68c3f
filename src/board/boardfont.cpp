#include "board/boardfont.h"

#include <algorithm>

#include "board/bitmaps.h"
#include "services/helpers.h"
#include "services/numtext.h"
#include "services/settings.h"
#include "services/textutil.h"
#include "services/windowhelpers.h"

namespace board {

namespace {

// Font sizes the toolkit takes, in points.
constexpr double smallestsize = 1, largestsize = 2160;

bool usablename(const std::string& name) {
    const std::string t = services::trimblanks(name);
    return !t.empty() && std::none_of(t.begin(), t.end(), [](char c) { return (unsigned char)c < 32; });
}

} // namespace

boardfontdescription boardfont() {
    boardfontdescription f;
    f.name = bitmaps.papier.fontname;
    f.size = bitmaps.papier.fontsize;
    f.bold = bitmaps.papier.fontbold;
    f.italic = bitmaps.papier.fontitalic;
    f.underline = bitmaps.papier.fontunderline;
    f.strikethru = bitmaps.papier.fontstrikethru;
    f.charset = bitmaps.papiercharset;
    return f;
}

void setboardfont(const boardfontdescription& f) {
    bitmaps.papier.fontname = f.name;
    bitmaps.papier.fontsize = f.size;
    bitmaps.papier.fontbold = f.bold;
    bitmaps.papier.fontitalic = f.italic;
    bitmaps.papier.fontunderline = f.underline;
    bitmaps.papier.fontstrikethru = f.strikethru;
    bitmaps.papiercharset = f.charset;
}

void readboardfont() {
    boardfontdescription f = designboardfont;
    const std::string name = services::getsetting("b.fontname");
    if (usablename(name)) f.name = services::trimblanks(name);
    const std::string size = services::getsetting("b.fontsize");
    if (!size.empty()) {
        const double s = services::readnumber(size);
        if (s >= smallestsize && s <= largestsize) f.size = s;
    }
    f.charset = 1;
    const std::string charset = services::getsetting("b.fontcharset");
    if (!charset.empty()) {
        const double c = services::readnumber(charset);
        if (c >= 0 && c <= 255 && c == double(int(c))) f.charset = int(c);
    }
    setboardfont(f);
    const int style = int(services::getnumber("b.fontspc", 0.0, 8.0, 8));
    if (style < 8) services::setfontstyle(bitmaps.papier, style);
}

void writeboardfont() {
    const boardfontdescription f = boardfont();
    services::putsetting("b.fontname", f.name);
    services::putsetting("b.fontsize", services::roundto(f.size, 0));
    services::putsetting("b.fontspc", (f.bold ? 1 : 0) + (f.italic ? 2 : 0) + (f.underline ? 4 : 0));
    services::putsetting("b.fontcharset", f.charset);
}

} // namespace board
