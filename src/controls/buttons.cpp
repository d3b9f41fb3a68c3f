/*
 * Paints buttons whose style, scheme, on-state and caption all live in the control's tag.
 * Pressing, releasing, enabling and toggling end in paintbutton, which settles the on-state,
 * writes it into the tag text, fills the face and has printmarkup draw the caption or draws a bar
 * itself. Because the face is a picture of the tag, code that changes a tag must repaint the
 * control. Colours are whole numbers with red in the lowest byte, which splitcolor takes apart and
 * blendcolor mixes. Apart from the buttons, colorform gives the widgets of a form their common
 * background.
 */
#include "controls/buttons.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QRadioButton>
#include <QWidget>

#include "controls/dressing.h"
#include "platform/blits.h"
#include "platform/widgets.h"
#include "services/helpers.h"
#include "services/numtext.h"

namespace controls {

namespace {

// A digit of a Tag as a number; a missing or non-digit character counts as 0.
int tagdigit(const std::string& tag, size_t position) {
    if (position >= tag.size()) return 0;
    return int(services::texttonum(tag.substr(position, 1)));
}

int whole(double x) { return int(services::roundto(x, 0)); }

// Every "<" ... ">" tag of a line, and the text between them.
struct markuppart {
    std::string text;
    std::string tag; // the tag that follows the text
    bool hastag = false;
};

// The result ends with a part without a tag, which may be empty: "a<greek>b" gives "a" with the
// tag "greek", then "b". A "<" that is never closed stays in the text.
std::vector<markuppart> splitmarkup(const std::string& line) {
    std::vector<markuppart> parts;
    size_t from = 0;
    for (;;) {
        const size_t open = line.find('<', from);
        const size_t close = open == std::string::npos ? std::string::npos : line.find('>', open + 1);
        if (close == std::string::npos) {
            parts.push_back({line.substr(from), "", false});
            return parts;
        }
        parts.push_back({line.substr(from, open - from), line.substr(open + 1, close - open - 1), true});
        from = close + 1;
    }
}

// `what` must not be empty: an empty string is found every time and the loop would not end.
std::string removeall(std::string s, const std::string& what) {
    for (size_t at; (at = s.find(what)) != std::string::npos;) s.erase(at, what.size());
    return s;
}

bool startswith3stars(const std::string& s) { return s.compare(0, 3, "***") == 0; }

} // namespace

// Schemes come in pairs with the same colours, as the parity only tells paintbutton at which edge
// the glow lies. Schemes 2, 3, 6 and 7 have equal a and b, so their lit face is flat and the
// parity has no effect.
buttoncolours schemecolours(int scheme) {
    switch (scheme) {
    case 2:
    case 3: return {15392472, 7483449, 12822443, 16777215, 16777215};
    case 4:
    case 5: return {7483449, 16777215, 12292999, 686200, 2219243};
    case 6:
    case 7: return {12440831, 7483449, 12822443, 16777215, 16777215};
    default: return {7483449, 16777215, 12292999, 4498237, 3407616};
    }
}

// A ratio of 1 gives c1 and 0 gives c2. Channels of 101 and 0 at 0.5 make 50.5, which becomes 50.
// The clamp keeps a ratio outside 0..1 from spilling one channel into the next.
int blendcolor(double r, int c1, int c2) {
    int r1, g1, b1, r2, g2, b2;
    splitcolor(c1, r1, g1, b1);
    splitcolor(c2, r2, g2, b2);
    auto channel = [r](int a, int b) {
        const long long v = services::roundhalfeven(a * r + b * (1 - r));
        return int(std::clamp<long long>(v, 0, 255));
    };
    return channel(r1, r2) + 256 * channel(g1, g2) + 65536 * channel(b1, b2);
}

void splitcolor(int colour, int& red, int& green, int& blue) {
    red = colour & 0xFF;
    green = (colour >> 8) & 0xFF;
    blue = (colour >> 16) & 0xFF;
}

void printmarkup(platform::Surface& pic, const std::string& caption, double dx, double dy, int colour) {
    std::string text = caption;
    // The marker goes before the slashes are paired, so it cannot be taken for half of a "//".
    if (!text.empty() && (text[0] == '/' || text[0] == '|' || text[0] == '\\')) text.erase(0, 1);
    // "//" is a literal slash; a single "/" breaks the line.
    std::string marked;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            // A zero character stands for the literal slash while the text is split, and is turned
            // back afterwards: "a//b/c" gives the lines "a/b" and "c".
            marked += '\0';
            ++i;
        } else {
            marked += text[i];
        }
    }
    std::vector<std::string> lines;
    size_t from = 0;
    for (;;) {
        const size_t at = marked.find('/', from);
        std::string line = marked.substr(from, at == std::string::npos ? std::string::npos : at - from);
        std::replace(line.begin(), line.end(), '\0', '/');
        lines.push_back(line);
        if (at == std::string::npos) break;
        from = at + 1;
    }
    const int n = int(lines.size());
    const double t = pic.textheight("x");
    const double w0 = pic.width(), h0 = pic.height();
    pic.forecolor = colour;
    // The block of lines is centred as a whole: two lines of 15 in a height of 40 start at 5. Text
    // taller than the picture starts above it and overflows at both ends.
    double y = dy + whole((h0 - n * t) / 2);
    for (const std::string& line : lines) {
        const double w = pic.textwidth(removeall(removeall(line, "<greek>"), "<normal>"));
        pic.currentx = dx + whole((w0 - w) / 2);
        pic.currenty = y;
        y += t;
        // The texts hold Greek letters as Unicode already, so the character-set marks choose
        // nothing further here; no tag prints anything.
        for (const markuppart& part : splitmarkup(line)) pic.print(part.text);
    }
}

