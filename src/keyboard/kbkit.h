// The keyboard program's own small kit: number text, the repeated replace, the rounded
// window regions of keys and window, the mouse filter that lets only taps and left clicks
// reach the keys, and the registry of the windows that filter watches.
#pragma once
#include <string>
#include <string_view>

#include <QObject>

class QEvent;
class QWidget;

namespace keyboard {

// The leading number of a text: blanks, tabs and line feeds anywhere are skipped; an
// optional sign, digits with at most one decimal point ("," counts as "." unless
// commaisdecimal is false), an optional exponent with "E" or "D"; "&H" and "&O" read
// hexadecimal and octal. A text that does not begin with a number reads as 0.
double kbtexttonum(std::string_view value, bool commaisdecimal = true);

// A number as text: "." as decimal point, at most 15 significant digits, no blanks, a "0"
// before a leading decimal point ("0.5", "-0.5", "-1234").
std::string kbnumtotext(double value);
std::string kbnumtotext(std::string_view value);

// Replaces every occurrence of find, again and again until none is left. An empty find, or
// one that its replacement contains, returns the text unchanged (it would never end).
std::string kbreplaceall(std::string text, std::string_view find, std::string_view replacement);

template <class T> T kbmin(T a, T b) { return b < a ? b : a; }
template <class T> T kbmax(T a, T b) { return b > a ? b : a; }

// The ellipse size of the rounded corners of a window w by h pixels.
int roundkeydiameter(double w, double h);
// Gives the widget a rounded region (a mask) of its current size.
void roundkey(QWidget* control);

// What the mouse filter does with one event: passes it, or swallows it (the event is then
// handled and goes no further).
bool kbmousefilter(QEvent* event);

// The event filter that every watched window of the program shares.
class kbwndproc : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The registry of watched windows. op 0: watch the window once (a window already watched is
// left alone), result 0; op 1: 1 when the window is watched, else 0; op 2: as 1, and the
// window is no longer watched. A null window stops watching every window and empties the
// registry. A watched window that is destroyed leaves the registry by itself.
int kbhookwindow(QWidget* window, int op);
// The watched windows in the order they were watched (for tests).
int kbhookcount();

} // namespace keyboard
