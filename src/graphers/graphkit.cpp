/*
 * Builds the controls the grapher windows share, answers their keys and mouse, and paints lines
 * and bars straight into picture memory. A key arrives through eventFilter when a text box has the
 * focus and through keyPressEvent otherwise; both lead to windowkey and formkey, which call the
 * window's own drawnow or hide the window. eventFilter also remembers the last focused box, to
 * which restorefocus returns after a drawing or a button release. A selection box is shaped by
 * dragselbox, cut by trimselbox and turned into graph ranges by selboxrange, its only state being
 * the widget's own geometry.
 */
#include "graphers/graphkit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QImage>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>

#include "board/drawhelpers.h"
#include "board/stamp.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/iconstore.h"
#include "controls/popuplists.h"
#include "expressions/numtext.h"
#include "graphers/formuleform.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace graphers {

// There are 15 twips to a pixel at 96 dots per inch. Adding a half before the cut rounds sizes to
// the nearest pixel: 100 twips are 6.67 pixels and give 7.
int px(double twips) { return int(twips / 15 + 0.5); }

// A plain text editor is made to look like a one-line field by switching off wrapping and both
// scroll bars. The parent owns the box and deletes it.
platform::TextBox* makebox(QWidget* parent, int left, int top, int width, int height) {
    auto* box = new platform::TextBox(parent);
    box->setGeometry(px(left), px(top), px(width), px(height));
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Otherwise Tab would put a tab character into the formula instead of moving on to the next
    // control.
    box->setTabChangesFocus(true);
    box->document()->setDocumentMargin(1);
    box->setFrameShape(QFrame::Box);
    QFont font("Arial");
    font.setPointSizeF(9.75);
    box->setFont(font);
    return box;
}

platform::PictureBox* makebutton(QWidget* parent, int left, int top, int width, int height, const char* tag) {
    auto* b = new platform::PictureBox(parent, px(width), px(height));
    b->move(px(left), px(top));
    b->tag = tag;
    return b;
}

QLabel* makelabel(QWidget* parent, int left, int top, int width) {
    auto* label = new QLabel(parent);
    // The height is already in pixels, unlike the other three measures, which are twips.
    label->setGeometry(px(left), px(top), px(width), 16);
    QFont font("Arial");
    font.setPointSizeF(9.75);
    label->setFont(font);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setAttribute(Qt::WA_TranslucentBackground);
    // A caption only names its box: a touch on it reaches whatever lies below.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A tag "abcOld" with the caption "New" is painted as "abcNew". The text is put together in a
// local copy, and button->tag is not assigned here.
void repaintwithtag(platform::PictureBox* button, const std::string& caption, bool enabled) {
    std::string tag = button->tag.substr(0, 3) + caption;
    controls::paintbutton(button, &tag, std::nullopt, enabled, false, true);
}

void graphmessage(int text, int first, int second) {
    services::showmessage(
        0, services::langtext(text, first ? services::value(services::langtext(first)) : services::value(""),
                              second ? services::value(services::langtext(second)) : services::value("")));
}

std::string trimmed(const std::string& text) {
    const auto a = text.find_first_not_of(" \t\r\n");
    // A text of blanks only has no first character to keep; without this return, substr would
    // throw on the position npos.
    if (a == std::string::npos) return "";
    const auto b = text.find_last_not_of(" \t\r\n");
    return text.substr(a, b - a + 1);
}

// The quick reading counts only if it uses up the whole text. "1.5" is returned at once, while
// "1.5A" stops early and goes to the engine's own reader, as does a number out of range for a
// double.
double valueoftext(const std::string& v) {
    double y = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), y, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == v.data() + v.size()) return y;
    return expressions::texttonum(std::string_view(v));
}

