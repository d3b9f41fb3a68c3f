/*
 * Measures and draws the table of frequencies as monospaced text, and runs chart drawing so that a
 * failure leaves the window as it was. tablefontsize tries sizes on a scratch surface with the
 * same font setup that drawfrequencytable uses, so the size it returns is the one to pass on; 0
 * means that no size fits. The table is drawn at the top left of the picture first and moved to
 * the centre at the end.
 */
#include "statanalyses/analysisdraw.h"

#include <algorithm>

#include "platform/blits.h"
#include "platform/surface.h"
#include "platform/widgets.h"
#include "services/helpers.h"
#include "statwindow/statform.h"

namespace statanalyses {

namespace {

constexpr int rgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }

// Gives at least one line: empty text is one empty line, and "a" CR LF "b" CR LF gives three, the
// last one empty. That last line counts in the table's height.
std::vector<std::string> textlines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto e = text.find("\r\n", start);
        out.push_back(text.substr(start, e == std::string::npos ? std::string::npos : e - start));
        if (e == std::string::npos) break;
        start = e + 2;
    }
    return out;
}

// Sets every font property, since one left over from earlier drawing would change the measured
// widths.
void tablefont(platform::Surface& s, int size) {
    s.fontname = "Courier New";
    s.fontbold = true;
    s.fontitalic = false;
    s.fontunderline = false;
    s.fontstrikethru = false;
    s.fontescapement = 0;
    s.fontsize = size;
}

int widest(const platform::Surface& s, const std::vector<std::string>& lines) {
    int w = 0;
    for (const auto& l : lines) w = std::max(w, s.textwidth(l));
    return w;
}

} // namespace

void drawguarded(statwindow::statform& form, const std::function<void()>& draw) {
    // The copies are taken before draw runs, so they hold the state to go back to; the legend box
    // and the button may be null.
    const platform::Surface chart = form.statana->surface;
    const platform::Surface legend = form.legenda ? form.legenda->surface : platform::Surface();
    const bool legendshown = form.legenda && form.legenda->isVisible();
    const bool removeshown = form.knop[45] && form.knop[45]->isVisible();
    const auto stack = form.boxplotstack;
    try {
        draw();
    } catch (...) {
        form.statana->surface = chart;
        form.statana->refresh();
        if (form.legenda) {
            form.legenda->surface = legend;
            form.legenda->setVisible(legendshown);
            form.legenda->refresh();
        }
        if (form.knop[45]) form.knop[45]->setVisible(removeshown);
        form.boxplotstack = stack;
        throw;
    }
}

int tablefontsize(const std::string& text, int width, int height) {
    platform::Surface probe(1, 1);
    const auto lines = textlines(text);
    for (int size = 24; size >= 7; --size) {
        tablefont(probe, size);
        const int h = probe.textheight() * (int(lines.size()) + 1);
        if (widest(probe, lines) <= width && h <= height) return size;
    }
    return 0;
}

void drawfrequencytable(platform::Surface& pic, const frequencytable& table, int size) {
    const auto lines = textlines(table.text);
    tablefont(pic, size);
    pic.drawwidth = 1;
    pic.forecolor = platform::black;
    pic.drawmode = platform::drawcopypen;
    const double lh = pic.textheight(" ");
    const double th = lh * double(lines.size());
    // Half a character: the rules then run through the middle of the blanks between columns.
    const double hw = services::roundto(pic.textwidth(" ") / 2.0, 0);
    const double xr = widest(pic, lines) - hw;

    pic.fillcolor = rgb(200, 200, 255);
    pic.box(hw, 3 * lh, xr, th, rgb(255, 200, 200), true);
    pic.box(hw, lh, xr, 3 * lh, rgb(200, 200, 255), true);

    pic.fonttransparent = true;
    for (std::size_t i = 0; i < lines.size(); ++i) pic.printat(0, lh * double(i), lines[i]);

    std::array<double, 6> x{};
    x[0] = hw;
    // With characters 10 wide, hw is 5 and a first column of 9 puts x[1] at 5 + 10 * 10 = 105.
    for (std::size_t k = 1; k <= 5; ++k)
        x[k] = x[k - 1] + pic.textwidth(std::string(std::size_t(table.widths[k - 1] + 1), ' '));
    const int blue = rgb(0, 0, 255);
    for (std::size_t k : {0u, 1u, 3u, 5u}) pic.line(x[k], lh, x[k], th, blue);
    // These two rules start a line lower, because the first heading line spans each pair of number
    // columns.
    for (std::size_t k : {2u, 4u}) pic.line(x[k], 2 * lh, x[k], th, blue);
    pic.line(x[1], 2 * lh, x[5], 2 * lh, platform::black);
    pic.line(x[0], lh, x[5], lh, platform::black);
    pic.line(x[0], 3 * lh, x[5], 3 * lh, platform::black);
    pic.line(x[0], th, x[5], th, blue);

    // Centre the drawn table on the picture.
    const double width = pic.width(), height = pic.height();
    const double dx = services::roundto((width - x[5]) / 2 - hw, 0);
    const double dy = services::roundto((height - th) / 2 - lh / 2, 0);
    // The copy is needed because the picture is wiped before the table is put back, shifted.
    const platform::Surface drawn = pic;
    pic.fill(platform::white);
    platform::bitblt(pic, dx, dy, width, height, drawn, 0, 0);
}

} // namespace statanalyses
