/*
 * Writes complex numbers as text in three forms and draws them as arrows on a polar grid.
 * formulalines builds the lines for one number and passes them through displaymarkup, whose level
 * marks printsupsub turns into raised and lowered characters. drawplot takes its scale from
 * plotextent and its ring spacing from gridunit, then paints from back to front, using printsupsub
 * for the scale label. The numbers, their trails and the shown flags come from the global cmp,
 * which is only read here.
 */
#include "calculators/complexdisplay.h"

#include <algorithm>
#include <cmath>

#include <QFont>

#include "calculators/complexmodel.h"
#include "services/langtext.h"
#include "services/numtext.h"
#include "services/textutil.h"

namespace calculators {

namespace {
constexpr int plotback = 0xFFFFF7;    // RGB(247, 255, 255)
constexpr int gridcolour = 0xFFA0B4;  // RGB(180, 160, 255)
constexpr double minimumfontsize = 4; // points: below this no text is readable or measurable

std::string num(double x) { return services::numtotext(x); }

// Level marks as the markup steps: one level is an eighth of the text height.
std::string plaintext(const std::string& text) {
    return services::replacetext(services::replacetext(text, "<u>", ""), "<d>", "");
}

// Bytes of the UTF-8 character starting at s[i].
std::size_t charlength(const std::string& s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The top bits of the first byte give the length: the en dash starts with E2 and so takes 3
    // bytes. A stray byte counts as 1, and a sequence cut off by the end of the text stops there.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    return std::min(n, s.size() - i);
}

// Finds how far the text rises above and falls below its starting level. highest is never below 0
// and lowest never above it; "10<u><u><u>5" gives 3 and 0.
void levels(const std::string& text, int& highest, int& lowest) {
    int level = 0;
    highest = lowest = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text.size() - i >= 3 && text.compare(i, 3, "<u>") == 0) {
            highest = std::max(highest, ++level);
            i += 3;
        } else if (text.size() - i >= 3 && text.compare(i, 3, "<d>") == 0) {
            lowest = std::min(lowest, --level);
            i += 3;
        } else {
            i += charlength(text, i);
        }
    }
}

// The position of a number on the plot.
struct plotpoint {
    double x, y;
};
// Scales so that a distance of e becomes r0 pixels. The sine is subtracted because y grows
// downwards on the surface.
plotpoint place(const complexnumber& c, double cx, double cy, double r0, double e) {
    return {cx + std::cos(c.arg) * c.mod * r0 / e, cy - std::sin(c.arg) * c.mod * r0 / e};
}
} // namespace

// Index 0 is red, 1 green and 2 blue, as red sits in the lowest byte; lightcolour keeps that
// channel full and sets the others to C8.
int purecolour(int i) { return 0xFF << (8 * i); }
int lightcolour(int i) { return 0xC8C8C8 | (0xFF << (8 * i)); }

std::string rectangulartext(const complexnumber& c) {
    std::string t;
    if (c.re != 0) t = num(c.re);
    if (c.re != 0 && c.im != 0) t += "+";
    if (c.im != 0) t += num(c.im) + "*i";
    if (t.empty()) t = "0";
    // The parts were joined with a plus whatever their signs, and a factor of 1 is dropped: 3 and
    // -1 pass through "3+-1*i" and "3-1*i" to "3-i".
    t = services::replacetext(t, "+-", "-");
    t = services::replacetext(t, "-1*i", "-i");
    t = services::replacetext(t, "+1*i", "+i");
    if (t == "1*i") t = "i";
    return t;
}

std::string trigonometrictext(const complexnumber& c) {
    if (c.mod == 0) return "0";
    const std::string a = num(c.arg);
    const std::string inner = "cos(" + a + ")+i*sin(" + a + ")";
    return c.mod == 1 ? inner : num(c.mod) + "*(" + inner + ")";
}

