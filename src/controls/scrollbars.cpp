#include "controls/scrollbars.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QPointer>

#include "platform/inputfilter.h"
#include "platform/widgets.h"
#include "services/helpers.h"
#include "services/numtext.h"

namespace controls {

namespace {

// The one auto-repeat of the program: the bar whose end is held, which end, and the step.
QPointer<platform::PictureBox> repeatcontrol;
int repeatmode = 0;
double repeatstep = 1;
// The press that started the repeat, followed to its end (a child of the bar, so it goes with
// the bar); the repeat lasts no longer than that press.
QPointer<platform::presswatch> repeatpress;

void endpresswatch() { delete repeatpress.data(); }

double r(double x) { return services::roundto(x, 0); }

// The control's own Enabled flag (not that of its container).
bool ownenabled(const QWidget* w) { return w->parentWidget() ? w->isEnabledTo(w->parentWidget()) : w->isEnabled(); }

// Position along the bar's long axis, as a value 0..255 before any clamping.
double valueat(const platform::PictureBox* control, double x, double y) {
    const double w = control->surface.width(), h = control->surface.height();
    const bool vertical = w < h;
    const double q = vertical ? y : x, s = vertical ? w : h, l = vertical ? h : w;
    const double track = l - 2 * s;
    // A bar without a track (no longer than its two squares) has no place between them.
    if (track <= 0) return q < l / 2 ? -1 : 256;
    return r(255 * (q - s) / track);
}

} // namespace

platform::Timer* ensureslidertimer() {
    if (!slidertimer) {
        slidertimer = new platform::Timer(QCoreApplication::instance());
        slidertimer->name = "slidertimer";
        slidertimer->tick = [] { scrollbarrepeat(nullptr, 0); };
    }
    return slidertimer;
}

void writescrollbar(platform::PictureBox* control, double value, int mode, bool held) {
    if (!control) return;
    const std::string text = services::numtotext(100000 + 10000.0 * mode + 1000.0 * (held ? 1 : 0) + value);
    control->tag = text.substr(1);
}

void readscrollbar(platform::PictureBox* control, double& value, int& mode, bool& held) {
    if (!control) return;
    if (control->tag.size() < 5) control->tag = "00128";
    const double n = services::texttonum(control->tag);
    mode = int(std::floor(n / 10000));
    const int helddigit = int(std::floor(n / 1000)) % 10;
    held = helddigit == 1;
    value = n - 10000.0 * mode - 1000.0 * helddigit;
}

double scrollbarvalue(platform::PictureBox* control) {
    double value = 128;
    int mode = 0;
    bool held = false;
    readscrollbar(control, value, mode, held);
    return value;
}

bool scrollbaron(platform::PictureBox* control) {
    double value = 128;
    int mode = 0;
    bool held = false;
    readscrollbar(control, value, mode, held);
    return held;
}

bool scrollbarbusy() { return slidertimer && slidertimer->enabled(); }

void drawscrollbar(platform::PictureBox* control, std::optional<double> value, std::optional<int> mode,
                   std::optional<bool> held) {
    if (!control) return;
    double v = 128;
    int m = 0;
    bool on = false;
    readscrollbar(control, v, m, on);
    if (value) v = std::min(std::max(*value, 0.0), 255.0);
    if (mode) m = *mode;
    if (held) on = *held;
    writescrollbar(control, v, m, on);

    platform::Surface& pic = control->surface;
    const bool enabled = ownenabled(control);
    pic.drawwidth = 1;
    const int square = enabled ? scrollsquarecolour : scrollsquaredisabledcolour;
    const int arrow = enabled ? scrollarrowcolour : scrollarrowdisabledcolour;
    int c1 = square, c3 = square, c2 = arrow, c4 = arrow;
    if (m == 1) std::swap(c1, c2);
    if (m == 2) std::swap(c3, c4);
    pic.cls();
    const double W = pic.width(), H = pic.height();
    std::vector<platform::vertex> low, high;
    double k1, k2, k3, k4; // knob rectangle
    if (W < H) {
        pic.box(0, 0, W - 1, W - 1, c1, true);
        pic.box(W - 1, H - 1, 0, H - W, c3, true);
        const double p = r(W + v * (H - 2 * W) / 255);
        if (enabled && v < 255) pic.box(0, p, W - 1, H - W + 1, platform::white, true);
        if (!enabled) pic.box(0, W - 1, W - 1, H - W + 1, platform::white, true);
        k1 = 0, k2 = p - W / 20, k3 = W - 1, k4 = p + W / 20;
        const double q = r(W / 4);
        low = {{r((W - 1) / 2), q}, {q, W - 1 - q}, {W - 1 - q, W - 1 - q}};
        for (auto pt : low) high.push_back({pt.x, H - pt.y});
    } else {
        pic.box(0, 0, H - 1, H - 1, c1, true);
        pic.box(W - 1, H - 1, W - H, 0, c3, true);
        const double p = r(H + v * (W - 2 * H) / 255);
        if (enabled && v < 255) pic.box(p, 0, W - H + 1, H - 1, platform::white, true);
        if (!enabled) pic.box(H - 1, 0, W - H - 1, H - 1, platform::white, true);
        k1 = p - H / 20, k2 = 0, k3 = p + H / 20, k4 = H - 1;
        const double q = r(H / 4);
        low = {{q, r((H - 1) / 2)}, {H - 1 - q, q}, {H - 1 - q, H - 1 - q}};
        for (auto pt : low) high.push_back({W - pt.x, pt.y});
    }
    pic.fillstyle = platform::fillsolid;
    pic.fillcolor = pic.forecolor = c2;
    pic.polygon(low);
    pic.fillcolor = pic.forecolor = c4;
    pic.polygon(high);
    pic.fillstyle = platform::filltransparent;
    if (enabled) pic.box(k1, k2, k3, k4, platform::black, true);
    pic.box(0, 0, W - 1, H - 1, scrolloutlinecolour, false);
    control->refresh();
}

void scrollbardown(platform::PictureBox* control, double x, double y) {
    if (!control) return;
    const double v = valueat(control, x, y);
    const double stored = scrollbarvalue(control);
    int mode = 0;
    if (v < 0) {
        mode = 1;
        drawscrollbar(control, std::max(stored - 1, 0.0), 1, true);
    } else if (v > 255) {
        mode = 2;
        drawscrollbar(control, std::min(stored + 1, 255.0), 2, true);
    } else {
        drawscrollbar(control, v, 0, true);
    }
    if (mode) scrollbarrepeat(control, mode);
}

void scrollbarmove(platform::PictureBox* control, double x, double y) {
    if (!control) return;
    double value = 128;
    int mode = 0;
    bool held = false;
    readscrollbar(control, value, mode, held);
    if (mode != 0) return;
    const double v = std::min(std::max(valueat(control, x, y), 0.0), 255.0);
    drawscrollbar(control, v, std::nullopt, std::nullopt);
}

void scrollbarup(platform::PictureBox* control) {
    if (slidertimer) slidertimer->setenabled(false);
    endpresswatch();
    drawscrollbar(control, std::nullopt, 0, false);
}

void scrollbarrepeat(platform::PictureBox* control, int mode) {
    platform::Timer* timer = ensureslidertimer();
    if (control) {
        repeatcontrol = control;
        repeatmode = mode;
        repeatstep = 1;
        endpresswatch();
        repeatpress = platform::watchpress(control);
        timer->setinterval(500);
        timer->setenabled(true);
        return;
    }
    // A bar that went away while its end was held ends the repeat.
    if (!repeatcontrol) {
        timer->setenabled(false);
        return;
    }
    // The press that holds the end is over, but its release never reached the bar (a window
    // that opened meanwhile, a message for instance, took it or kept it away, or the finger's
    // touch ended as a cancel): the repeat ends as that release would have ended it, and
    // whoever waits for the repeat goes on.
    if (repeatpress && repeatpress->pressover()) {
        scrollbarup(repeatcontrol);
        return;
    }
    const double v = scrollbarvalue(repeatcontrol);
    const double d = r((2 * repeatmode - 3) * repeatstep);
    drawscrollbar(repeatcontrol, std::min(std::max(v + d, 0.0), 255.0), repeatmode, std::nullopt);
    repeatstep += 0.25;
    timer->setinterval(25);
}

} // namespace controls