void cleargraphpicture(platform::Surface& s, int W, int H) {
    s.backcolor = graphbackcolour;
    s.forecolor = platform::black;
    // A picture that still shares its pixels with a backup gets pixels of its own rather than
    // a copy that the clearing would overwrite at once.
    if (!s.image().isDetached()) s.image() = QImage(s.width(), s.height(), s.image().format());
    // The pixels are fetched after the possible replacement above, so they belong to the new
    // image. The stride counts 32-bit pixels, and the fill includes any padding at the row ends.
    std::fill_n(s.bits(), s.stride() * s.height(), 0xFF000000u | platform::topixel(s.backcolor));
    s.currentx = s.currenty = 0;
    s.drawwidth = 1;
    graphframe(s, W, H);
}

// Walks the line in whole pixels and tests each one against the picture before writing it.
// Coordinates that are not finite are dropped before the rounding, which has no defined result for
// them.
void thinsegment(platform::Surface& picture, double x1, double y1, double x2, double y2, int colour) {
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
    const double far = 1e6; // far outside any picture, still exact in whole numbers
    // Limiting the ends also bounds the walk to about two million steps, however far off an end
    // lies.
    long long ax = std::llround(std::clamp(x1, -far, far)), ay = std::llround(std::clamp(y1, -far, far));
    const long long bx = std::llround(std::clamp(x2, -far, far)), by = std::llround(std::clamp(y2, -far, far));
    const int w = picture.width(), h = picture.height();
    // Skips a line whose enclosing rectangle misses the picture. A slanted line can pass this test
    // and still miss, so the test for each pixel in the loop remains necessary.
    if (std::max(ax, bx) < 0 || std::min(ax, bx) >= w || std::max(ay, by) < 0 || std::min(ay, by) >= h) return;
    const std::uint32_t pixel = 0xFF000000u | platform::topixel(colour);
    std::uint32_t* bits = picture.bits();
    const qsizetype stride = picture.stride();
    const long long dx = std::llabs(bx - ax), dy = -std::llabs(by - ay);
    const long long sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
    long long err = dx + dy;
    // Stops on reaching the end, before painting it: (0, 0) to (3, 0) colours columns 0, 1 and 2.
    // A line of no length paints nothing.
    while (ax != bx || ay != by) {
        if (ax >= 0 && ax < w && ay >= 0 && ay < h) bits[ay * stride + ax] = pixel;
        const long long e2 = 2 * err;
        if (e2 >= dy) err += dy, ax += sx;
        if (e2 <= dx) err += dx, ay += sy;
    }
}

void gridcolumn(platform::Surface& picture, double c, int colour) {
    // Halves round away from zero, so 12.5 gives column 13. A position off the picture is skipped
    // and not moved to the edge, where it would show a false grid line.
    const long long x = std::llround(c);
    if (x < 0 || x >= picture.width()) return;
    const std::uint32_t pixel = 0xFF000000u | platform::topixel(colour);
    std::uint32_t* bits = picture.bits();
    for (int y = 0; y < picture.height(); ++y) bits[y * picture.stride() + x] = pixel;
}

void gridrow(platform::Surface& picture, double r, int colour) {
    const long long y = std::llround(r);
    if (y < 0 || y >= picture.height()) return;
    const std::uint32_t pixel = 0xFF000000u | platform::topixel(colour);
    // A row is contiguous in memory and can be filled in one go, while a column has to step by the
    // stride.
    std::fill_n(picture.bits() + y * picture.stride(), picture.width(), pixel);
}

// The ends may come in either order. From (10, 5) to (10, 20) it fills columns 9 to 11 and rows 4
// to 21.
void thickbar(platform::Surface& picture, double x1, double y1, double x2, double y2, int colour) {
    // Limited before rounding, so that a huge coordinate still fits a whole number.
    auto whole = [](double v) { return std::llround(std::clamp(v, -1e6, 1e6)); };
    const long long l = std::max(0LL, std::min(whole(x1), whole(x2)) - 1);
    const long long r = std::min<long long>(picture.width() - 1, std::max(whole(x1), whole(x2)) + 1);
    const long long t = std::max(0LL, std::min(whole(y1), whole(y2)) - 1);
    const long long b = std::min<long long>(picture.height() - 1, std::max(whole(y1), whole(y2)) + 1);
    // A bar wholly off the picture ends up with its limits crossed and is not painted.
    if (l > r || t > b) return;
    const std::uint32_t pixel = 0xFF000000u | platform::topixel(colour);
    for (long long y = t; y <= b; ++y) std::fill_n(picture.bits() + y * picture.stride() + l, r - l + 1, pixel);
}