std::string exponentialtext(const complexnumber& c) {
    if (c.arg == 0) return num(c.mod);
    std::string t = c.mod == 1 ? "e^" : num(c.mod) + "*e^";
    if (c.arg == -1)
        t += "-i";
    else if (c.arg == 1)
        t += "i";
    else
        t += num(c.arg) + "*i";
    // The exponent runs to the end of the text, so the three raising marks need no lowering ones.
    return services::replacetext(t, "^", "<u><u><u>");
}

std::string displaymarkup(const std::string& text) {
    const char start = '\x01', end = '\x02';
    // Powers of ten are first set in control characters so the end of the exponent can be marked:
    // "1.5E-7" ends as 1.5, a bullet, 10, and a raised en dash and 7. The star is replaced last
    // because the inserted "*10" needs its bullet too.
    std::string t = services::replacetext(text, "E+", std::string(1, start));
    t = services::replacetext(t, "E-", std::string(1, start) + "-");
    std::string marked;
    for (std::size_t i = 0; i < t.size();) {
        marked += t[i];
        if (t[i++] != start) continue;
        if (i < t.size() && t[i] == '-') marked += t[i++];
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) marked += t[i++];
        marked += end;
    }
    marked = services::replacetext(marked, "-", "\u2013");
    marked = services::replacetext(marked, std::string(1, end), "<d><d><d>");
    marked = services::replacetext(marked, std::string(1, start), "*10<u><u><u>");
    return services::replacetext(marked, "*", "\u2022");
}

std::array<std::string, 3> formulalines(int i) {
    std::array<std::string, 3> lines;
    const complexnumber& c = cmp.cvalue[static_cast<std::size_t>(i)];
    const bool failed = i == 2 && cmp.complexfailed;
    // A number that is hidden or has no value gives three empty lines; a failed operation still
    // gets its heading, with "Error" in each form.
    if (!cmp.shown[static_cast<std::size_t>(i)] || !(c.valid || failed)) return lines;
    std::string head;
    if (i < 2) {
        head = "c" + std::to_string(i + 1) + " = ";
    } else {
        const std::string& caption = opcaptions()[static_cast<std::size_t>(std::clamp(cmp.complexop, 0, 11))];
        // The heading is what follows "c3 = " in the operation's caption: "c3 = c1+c2" would give
        // "c1+c2 = ".
        head = caption.substr(caption.find("c3 = ") + 5) + " = ";
    }
    const std::array<std::string, 3> values =
        failed ? std::array<std::string, 3>{"Error", "Error", "Error"}
               : std::array<std::string, 3>{rectangulartext(c), trigonometrictext(c), exponentialtext(c)};
    for (std::size_t n = 0; n < 3; ++n) lines[n] = displaymarkup(head + values[n]);
    return lines;
}

double plotextent() {
    const double halfpi = cconst.halfpi, pi = cconst.pi;
    // Gives the larger of the real and imaginary sizes by folding the angle into the first
    // quarter. For -3+4i the modulus is 5 and the folded angle about 0.927, above pi/4, so the
    // sine gives 4.
    auto f = [&](const complexnumber& c) {
        double g = std::fabs(c.arg);
        if (g > halfpi) g = pi - g;
        return g < pi / 4 ? c.mod * std::cos(g) : c.mod * std::sin(g);
    };
    double e = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!cmp.shown[i] || !cmp.cvalue[i].valid) continue;
        e = std::max(e, f(cmp.cvalue[i]));
        for (int n = 0; n < cmp.trailcount[i]; ++n) e = std::max(e, f(cmp.trail[i][static_cast<std::size_t>(n)]));
    }
    // The extent is used as a divisor and under a logarithm, so 0 is replaced by 1.
    return e == 0 ? 1 : e;
}