void printmarkup(platform::PictureBox* control, const std::string& caption, double dx, double dy, int colour) {
    if (!control) return;
    printmarkup(control->surface, caption, dx, dy, colour);
    control->refresh();
}

// A button painted disabled is also switched off in its tag text. When that tag is stored, as
// enablebutton does, enabling the button later shows it off, whatever it was before.
void paintbutton(platform::PictureBox* control, std::string* tagarg, std::optional<bool> onarg, bool enabled,
                 bool pressed, bool storetag) {
    if (!control) return;
    std::string owntag;
    // A tag passed in by the caller is padded and rewritten in place, even without storetag.
    // Otherwise the work is done on a copy, and the control's tag changes only when storetag asks
    // for it.
    std::string& tag = tagarg ? *tagarg : (owntag = control->tag);
    // Short tags are read as if padded: the on-state character is written below.
    while (tag.size() < 3) tag += '0';
    // The first caption character doubles as a marker: "/" keeps the font already set on the
    // surface, "|" leaves the corners square and "\" does both.
    const char c = tag.size() > 3 ? tag[3] : ' ';
    platform::Surface& pic = control->surface;
    if (c != '/' && c != '\\') {
        pic.fontname = "Arial";
        pic.fontsize = 9;
        pic.fontbold = true;
        pic.fontitalic = false;
    }
    pic.drawwidth = 1;
    bool on = onarg ? *onarg : tag[2] == '1';
    on = on && enabled;
    const int scheme = tagdigit(tag, 1);
    control->setEnabled(enabled);
    const int style = tagdigit(tag, 0);
    on = on && style < 9;
    tag[2] = on ? '1' : '0';
    if (storetag) control->tag = tag;

    const buttoncolours colours = schemecolours(scheme);
    const int textcolour = enabled ? colours.text : colours.disabledtext;
    pic.backcolor = colours.back;
    pic.cls();
    const double W = pic.width(), H = pic.height();
    // Pressing shows the opposite of the resting look: an off button lights up and an on button
    // goes dark. For a toggle this is already the look it will have after the click.
    const bool lit = pressed != on;
    if (lit) {
        if (colours.a == colours.b) {
            pic.backcolor = colours.a;
            platform::clearpicture(pic);
        } else {
            platform::clearpicture(pic);
            // The glow: nested boxes from colour A at the edges to B at the middle of the top
            // edge (even schemes) or the bottom edge (odd schemes), one step per pixel inwards.
            if (W > 0 && H > 0) {
                // The boxes go from the outside inwards, each covering the middle of the one
                // before. At 60 by 20 with an even scheme, i = 30 fills x 0..60 down to 19 in
                // colour a, i = 15 fills 15..45 down to 14 in an even mix, and i = 0 fills only x
                // 30, down to 9, in colour b.
                const double h = W / 2, k = H / W;
                for (double i = h; i >= 0; i -= 1) {
                    const int colour = blendcolor(i / h, colours.a, colours.b);
                    const double reach = std::min(H - 1, H - 1 - (h - i) * k);
                    if (scheme % 2 == 0)
                        pic.box(h - i, 0, h + i, reach, colour, true);
                    else
                        pic.box(h - i, H - 1, h + i, (H - 1) - reach, colour, true);
                }
            }
        }
    }
    if (style == 0 || style == 9) {
        const std::string caption = tag.size() > 3 ? tag.substr(3) : std::string();
        // The shadow lies one pixel lower and is printed first, so that the caption covers it.
        if (style == 0 && enabled) printmarkup(pic, caption, 0, 1, colours.a);
        printmarkup(pic, caption, 0, 0, textcolour);
    } else {
        pic.forecolor = textcolour;
        // Styles 1 to 8 show an upright bar instead of a caption, wider with a higher digit. The
        // halves are cut to whole pixels: a width of 20 and style 4 give x from 7 to 11.
        const int s = style, iw = int(W);
        pic.box((iw - s - 1) / 2, (H - 1) / 6, (iw + s - 1) / 2, 5 * (H - 1) / 6, textcolour, true);
    }
    if (c != '|' && c != '\\') roundcorners(control, true);
    control->refresh();
}

