// Point labels of the graph windows: a red dot at a chosen point of the graph and, beside it,
// a light-yellow box with the point's coordinates joined to the dot by a thin line. The marks
// of one window live in its label table; every added point places all labels again by a
// spiral search so that no box covers a dot or another box.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Surface;
}

namespace graphers {

// A box that lies off the picture: the mark of a label that has no place.
inline constexpr double unplacedleft = -1000, unplacedtop = -1000, unplacedright = -1001, unplacedbottom = -1001;

struct labelrow {
    double left = 0, top = 0, right = 0, bottom = 0;
    std::string key;    // "" for a dot row; the label's text (lines split by "\r") otherwise
    std::string markup; // message-window text of a label row
};

// Rows 1..count in pairs (a dot row, then its label row); row 0 exists and stays empty.
struct labeltable {
    std::vector<labelrow> rows = std::vector<labelrow>(1);
    int count = 0;
};

// The T value of a point of a parametric curve and the interval it lies in (t1 < t2).
struct labeltvalue {
    double t = 0, t1 = 0, t2 = 1;
};

// The axis flags of a labelled graph: x, y and T values in pi units.
struct labelpiflags {
    bool xpi = false, ypi = false, tpi = false;
};

// The key and markup texts of a point with value v in a range of the given size: key to
// 10^(e-3) (10^(e-2) for T, fortdigits), markup to 10^(e-10), e the decimal exponent of the
// range; a multiple of pi in both when inpi and v / pi is a fraction.
std::string labelkeytext(double v, double range, bool inpi, bool tvalue = false);
std::string labelmarkuptext(double v, double range, bool inpi);

// Adds the point at pixel (px, py) and redraws every mark onto picture from backup.
// - px missing: the picture is copied into backup and the table emptied; nothing drawn.
// - px negative: nothing added; the marks are placed and drawn again.
// - a point whose key is already in the table adds and redraws nothing.
// Returns true when the picture was redrawn (the caller refreshes its window).
// The callers guarantee xmin < xmax, ymin < ymax and, with a T value, t1 < t2.
bool pointlabels(std::optional<double> px, std::optional<double> py, labeltable& table, double xmin, double xmax,
                 double ymin, double ymax, int width, int height, platform::Surface& picture, platform::Surface& backup,
                 labelpiflags pi, std::optional<labeltvalue> t = std::nullopt);

// The markup of the first label whose box holds the pixel (bounds included), else "".
std::string labelat(std::optional<double> px, std::optional<double> py, const labeltable& table);

} // namespace graphers
