/*
 * Renders the markup of reports and legends onto a surface and formats the numbers that go into
 * them. The drawing loop prints plain text at the surface's cursor and turns each tag into a font
 * change, a symbol, a cursor move or a framing step. The caller's markup state lives on between
 * calls, so a report can be built up over several: <init> clears the surface and the extents,
 * later texts widen the extents, and <finish> or <top> uses them to centre and frame what was
 * drawn.
 */
#include "statwindow/statreport.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "expressions/evaluator.h"
#include "platform/surface.h"
#include "services/helpers.h"
#include "services/langtext.h"
#include "services/numtext.h"

namespace statwindow {

namespace {

// The tags and their codes: a tag's code is the two digits in front of it.
constexpr const char* tagtable =
    "00<sub>01</sub>02<b>03</b>04<u>05</u>06<lt>07<gt>08<x>09<ne>10<mu>11<sigma>12<alpha>13<init>14<finish>"
    "15<br>16<hbr>17<delta>18<half>19<sup>20</sup>21<top>22<spp>23<phi>24<pk>25<i>26</i>27<narrow>28</narrow>";

// The ground inside a report's frame; finish and top paint what lies outside the frame plain
// white.
constexpr int nearwhite = 0xFFFFF7;

// Whole-number division as the report geometry uses it: both sides rounded to whole numbers
// (halves to even), the quotient cut toward zero.
long long idiv(double a, long long b) { return services::roundhalfeven(std::clamp(a, -1e12, 1e12)) / b; }

void newline(platform::Surface& t) {
    t.currentx = 0;
    t.currenty += t.textheight("");
}

// Records cursor positions, not painted pixels. It runs before a tag acts as well as after, so the
// right end of a line is caught before a break sets x back to 0.
void extents(const platform::Surface& t, markupstate& s) {
    s.extentx = std::max(s.extentx, t.currentx);
    s.extenty = std::max(s.extenty, t.currenty);
}

// Moves the whole picture by (dx, dy); what comes in from outside is the near-white.
void shiftpicture(platform::Surface& t, long long dx, long long dy) {
    // The copy must come before the fill, which wipes the picture that is then drawn back at its
    // new place.
    const QImage before = t.image().copy();
    t.fill(nearwhite);
    QPainter p(&t.image());
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(int(dx), int(dy)), before);
}

void filled(platform::Surface& t, double x1, double y1, double x2, double y2, int colour) {
    t.box(x1, y1, x2, y2, colour, true);
}

// The transparent fill style keeps the box from covering the report inside it. The fill style is
// put back afterwards, but the draw width stays 1.
void outline(platform::Surface& t, double x1, double y1, double x2, double y2) {
    const int style = t.fillstyle;
    t.fillstyle = platform::filltransparent;
    t.drawwidth = 1;
    t.box(x1, y1, x2, y2, platform::black, false);
    t.fillstyle = style;
}

// Centres the report both ways. On a surface 400 wide with an extent of 300, hx is 50: the text
// moves to 50..350 and the frame runs from 45 to 355.
int finish(platform::Surface& t, markupstate& s) {
    const double W = t.width(), H = t.height();
    const long long hx = idiv(W - s.extentx, 2), hy = idiv(H - s.extenty, 2);
    shiftpicture(t, hx, hy);
    filled(t, 0, 0, W, hy - 1, nearwhite);
    filled(t, 0, H - hy + 1, W, H, nearwhite);
    filled(t, 0, 0, hx - 1, H, nearwhite);
    filled(t, W - hx + 1, 0, W, H, nearwhite);
    // The white bands stop 4 pixels short of the near-white ones, leaving a near-white margin
    // inside the frame; painted first, they would be covered again.
    filled(t, 0, 0, W, hy - 5, platform::white);
    filled(t, 0, H - hy + 5, W, H, platform::white);
    filled(t, 0, 0, hx - 5, H, platform::white);
    filled(t, W - hx + 5, 0, W, H, platform::white);
    outline(t, hx - 5, hy - 5, W - hx + 5, H - hy + 5);
    s.narrowing = 0;
    return int(H - hy + 5);
}

// Centres across only; the distance from the top equals the side margin, at most 50. With width
// 400 and extents 380 by 120, hx and d are 10 and the frame's bottom, the result, is at 135.
int top(platform::Surface& t, markupstate& s) {
    const double W = t.width(), H = t.height();
    const long long hx = idiv(W - s.extentx, 2);
    const long long d = std::min<long long>(hx, 50);
    shiftpicture(t, hx, d);
    filled(t, 0, 0, W, d - 1, nearwhite);
    filled(t, 0, 0, hx - 1, H, nearwhite);
    filled(t, 0, 0, W, d - 5, platform::white);
    filled(t, 0, d + s.extenty + 5, W, H, platform::white);
    filled(t, 0, 0, hx - 5, H, platform::white);
    filled(t, W - hx + 5, 0, W, H, platform::white);
    outline(t, hx - 5, d - 5, W - hx + 5, d + s.extenty + 5);
    s.narrowing = 0;
    return int(d + s.extenty + 5);
}

void init(platform::Surface& t, markupstate& s) {
    t.drawwidth = 1;
    t.forecolor = platform::black;
    t.fontname = "Arial";
    t.fontsize = 11;
    t.fontbold = false;
    t.fontunderline = false;
    t.backcolor = nearwhite;
    t.cls();
    t.fillstyle = platform::filltransparent;
    s.extentx = 0;
    s.extenty = 0;
}

} // namespace

