// Multi-line text boxes with two of the program's own large scroll bars (32 pixels, usable
// with a finger) in place of the system's: the bars follow the text and the text follows the
// bars. The measurements are cached in the text box's Tag as five numbers joined by "/":
// visible lines, visible columns, left margin, character width, longest line.
#pragma once

namespace platform {
class PictureBox;
class TextBox;
} // namespace platform

namespace controls {

inline constexpr int textscrollthickness = 32;

// Lays the bars and the corner over the right and bottom edge of the text box (siblings of it
// in the same container), keeps the text out from under them and registers the text box
// (kind 6) and the bars (kind 1) with the input filters.
void attachscrollbars(platform::TextBox* textbox, platform::PictureBox* horizontal, platform::PictureBox* vertical,
                      platform::PictureBox* corner);

struct textmetrics {
    int visiblelines = 0;
    int visiblecolumns = 0;
    double leftmargin = 0;
    double charwidth = 0;
    int longestline = 0;
    int firstline = 0;
    int linecount = 0;
    double firstcolumn = 0;
};
// Measures the text box; the costly numbers come from its Tag unless the text changed.
textmetrics textboxmetrics(platform::TextBox* textbox);

// The longest line (in characters) of the text the box has just taken, as whoever gave it the
// text counted it: the next measuring takes it instead of going over every line of the box. An
// edit after it makes the lines measured again.
void knownlongestline(platform::TextBox* textbox, int longest);

// Scrolls the text to the bars' values (and gives the text box the focus).
void scrollfrombars(platform::TextBox* textbox, platform::PictureBox* horizontal, platform::PictureBox* vertical);
// Sets the bars from the text's position: enabled where the text overflows, else disabled at
// 0; a bar the user holds is left alone.
void updatescrollbars(platform::TextBox* textbox, platform::PictureBox* horizontal, platform::PictureBox* vertical);

} // namespace controls
