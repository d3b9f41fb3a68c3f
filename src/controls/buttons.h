// Picture boxes painted as push and toggle buttons from their Tag text: a style digit, a
// colour-scheme digit, an on-state digit and the caption (with a small markup). The painter,
// the thin wrappers the mouse handlers call, the caption printer, two colour operations and
// the standard background colour of forms.
#pragma once
#include <optional>
#include <string>

class QWidget;

namespace platform {
class PictureBox;
class Surface;
} // namespace platform

namespace controls {

// The standard background colour of forms, frames, check boxes and option buttons.
inline constexpr int standardbackcolour = 13417140; // RGB(180, 186, 204)

// The colours of one colour scheme of a button (digit 0..7; digits 8 and 9 fall back to 0).
struct buttoncolours {
    int back;         // face when not lit
    int text;         // caption and bar
    int disabledtext; // caption and bar of a disabled button
    int a;            // lit face at the edges; shadow of embossed captions
    int b;            // lit face at the glow (a == b: a flat face)
};
buttoncolours schemecolours(int scheme);

// Paints a button face from its Tag. `tag` null takes the control's Tag; the third character
// of the tag text is rewritten to the on-state painted ("1" or "0"). `on` null reads the
// third character. Sets the control's Enabled; stores the tag into the control when
// `storetag` is true.
void paintbutton(platform::PictureBox* control, std::string* tag, std::optional<bool> on, bool enabled, bool pressed,
                 bool storetag);
inline void paintbutton(platform::PictureBox* control) {
    paintbutton(control, nullptr, std::nullopt, true, false, true);
}

void buttondown(platform::PictureBox* control);                 // mouse-down: pressed look
void buttonup(platform::PictureBox* control);                   // mouse-up: released look
void enablebutton(platform::PictureBox* control, bool enabled); // greys a button out or back in
bool buttonstate(const platform::PictureBox* control);          // third Tag character is "1"
// A toggle (style below 9) flips its on-state, repaints and returns the new state; a push
// button (style 9) changes nothing and returns true.
bool togglebutton(platform::PictureBox* control);

// Prints a caption centred in the picture, offset by (dx, dy), in a colour. A leading "/",
// "|" or "\" is a marker and is not printed; "/" breaks the line, "//" prints "/";
// "<greek>" and "<normal>" switch the character set, other tags print nothing.
void printmarkup(platform::PictureBox* control, const std::string& caption, double dx, double dy, int colour);
void printmarkup(platform::Surface& picture, const std::string& caption, double dx, double dy, int colour);

// r * c1 + (1 - r) * c2 channel by channel, each rounded half to even.
int blendcolor(double r, int c1, int c2);
void splitcolor(int colour, int& red, int& green, int& blue);

// Gives a form and its frames, check boxes and option buttons the standard background colour;
// a form or control whose Tag begins with "***" keeps its own.
void colorform(QWidget* form);
// The back colour a widget shows (its palette's window colour) as a colour number.
int widgetbackcolour(const QWidget* widget);
void setwidgetbackcolour(QWidget* widget, int colour);

} // namespace controls