// The angle brackets are part of the key, so <b> cannot match inside <br>. "< BR >" becomes
// "<br>", found right behind the digits 15, which gives 15.
int tagcode(const std::string& tag) {
    std::string key;
    for (const char c : tag)
        if (c != ' ') key += char(std::tolower(static_cast<unsigned char>(c)));
    const std::string table = tagtable;
    const std::size_t at = table.find(key);
    if (key.size() < 3 || at == std::string::npos || at < 2) return -1;
    return (table[at - 2] - '0') * 10 + (table[at - 1] - '0');
}

// Consumes the text from the front, one tag at a time. <init>, <finish> and <top> return at once,
// so text behind them in the same call is not drawn. A "<" with no ">" after it prints as it
// stands; otherwise all up to the next ">" counts as a tag, and an unknown one vanishes, so
// literal signs need <lt> and <gt>.
std::optional<int> drawmarkup(platform::Surface& t, markupstate& s, const std::string& text) {
    t.fonttransparent = true;
    std::string rest = text;
    for (;;) {
        const std::size_t lt = rest.find('<');
        const std::size_t gt = lt == std::string::npos ? std::string::npos : rest.find('>', lt);
        if (gt == std::string::npos) break;
        t.print(rest.substr(0, lt));
        const std::string tag = rest.substr(lt, gt - lt + 1);
        rest.erase(0, gt + 1);
        extents(t, s);
        switch (tagcode(tag)) {
        case 0:
        case 19: {
            // Size and shift are kept for the closing tag, one level deep, and the shift is
            // measured before the font shrinks. A text height of 18 shifts by 6; 11 points become
            // 7 for a subscript and about 7.33 for a superscript.
            s.basefontsize = t.fontsize;
            s.scriptshift = t.textheight("#") / 3;
            const bool sub = tagcode(tag) == 0;
            t.currenty += sub ? s.scriptshift : -s.scriptshift;
            t.fontsize = sub ? services::roundto(s.basefontsize / 1.5, 0) : s.basefontsize / 1.5;
            break;
        }
        case 1:
            t.currenty -= s.scriptshift;
            t.fontsize = s.basefontsize;
            break;
        case 20:
            t.currenty += s.scriptshift;
            t.fontsize = s.basefontsize;
            break;
        case 2: t.fontbold = true; break;
        case 3: t.fontbold = false; break;
        case 4: t.fontunderline = true; break;
        case 5: t.fontunderline = false; break;
        case 6: t.print("<"); break;
        case 7: t.print(">"); break;
        case 8: {
            const double x0 = t.currentx, y0 = t.currenty;
            t.print("x");
            const double x1 = t.currentx, y1 = t.currenty;
            t.line(x0, y0 + s.scriptshift / 1.5, x1, y1 + s.scriptshift / 1.5, t.forecolor);
            t.currentx = x1;
            t.currenty = y1;
            break;
        }
        case 9: {
            const double x0 = t.currentx, y0 = t.currenty;
            t.print("=");
            const double x1 = t.currentx, y1 = t.currenty;
            // Centres the slash on the equals sign: widths 8 and 4 start it 2 pixels in. The
            // cursor then returns to behind the equals sign.
            t.currentx = x0 + (t.textwidth("=") - t.textwidth("/")) / 2.0;
            t.currenty = y0;
            t.print("/");
            t.currentx = x1;
            t.currenty = y1;
            break;
        }
        case 10: t.print("\u03BC"); break;
        case 11: t.print("\u03C3"); break;
        case 12: t.print("\u03B1"); break;
        case 17: t.print("\u0394"); break;
        case 23: t.print("\u03A6"); break;
        case 18: t.print("\u00BD"); break;
        case 13: init(t, s); return std::nullopt;
        case 14: return finish(t, s);
        case 21: return top(t, s);
        case 15:
            newline(t);
            t.currenty -= s.narrowing;
            break;
        // Half a break, measured after narrowing: from y 100 with a line height of 18 and a
        // narrowing of 2, the cursor reaches 116 and goes back 8, to 108.
        case 16: {
            const double y0 = t.currenty;
            newline(t);
            t.currenty -= s.narrowing;
            t.currenty -= double(idiv(t.currenty - y0, 2));
            break;
        }
        case 22: {
            const double x0 = t.currentx + 1, y0 = t.currenty;
            // Rounding half the width and doubling it keeps w even, so the peak of the hat over
            // the p lies exactly midway.
            const double w = 2 * services::roundto(t.textwidth("p") / 2.0, 0);
            const double h = services::roundto(t.textheight("p") / 4.0, 0);
            t.drawwidth = 1;
            const double mid = x0 + double(idiv(w, 2));
            t.line(x0, y0 + h, mid, y0, t.forecolor);
            t.pset(mid, y0, t.forecolor);
            t.line(x0 + w, y0 + h, mid, y0, t.forecolor);
            t.currentx = x0 + 1;
            t.currenty = y0;
            t.print("p");
            t.currentx += 2;
            break;
        }
        case 24:
            t.currentx += 2;
            t.print(";");
            t.currentx += 2;
            break;
        case 25: t.fontitalic = true; break;
        case 26: t.fontitalic = false; break;
        // Each <narrow> takes one more pixel off every later break, up to the current text height;
        // surplus closing tags stop at 0.
        case 27: s.narrowing = std::min(s.narrowing + 1, t.textheight("#")); break;
        case 28: s.narrowing = std::max(s.narrowing - 1, 0); break;
        default: break; // not a tag of the markup: nothing drawn
        }
        extents(t, s);
    }
    t.print(rest);
    extents(t, s);
    return std::nullopt;
}

std::string fmt6(double x) {
    const double v = services::texttonum(x);
    return services::numtotext(expressions::roundsignificant(v, 6, 0, 0));
}

std::string fmt6(const std::string& x) { return fmt6(services::readnumber(x)); }

// The argument is already a percentage, not a fraction. Halves go up: 0.125 rounds to 0.13 and
// -0.125 to -0.12.
std::string fmtpct(double x) { return services::numtotext(std::floor(0.5 + 100 * x) / 100) + "%"; }

// The tests run in order and expect b not above c; equality with a wins even when v is also below
// b. With a 0, b 0.2 and c 0.5, an effect of 0 picks text 423, 0.1 picks 424, 0.3 picks 425 and
// 0.5 picks 426.
std::string verdicttext(double v, double a, double b, double c) {
    const int n = v == a ? 423 : v < b ? 424 : v < c ? 425 : 426;
    return services::langtext(n) + "<br>";
}

} // namespace statwindow
