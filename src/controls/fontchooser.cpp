/*
 * Edits one object's font on a sample picture, so the object itself stays untouched until the user
 * applies. Showing the window runs activation, which copies the target's font into the sample
 * surface and fills the four popup lists. A button click opens one of those lists, and a changed
 * choice goes through changefont, which alters the sample's font, marks the matching list entries
 * and redraws. That surface, together with samplecharset and charsetcodes, is the whole state of
 * the edit. closefontchooser copies it back only on apply, and it clears the activated flag so
 * that the next showing starts afresh from the target.
 */
#include "controls/fontchooser.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QShowEvent>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "controls/buttons.h"
#include "controls/popuplists.h"
#include "controls/toolwindowkit.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/hooks.h"
#include "services/langtext.h"
#include "services/windowhelpers.h"

namespace controls {

namespace {

// The character sets offered, in list order: set number, name text, and the writing system
// that tells whether a face has the set's characters.
struct charsetinfo {
    int code;
    int text;
    QFontDatabase::WritingSystem system;
};
// The set number must fit in one byte, because charsetlist stores it as a single char. Sets that
// share a writing system are offered together or not at all, such as 129 and 130, which both ask
// for Korean.
const charsetinfo charsets[] = {
    {0, 174, QFontDatabase::Latin},
    {2, 175, QFontDatabase::Symbol},
    {128, 176, QFontDatabase::Japanese},
    {129, 177, QFontDatabase::Korean},
    {130, 178, QFontDatabase::Korean},
    {134, 179, QFontDatabase::SimplifiedChinese},
    {136, 180, QFontDatabase::TraditionalChinese},
    {161, 181, QFontDatabase::Greek},
    {162, 182, QFontDatabase::Latin},
    {177, 183, QFontDatabase::Hebrew},
    {178, 184, QFontDatabase::Arabic},
    {186, 185, QFontDatabase::Latin},
    {204, 186, QFontDatabase::Cyrillic},
    {222, 187, QFontDatabase::Thai},
    {238, 188, QFontDatabase::Latin},
    {255, 189, QFontDatabase::Other},
};

// Each item must end with a zero character; text after the last zero is dropped. "A\0B\0" gives A
// and B, while "A\0B" gives only A.
std::vector<std::string> splitzero(const std::string& text) {
    std::vector<std::string> out;
    std::string item;
    for (char c : text) {
        if (c == '\0') {
            out.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return out;
}

// Tagged lists are selected by the value of their text, untagged ones by the position of the
// entry; syncfontlists relies on this difference.
void filllist(const std::string& id, const std::vector<std::string>& items, bool tagged) {
    popupadd(id, "");
    for (const std::string& item : items) {
        if (tagged)
            popupaddname(id, item, services::value(item));
        else
            popupaddname(id, item);
    }
}

// The order is the style number itself, bold + 2 * italic + 4 * underline, so position 5 (text
// 108) must be bold and underlined.
std::vector<std::string> stylelist() {
    std::vector<std::string> out;
    for (int n = 103; n <= 110; ++n) out.push_back(services::langtext(n));
    return out;
}

std::vector<std::string> sizelist() {
    std::vector<std::string> out;
    for (int s : fontsizes) out.push_back(std::to_string(s));
    return out;
}

// Slot 0 is unused, so that the button number serves directly as the index.
const int buttontexts[6] = {0, 84, 371, 372, 373, 374};

} // namespace

// The sizes ascend and only a strictly smaller distance replaces the best one, so 13 gives 12 and
// 32 gives 28. Anything above 72 gives 72.
int nearestfontsize(double size) {
    int best = fontsizes[0];
    for (int s : fontsizes)
        if (std::fabs(s - size) < std::fabs(best - size)) best = s;
    return best;
}

// Names and codes are built in step: the nth zero-terminated name belongs to the nth char of
// codes. Code 0 is itself a zero char, so codes must be handled by its size and not as a C string.
// A face that is not installed leaves both empty.
void fontchooser::charsetlist(const std::string& face, std::string& names, std::string& codes) {
    names.clear();
    codes.clear();
    const QString wanted = QString::fromStdString(face);
    QString family;
    for (const QString& f : QFontDatabase::families())
        if (f.compare(wanted, Qt::CaseInsensitive) == 0) family = f;
    if (family.isEmpty()) return;
    const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
    for (const charsetinfo& c : charsets) {
        // Every face can show the basic set; the others need the face's own characters.
        if (c.code == 0 || systems.contains(c.system)) {
            names += services::langtext(c.text) + '\0';
            codes += char(c.code);
        }
    }
}

fontchooser::fontchooser() {
    name = "fontsform";
    toolframe = new QWidget(this);
    toolframe->setObjectName("toolframe");
    toolframe->setGeometry(0, 0, 721, 100);
    const int lefts[6] = {0, 576, 8, 148, 288, 428};
    for (int i = 1; i <= 5; ++i) {
        but[std::size_t(i)] = new platform::PictureBox(toolframe, 137, 38);
        but[std::size_t(i)]->move(lefts[i], 0);
        but[std::size_t(i)]->tag = "920";
        but[std::size_t(i)]->name = "but" + std::to_string(i);
    }
    fontbox = new QWidget(toolframe);
    fontbox->setGeometry(8, 44, 705, 40);
    papier = new platform::PictureBox(fontbox, 705, 40);
    papier->name = "papier";
    papier->surface.fill(0xFFFFFF);
    papier->setCursor(Qt::SizeHorCursor);

    // The characters are gathered as single bytes first, which is why the text must be converted
    // before it is measured or printed.
    for (int c = 33; c <= 255; ++c) sampletext += char(c);
    // The codes above 127 are Latin-1 characters; the sample is printed as UTF-8.
    sampletext = "  " + QString::fromLatin1(sampletext.data(), int(sampletext.size())).toStdString() + "  ";

    load = [this] {
        // The sample turns wheel steps into sideways moves. Its filter goes in before the
        // dressing, which gives every control not yet registered the plain control filter.
        services::hookwindow(papier, services::hookinstall, services::kindscroll);
        loadtoolwindow(this, 721 * services::measures.twipsx, 100 * services::measures.twipsy, [this] {
            colorform(this);
            colorform(toolframe);
        });
        toolframe->move(0, captionheight);
    };
    closewindow = [this] { closefontchooser(false); };
    for (int i = 1; i <= 5; ++i) {
        platform::PictureBox* b = but[std::size_t(i)];
        b->mousedown = [b](int, int, double, double) { buttondown(b); };
        b->mouseup = [b](int, int, double, double) { buttonup(b); };
        b->click = [this, i] { butclick(i); };
    }
    papier->mousedown = [this](int, int, double x, double) {
        sampledrag = true;
        sampledragx = x;
    };
    papier->mouseup = [this](int, int, double, double) { sampledrag = false; };
    // An x of -32768 marks a wheel step, with the amount in y, at 25 pixels a unit. In a drag, x
    // is measured from the sample, which moves along: grabbed at 100 with the pointer now at 130,
    // a left edge of -50 becomes -20, and the grabbed spot is under the pointer again.
    papier->mousemove = [this](int, int, double x, double y) {
        if (x == -32768)
            movesample(papier->x() + int(25 * y));
        else if (sampledrag)
            movesample(papier->x() + int(x - sampledragx));
    };
}

void fontchooser::showEvent(QShowEvent* event) {
    toolwindow::showEvent(event);
    activation();
}

// The target's font has to be in the sample before "init" runs, since the character sets are
// looked up for the sample's face. The flag keeps a repeated show event from discarding the edit.
void fontchooser::activation() {
    if (activated) return;
    activated = true;
    for (int i = 1; i <= 5; ++i) {
        // Only the first three characters of the tag are kept, so a later showing does not append
        // the text a second time.
        std::string tag = but[std::size_t(i)]->tag.substr(0, 3) + services::langtext(buttontexts[i]);
        paintbutton(but[std::size_t(i)], &tag, std::nullopt, true, false, true);
    }
    std::string title = services::titletext();
    if (!services::config.schoolname.empty()) title += " - " + services::config.schoolname;
    title += " - " + services::langtext(209);
    caption = title;
    setWindowTitle(QString::fromStdString(title));
    dresswindow(this, false, true); // prints the caption in the caption bar
    if (isVisible()) startfade();
    if (fontchoice.fonttarget) services::copyfont(*fontchoice.fonttarget, papier->surface);
    samplecharset = fontchoice.fonttargetcharset ? *fontchoice.fonttargetcharset : 1;
    changefont("init");
}

// Every action ends in a redraw, and one that matches no branch does nothing else. A new action
// that changes the face must also refill "set", because charsetcodes and that list have to agree
// by position.
void fontchooser::changefont(const std::string& action) {
    platform::Surface& s = papier->surface;
    if (action == "specs") {
        services::setfontstyle(s, std::atoi(popupindex("spc").c_str()));
        syncfontlists();
    } else if (action == "size") {
        s.fontsize = std::atof(popupindex("siz").c_str());
        syncfontlists();
    } else if (action == "charset") {
        const int n = std::atoi(popupindex("set").c_str());
        if (n >= 0 && n < int(charsetcodes.size()))
            samplecharset = static_cast<unsigned char>(charsetcodes[std::size_t(n)]);
    } else if (action == "init") {
        filllist("siz", sizelist(), true);
        std::string names;
        charsetlist(s.fontname, names, charsetcodes);
        filllist("set", splitzero(names), false);
        filllist("fnt", splitzero(services::config.fontlist), true);
        // Sorting is harmless here because faces are found by their tag. The list "set" must keep
        // its order, as its positions index charsetcodes.
        popupsort("fnt");
        filllist("spc", stylelist(), false);
        syncfontlists();
    } else if (action == "font") {
        // The chosen set survives a change of face only if the new face offers it; otherwise it
        // falls back to 1, which is not in the table and so marks no position.
        const int noted = samplecharset;
        samplecharset = 1;
        s.fontname = popupindex("fnt");
        std::string names;
        charsetlist(s.fontname, names, charsetcodes);
        if (charsetcodes.find(char(noted)) != std::string::npos) samplecharset = noted;
        filllist("set", splitzero(names), false);
        syncfontlists();
    }
    drawsample();
}

// Only the list marks follow the sample; the font is not rounded to them. A size of 13 is marked
// as 12 but stays 13 in the sample, and so on apply, unless the user picks another size. A set
// missing from charsetcodes is passed as -1.
void fontchooser::syncfontlists() {
    const platform::Surface& s = papier->surface;
    popupsetindex("fnt", services::value(s.fontname));
    popupsetindex("spc", services::value(std::to_string(int(s.fontbold) + 2 * s.fontitalic + 4 * s.fontunderline)));
    const auto at = charsetcodes.find(char(samplecharset));
    popupsetindex("set", services::value(at == std::string::npos ? std::string("-1") : std::to_string(at)));
    popupsetindex("siz", services::value(std::to_string(nearestfontsize(s.fontsize))));
}

// Sizes the sample to its text, then the box, the frame and the window to the sample, so a larger
// font makes the window taller. The sample also returns to its left edge, whatever the user had
// pulled it to.
void fontchooser::drawsample() {
    platform::Surface& s = papier->surface;
    const int h = std::max(1, s.textheight(sampletext));
    // Never narrower than the box, which keeps the lower limit in movesample at or below 0.
    const int w = std::max(s.textwidth(sampletext), fontbox->width());
    papier->place(0, 0, w, int(1.5 * h));
    s.backcolor = 247 + 256 * 255 + 65536 * 255;
    s.cls();
    // A row of pale double-headed arrows behind the characters: the sample can be pulled sideways.
    const double r = h / 3.0;
    // Each pair of digits is one step, vertical then horizontal, counted from 4 in thirds of the
    // text height: "26" goes two thirds down and two thirds right. The steps add up to zero both
    // ways, so the outline closes.
    const std::string steps = "26544834666234405422";
    s.fillcolor = 0xFFFFFF;
    s.fillstyle = platform::fillsolid;
    s.forecolor = 200 + 256 * 200 + 65536 * 255;
    for (double x0 = -1.5 * h; x0 <= w; x0 += 6 * h) {
        std::vector<platform::vertex> pts;
        double x = x0, y = 0.75 * h;
        pts.push_back({x, y});
        for (std::size_t k = 0; k + 1 < steps.size(); k += 2) {
            y -= (steps[k] - '4') * r;
            x += (steps[k + 1] - '4') * r;
            pts.push_back({x, y});
        }
        s.polygon(pts);
    }
    s.fillstyle = platform::filltransparent;
    s.forecolor = 0;
    s.printat(0, 0.25 * h, sampletext);
    papier->refresh();
    fontbox->resize(fontbox->width(), papier->height());
    // The box's left offset is used again as the margin below it.
    const int height = captionheight + fontbox->y() + fontbox->height() + fontbox->x();
    resize(width(), height);
    toolframe->resize(toolframe->width(), height - captionheight);
    roundcorners(this, true);
}

// With a sample of 2000 pixels in a box of 705, the left edge stays between -1295 and 0, so no gap
// opens at either end.
void fontchooser::movesample(int left) {
    left = std::max(left, fontbox->width() - papier->width());
    left = std::min(left, 0);
    papier->move(left, 0);
    fontbox->update();
}

void fontchooser::butclick(int index) {
    if (index == 1) {
        closefontchooser(true);
        return;
    }
    static const char* lists[6] = {"", "", "fnt", "spc", "set", "siz"};
    static const char* actions[6] = {"", "", "font", "specs", "charset", "size"};
    // The choice is noted before the popup opens, so that cancelling or picking the same entry
    // again causes no change.
    const std::string noted = popupindex(lists[index]);
    const std::string answer = showpopup(lists[index]);
    if (answer != "-1" && popupindex(lists[index]) != noted) changefont(actions[index]);
}

// The font and character set are copied back before anything is reset. Without apply the target is
// left as it was, as it is when the caller set no target.
void fontchooser::closefontchooser(bool apply) {
    if (apply && fontchoice.fonttarget) services::copyfont(papier->surface, *fontchoice.fonttarget);
    if (apply && fontchoice.fonttargetcharset) *fontchoice.fonttargetcharset = samplecharset;
    setalpha(0);
    transtimer->setenabled(false);
    hide();
    activated = false;
    for (const char* id : {"fnt", "spc", "set", "siz"}) popupadd(id, "");
}

// Return applies just as button 1 does, and Escape closes without applying; other keys go to the
// base window.
void fontchooser::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        closefontchooser(true);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        closefontchooser(false);
        return;
    }
    toolwindow::keyPressEvent(event);
}

fontchooser& fontsform() {
    // Never freed by a static destructor (see toolwindowslot).
    static toolwindowslot<fontchooser> slot;
    return slot.get();
}

} // namespace controls