bool dragselbox(platform::PictureBox* grafiek, platform::PictureBox* selbox, double pressx, double pressy, double x,
                double y) {
    // Both distances must exceed 3, so a purely level drag of 100 pixels shows nothing. A false
    // result leaves the box as it was.
    if (!(std::fabs(x - pressx) > 3 && std::fabs(y - pressy) > 3)) return false;
    double left = std::min(pressx, x), right = std::max(pressx, x);
    double top = std::min(pressy, y), bottom = std::max(pressy, y);
    const double wmax = grafiek->width() - 1, hmax = grafiek->height() - 1;
    // The pointer can leave the graph during a drag, so the corners are held to its first and last
    // pixels.
    left = std::clamp(left, 0.0, wmax), right = std::clamp(right, 0.0, wmax);
    top = std::clamp(top, 0.0, hmax), bottom = std::clamp(bottom, 0.0, hmax);
    // Both corner pixels belong to the box, hence the + 1: a press at (10, 10) and a pointer at
    // (60, 40) give 51 x 31. The frame is inverted after this copy, which would otherwise
    // overwrite it.
    platform::copyregion(selbox, int(right - left) + 1, int(bottom - top) + 1, grafiek->surface, int(left), int(top));
    board::invertframe(selbox->surface, 0);
    selbox->show();
    selbox->refresh();
    grafiek->refresh();
    return true;
}

// A box at left 10 with width 51 covers columns 10 to 60, of which 11 to 59 count as inside.
bool insideselbox(const platform::PictureBox* selbox, double x, double y) {
    const double left = selbox->x(), top = selbox->y(), width = selbox->width(), height = selbox->height();
    return left < x && x < left + width - 1 && top < y && y < top + height - 1;
}

// Pixel rows count downwards and y upwards, so the bottom edge of the box gives y1. On a graph of
// 0 to 10 both ways and 500 x 500 pixels, a box at (100, 50) of 200 x 100 gives x from 2 to 6 and
// y from 7 to 9. W and H must not be zero.
boxrange selboxrange(const platform::PictureBox* selbox, double xmin, double xmax, double ymin, double ymax, double W,
                     double H) {
    const double left = selbox->x(), top = selbox->y(), width = selbox->width(), height = selbox->height();
    return {xmin + (xmax - xmin) * left / W, xmin + (xmax - xmin) * (left + width) / W,
            ymin + (ymax - ymin) * (H - top - height) / H, ymin + (ymax - ymin) * (H - top) / H};
}

void trimselbox(platform::PictureBox* selbox, int W, int H) {
    int left = selbox->x(), top = selbox->y(), width = selbox->width(), height = selbox->height();
    // The part beyond the left edge is taken off the width before left is reset: left -20 with
    // width 50 becomes left 0 with width 30.
    if (left < 0) width += left, left = 0;
    if (top < 0) height += top, top = 0;
    width = std::min(W - left, width);
    height = std::min(H - top, height);
    // A box lying wholly outside comes out with a negative size, which is raised to 0. A hidden
    // box keeps its geometry.
    if (!selbox->isHidden()) selbox->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
}

bool grapherform::formkey(int keyascii) {
    if (keyascii == 13) {
        drawnow();
        restorefocus();
        return true;
    }
    if (keyascii == 27) {
        hidegrapher();
        return true;
    }
    return false;
}

void grapherform::restorefocus() { services::safefocus(lastfocus); }

// The Esc and Alt+F4 keys, closeEvent and the stamp bars all end here. The timer is switched off
// first, so it does not run on behind a hidden window.
void grapherform::hidegrapher() {
    setalpha(0);
    transtimer->setenabled(false);
    hide();
}