double gridunit(double extent) {
    // Starts at the power of ten at or below the extent and multiplies by 5 and 2 in turn until
    // the extent is at most 1.5 units: 1.2 gives 1, 4 gives 5, and 9 gives 10.
    double u = std::pow(10.0, std::floor(log10(extent)));
    bool five = true;
    while (extent / u > 1.5) {
        u *= five ? 5 : 2;
        five = !five;
    }
    return u;
}

bool shrinkfont(platform::Surface& target) {
    const double s = target.fontsize;
    const int before = target.font().pixelSize();
    // Tries up to four sizes, from 0.1 to 0.85 points smaller, and stops at the first that lowers
    // the pixel size. Every true result has made the size smaller, so the loops in printsupsub
    // come to an end.
    for (double d = 0.1; d <= 1; d += 0.25) {
        // The smallest size the font takes ends the shrinking: the text is then printed as it is.
        if (s - d < minimumfontsize) {
            target.fontsize = s;
            return false;
        }
        target.fontsize = s - d;
        if (target.font().pixelSize() < before) return true;
    }
    return true; // a smaller size, if not yet a smaller font
}

// With fit the surface is resized to the text in its current font; without it the font starts at
// 14 points and shrinks until the text fits the surface, which is then centred.
void printsupsub(platform::Surface& target, const std::string& text, bool fit, bool clear) {
    if (clear) target.cls();
    int highest = 0, lowest = 0;
    levels(text, highest, lowest);
    const std::string plain = plaintext(text);
    double tw = target.textwidth(plain), th = target.textheight(plain);
    double x, y;
    if (!fit) {
        target.fontsize = 14;
        tw = target.textwidth(plain);
        while (1.1 * tw > target.width() && shrinkfont(target)) tw = target.textwidth(plain);
        th = target.textheight(plain);
        // Each level adds an eighth of the text height, and a tenth is left as margin: with three
        // raised levels the surface must be at least 1.5125 text heights high.
        while ((1 + (highest - lowest) / 8.0) * 1.1 * th > target.height() && shrinkfont(target)) {
            th = target.textheight(plain);
        }
        tw = target.textwidth(plain);
        th = target.textheight(plain);
        x = (target.width() - tw) / 2;
        // Centres the whole span, not just the base line: three raised levels move a text of
        // height 16 down by 3.
        y = (target.height() - th) / 2 + th * (highest + lowest) / 16;
    } else {
        // One blank wider than the text: printing starts half a blank in, and the last
        // character keeps its right edge.
        target.resize(std::max(1, int(std::lround(tw)) + target.textwidth(" ")),
                      std::max(1, int(std::lround(th * (1 + highest / 8.0)))));
        target.cls();
        x = target.textwidth(" ") / 2.0;
        // Leaves room above the starting line, so the most raised character begins at the top
        // edge.
        y = th * highest / 8;
    }
    for (std::size_t i = 0; i < text.size();) {
        if (text.size() - i >= 3 && text.compare(i, 3, "<u>") == 0) {
            y -= th / 8;
            i += 3;
        } else if (text.size() - i >= 3 && text.compare(i, 3, "<d>") == 0) {
            y += th / 8;
            i += 3;
        } else {
            const std::size_t n = charlength(text, i);
            const std::string ch = text.substr(i, n);
            target.printat(x, y, ch);
            x += target.textwidth(ch);
            i += n;
        }
    }
}

