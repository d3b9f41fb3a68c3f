// The report markup of statistics reports and chart legends: tags for bold, italic, underline,
// sub- and superscripts, Greek letters, a few statistical symbols, line breaks and the framing
// of a finished report; and the number formats of reports.
#pragma once
#include <optional>
#include <string>

namespace platform {
class Surface;
}

namespace statwindow {

// The renderer's state, kept between calls for the whole window.
struct markupstate {
    double basefontsize = 0;
    int scriptshift = 0;
    double extentx = 0, extenty = 0;
    int narrowing = 0;
};

// The code of a tag (its blanks removed, lower-cased), -1 when it is not a known tag.
int tagcode(const std::string& tag);

// Draws markup text onto the target at its current position; for a text that ends with
// "<finish>" or "<top>" the y of the frame's bottom edge.
std::optional<int> drawmarkup(platform::Surface& target, markupstate& state, const std::string& text);

// A number (or number text) rounded to 6 significant digits, "." as decimal point.
std::string fmt6(double x);
std::string fmt6(const std::string& x);
// A percentage rounded to two decimals, followed by "%".
std::string fmtpct(double x);
// Verdict sentence for the effect v with the thresholds a, b, c, followed by "<br>".
std::string verdicttext(double v, double a, double b, double c);

} // namespace statwindow