void buttondown(platform::PictureBox* control) { paintbutton(control, nullptr, std::nullopt, true, true, true); }
void buttonup(platform::PictureBox* control) { paintbutton(control, nullptr, std::nullopt, true, false, true); }
void enablebutton(platform::PictureBox* control, bool enabled) {
    paintbutton(control, nullptr, std::nullopt, enabled, false, true);
}

bool buttonstate(const platform::PictureBox* control) {
    return control && control->tag.size() >= 3 && control->tag[2] == '1';
}

// The flipped state is put into the tag first, and paintbutton then reads it from there: "031Grid"
// becomes "030Grid". A missing control returns false.
bool togglebutton(platform::PictureBox* control) {
    if (!control) return false;
    if (tagdigit(control->tag, 0) >= 9) return true;
    const bool state = !buttonstate(control);
    std::string tag = control->tag;
    while (tag.size() < 3) tag += '0';
    tag[2] = state ? '1' : '0';
    control->tag = tag;
    paintbutton(control, nullptr, std::nullopt, true, false, true);
    return state;
}

int widgetbackcolour(const QWidget* widget) {
    if (!widget) return 0;
    const QColor c = widget->palette().color(widget->backgroundRole());
    return c.red() + 256 * c.green() + 65536 * c.blue();
}

void setwidgetbackcolour(QWidget* widget, int colour) {
    if (!widget) return;
    QPalette p = widget->palette();
    p.setColor(widget->backgroundRole(), platform::qcolour(colour));
    p.setColor(QPalette::Window, platform::qcolour(colour));
    p.setColor(QPalette::Button, platform::qcolour(colour));
    widget->setPalette(p);
    // Qt leaves the background of a child widget unpainted by default, so the palette alone would
    // not show.
    widget->setAutoFillBackground(true);
}

void colorform(QWidget* form) {
    if (!form) return;
    auto tagof = [](const QWidget* w) {
        const auto* state = dynamic_cast<const platform::controlstate*>(w);
        return state ? state->tag : std::string();
    };
    if (!startswith3stars(tagof(form))) setwidgetbackcolour(form, standardbackcolour);
    // The search covers children at every depth. A control marked "***" is passed over by itself;
    // the controls inside it are still visited.
    for (QWidget* child : form->findChildren<QWidget*>()) {
        if (startswith3stars(tagof(child))) continue;
        // Frames (not the frames inside text and list boxes), check boxes and option buttons.
        const bool frame = dynamic_cast<platform::Frame*>(child) != nullptr ||
                           (qobject_cast<QFrame*>(child) && child->metaObject() == &QFrame::staticMetaObject);
        // The exact class comparison above leaves out classes derived from QFrame, such as QLabel,
        // which a plain cast would let in.
        if (frame || qobject_cast<QCheckBox*>(child) || qobject_cast<QRadioButton*>(child))
            setwidgetbackcolour(child, standardbackcolour);
    }
}

} // namespace controls