void drawplot(platform::Surface& pl) {
    const int sw = pl.width(), sh = pl.height();
    const double cx = sw / 2.0, cy = sh / 2.0;
    // The pixel length that stands for the extent e, nine tenths of half the shorter side.
    const double r0 = 0.9 * std::min(cx, cy);
    const double pi = cconst.pi;
    pl.drawwidth = 1;
    pl.drawstyle = platform::stylesolid;
    pl.backcolor = plotback;
    pl.cls();
    const double e = plotextent();
    const double u = gridunit(e);
    double rmax = u / 10;
    for (int n = 1;; ++n) {
        const double r = n * u / 10;
        // For an extent of 4 the unit is 5 and the rings lie 0.5 apart, the last at 7. The half
        // step of u/20 keeps rounding from deciding about the outermost ring.
        if (r > 1.7 * e + u / 20) break;
        pl.circle(cx, cy, r0 * r / e, gridcolour);
        rmax = r;
    }
    const double d = r0 * rmax / e;
    // Draws full diameters 15 degrees apart, as far as the outermost ring.
    for (double t = 0; t <= pi + pi / 24; t += pi / 12)
        pl.line(cx - d * std::cos(t), cy - d * std::sin(t), cx + d * std::cos(t), cy + d * std::sin(t), gridcolour);

    // The scale label, darkening the plot only where its text is.
    platform::Surface label(1, 1);
    label.fontname = "Arial";
    label.fontsize = 9.75;
    printsupsub(label, services::langtext(435) + "=" + displaymarkup(num(u / 10)), true, true);
    for (int y = 0; y < std::min(label.height(), sh); ++y)
        for (int x = 0; x < std::min(label.width(), sw); ++x) pl.setpixel(x, y, pl.point(x, y) & label.point(x, y));

    pl.drawwidth = 2;
    // The unit circle. For an extent of 0.5 its radius would be twice r0, so it is left out.
    if (r0 / e < 1.8 * r0) pl.circle(cx, cy, r0 / e, platform::black);
    pl.line(0, cy, sw - 1, cy, platform::black);
    pl.line(cx, 0, cx, sh - 1, platform::black);

    for (std::size_t i = 0; i < 3; ++i) {
        if (!cmp.shown[i] || !cmp.cvalue[i].valid) continue;
        pl.drawwidth = 4;
        const int count = cmp.trailcount[i];
        // The trail is a ring buffer: until it is full the oldest point is at index 0, afterwards
        // at trailhead, and the modulo wraps the reading round.
        const int oldest = count < traillength ? 0 : cmp.trailhead[i];
        for (int n = 0; n < count; ++n) {
            const auto& c = cmp.trail[i][static_cast<std::size_t>((oldest + n) % traillength)];
            const plotpoint p = place(c, cx, cy, r0, e);
            pl.pset(p.x, p.y, purecolour(int(i)));
        }
    }
    // A second pass, so that the arrows lie over the trails of all three numbers.
    for (std::size_t i = 0; i < 3; ++i) {
        const complexnumber& c = cmp.cvalue[i];
        if (!cmp.shown[i] || !c.valid) continue;
        const plotpoint p = place(c, cx, cy, r0, e);
        if (c.mod > 0) {
            pl.drawwidth = 1;
            pl.drawstyle = platform::styledot;
            // The dotted box has the origin and the number as opposite corners, so its sides mark
            // the real and imaginary parts on the axes.
            pl.box(cx, cy, p.x, p.y, platform::black, false);
            pl.drawstyle = platform::stylesolid;
            pl.drawwidth = 4;
            const double l = r0 / 8;
            pl.line(cx, cy, p.x, p.y, purecolour(int(i)));
            // The two strokes of the arrow head point back from the tip at 30 degrees to either
            // side of the shaft.
            pl.line(p.x, p.y, p.x + std::sin(c.arg - pi / 3) * l, p.y + std::cos(c.arg - pi / 3) * l,
                    purecolour(int(i)));
            pl.line(p.x, p.y, p.x - std::sin(c.arg + pi / 3) * l, p.y - std::cos(c.arg + pi / 3) * l,
                    purecolour(int(i)));
        } else {
            // Zero has no direction, so it is shown as a dot at the origin.
            pl.drawwidth = 4;
            pl.pset(cx, cy, purecolour(int(i)));
        }
    }
    // The border comes last, over any grid line or arrow that reaches the edge.
    pl.drawwidth = 1;
    pl.box(0, 0, sw - 1, sh - 1, platform::black, false);
}

} // namespace calculators