// The handlers hold plain pointers to the button and to this form, so both must exist for as long
// as the button can be pressed.
void grapherform::pushlike(platform::PictureBox* b, std::function<void()> click) {
    b->mousedown = [b](int, int, double, double) { controls::buttondown(b); };
    b->mouseup = [this, b](int, int, double, double) {
        controls::buttonup(b);
        restorefocus();
    };
    b->click = std::move(click);
}

int grapherform::boxlistchoice() {
    controls::popupsetindex("tmp", "");
    // The popup hands back its choice as text, which is turned into a whole number here.
    return int(services::texttonum(controls::showpopup("tmp")));
}

// The close button and the stamp bars must already exist, as handlers are attached to them here.
// For the close button only the pressed and released faces are set, not a click.
void grapherform::wirecommon(platform::PictureBox* kb, platform::PictureBox* graph) {
    kb->mousedown = [kb](int, int, double, double) { controls::setbuttonicon(kb, true, 0); };
    kb->mouseup = [this, kb](int, int, double, double) {
        controls::setbuttonicon(kb, false, 0);
        restorefocus();
    };
    kb->click = [this] { kbclick(); };
    closebut->mousedown = [this](int, int, double, double) { controls::drawclosebutton(closebut, true, -1); };
    closebut->mouseup = [this](int, int, double, double) {
        controls::drawclosebutton(closebut, false, -1);
        restorefocus();
    };
    for (platform::PictureBox* bar : plaats) {
        // The whole set is passed, so pressing one bar redraws them together.
        bar->mousedown = [this](int, int, double, double) { controls::drawplacebuttons(plaats, true); };
        bar->mouseup = [this](int, int, double, double) {
            controls::drawplacebuttons(plaats, false);
            restorefocus();
        };
        // The graph is stamped while the window is still showing, and the window is hidden after
        // that.
        bar->click = [this, graph] {
            board::stamponboard(graph);
            hidegrapher();
        };
    }
    // These pass on to virtual methods, so each window's own version runs although the wiring is
    // shared.
    graph->mousedown = [this](int b, int s, double x, double y) { grafiekmousedown(b, s, x, y); };
    graph->mousemove = [this](int b, int s, double x, double y) { grafiekmousemove(b, s, x, y); };
    graph->mouseup = [this](int b, int s, double x, double y) { grafiekmouseup(b, s, x, y); };
}

bool grapherform::windowkey(QKeyEvent* event) {
    const int k = event->key();
    if (k == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier)) {
        hidegrapher();
        return true;
    }
    // Return is the main key and Enter the one on the number pad. Any key not taken gives false,
    // so the caller can hand it on.
    if ((k == Qt::Key_Return || k == Qt::Key_Enter) && formkey(13)) return true;
    return k == Qt::Key_Escape && formkey(27);
}

void grapherform::keyPressEvent(QKeyEvent* event) {
    if (!windowkey(event)) toolwindow::keyPressEvent(event);
}

void grapherform::closeEvent(QCloseEvent* event) {
    // Refusing the event keeps Qt from closing the window; it is only hidden and can be shown
    // again with its contents.
    event->ignore();
    hidegrapher();
}

// Sees the events of a text box before the box does, provided the form is installed as its event
// filter. Returning true stops the event there; without that, Enter would also put a line break
// into the formula.
bool grapherform::eventFilter(QObject* watched, QEvent* event) {
    if (auto* box = dynamic_cast<platform::TextBox*>(watched)) {
        // Only notes the box and lets the event go on, since the box still has to take the focus
        // itself.
        if (event->type() == QEvent::FocusIn) lastfocus = box;
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_A && (key->modifiers() & Qt::ControlModifier)) {
                box->selectAll();
                return true;
            }
            if (windowkey(key)) return true;
        }
    }
    return toolwindow::eventFilter(watched, event);
}

} // namespace graphers
