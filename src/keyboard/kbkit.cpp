/*
 * Reads and prints numbers, rounds the corners of widgets, and keeps mouse buttons other than the
 * left from the widgets it watches. Number printing relies on the repeated replace to tidy what
 * the C library writes. kbhookwindow installs one shared filter object on a widget; that object
 * asks kbmousefilter about an event and stops it when the answer is true. The registry holds weak
 * pointers, so it is pruned before it is searched or counted.
 */
#include "keyboard/kbkit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QWheelEvent>
#include <QWidget>

namespace keyboard {

// Whitespace goes first, so "1 234" reads as 1234. Reading then stops at the first character that
// does not fit: "12abc" gives 12, and with commaisdecimal false "1,5" gives 1.
double kbtexttonum(std::string_view value, bool commaisdecimal) {
    std::string s;
    for (char c : value) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        s += c == ',' && commaisdecimal ? '.' : c;
    }
    std::size_t i = 0;
    if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
        const int base = s[1] == 'H' || s[1] == 'h' ? 16 : 8;
        double n = 0;
        for (i = 2; i < s.size(); ++i) {
            const char c = s[i];
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0 || d >= base) break;
            n = n * base + d;
        }
        // "&H1F" gives 1 * 16 + 15 = 31. A bare "&H" gives 0, and so does a run of digits long
        // enough to overflow to infinity.
        return std::isfinite(n) ? n : 0;
    }
    std::string number;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) number += s[i++];
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            number += c;
            digits = true;
        } else if (c == '.' && !point) {
            number += c;
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return 0;
    // The exponent counts only when a digit follows, so "2E+" reads as 2. A "D" is rewritten as
    // "e" for strtod: "1D3" becomes "1e3".
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        std::string exponent = "e";
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent += s[j++];
        bool expdigits = false;
        for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j) {
            exponent += s[j];
            expdigits = true;
        }
        if (expdigits) number += exponent;
    }
    const double n = std::strtod(number.c_str(), nullptr);
    return std::isfinite(n) ? n : 0;
}

std::string kbnumtotext(double value) {
    if (!std::isfinite(value)) return "0";
    // This also catches negative zero, which would print as "-0".
    if (value == 0) return "0";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    std::string s = buffer;
    s = kbreplaceall(s, " ", "");
    // snprintf writes the decimal point of the C locale, which can be a comma.
    s = kbreplaceall(s, ",", ".");
    s = kbreplaceall(s, "-.", "-0.");
    s = kbreplaceall(s, "D", "E");
    if (!s.empty() && s[0] == '.') s = "0" + s;
    return s;
}

std::string kbnumtotext(std::string_view value) { return kbnumtotext(kbtexttonum(value)); }

std::string kbreplaceall(std::string text, std::string_view find, std::string_view replacement) {
    if (find.empty() || replacement.find(find) != std::string_view::npos) return text;
    // One pass replaces matches from left to right without searching the text just inserted; the
    // next pass finds matches that the joins created. With two blanks to one, four blanks become
    // two, then one.
    for (;;) {
        std::size_t at = text.find(find);
        if (at == std::string::npos) return text;
        std::string out;
        std::size_t from = 0;
        while (at != std::string::npos) {
            out.append(text, from, at - from);
            out += replacement;
            from = at + find.size();
            at = text.find(find, from);
        }
        out.append(text, from, std::string::npos);
        text = std::move(out);
    }
}

int roundkeydiameter(double w, double h) {
    // For 30 by 30 the radius is the smallest of 7, 30 / 6 = 5 and 30 / 5.3 = 5.66, so the
    // diameter is 10. It never exceeds 14.
    const double d = 2 * kbmin(kbmin(7.0, w / 6), h / 5.3);
    return int(std::nearbyint(d)); // a half goes to the even number
}

void roundkey(QWidget* control) {
    const int w = control->width(), h = control->height();
    const int d = roundkeydiameter(w, h);
    if (w <= 0 || h <= 0) {
        control->clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, w, h), d / 2.0, d / 2.0);
    // The mask does not follow the widget's size, so a resize needs another call.
    control->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

bool kbmousefilter(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        return mouse->button() != Qt::LeftButton;
    }
    case QEvent::MouseButtonDblClick: {
        // Quick taps arrive as a press and a double click; a left one is a second press
        // (the widget's double-click handler presses again), the others are swallowed.
        auto* mouse = static_cast<QMouseEvent*>(event);
        return mouse->button() != Qt::LeftButton;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) return false;
        // When a swallowed release leaves the left button up, a mouse grab is ended too; while
        // left is still down, the grab stays for the press in progress.
        if (!(mouse->buttons() & Qt::LeftButton))
            if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A move has no button of its own, so the held ones decide: hovering passes, a drag with
        // the right button alone is swallowed, left and right together pass.
        return mouse->buttons() != Qt::NoButton && !(mouse->buttons() & Qt::LeftButton);
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        return wheel->buttons() != Qt::NoButton && !(wheel->buttons() & Qt::LeftButton);
    }
    default: return false;
    }
}

bool kbwndproc::eventFilter(QObject* watched, QEvent* event) {
    if (kbmousefilter(event)) {
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

namespace {

struct hookregistry {
    kbwndproc filter;
    std::vector<QPointer<QWidget>> windows;

    void prune() {
        windows.erase(
            std::remove_if(windows.begin(), windows.end(), [](const QPointer<QWidget>& w) { return w.isNull(); }),
            windows.end());
    }
};

hookregistry& registry() {
    static hookregistry r;
    return r;
}

} // namespace

int kbhookwindow(QWidget* window, int op) {
    hookregistry& r = registry();
    r.prune();
    if (!window) {
        for (const QPointer<QWidget>& w : r.windows)
            if (w) w->removeEventFilter(&r.filter);
        r.windows.clear();
        return 0;
    }
    const auto found = std::find(r.windows.begin(), r.windows.end(), window);
    if (op == 0) {
        if (found == r.windows.end()) {
            window->installEventFilter(&r.filter);
            r.windows.emplace_back(window);
        }
        return 0;
    }
    if (found == r.windows.end()) return 0;
    // An op other than 0 and 2 only asks. For op 2, the result 1 means the window was watched
    // until this call.
    if (op == 2) {
        window->removeEventFilter(&r.filter);
        r.windows.erase(found);
    }
    return 1;
}

int kbhookcount() {
    registry().prune();
    return int(registry().windows.size());
}

} // namespace keyboard
