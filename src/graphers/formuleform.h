// The function grapher: a modal tool window over the board in which the teacher types up to
// three formulas y = f(x) (red, green, blue), the ranges and tick steps of both axes, and draws
// their graphs into one picture; switches formulas on and off, chooses radians or degrees,
// asks for the same scale on both axes and for the axes to be shown, writes a derivative into
// the next formula box, makes a value table, zooms, finds special points, labels points,
// copies the picture and stamps it onto the board.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "controls/dressing.h"
#include "controls/toolwindowkit.h"
#include "graphers/graphkit.h"
#include "graphers/graphstate.h"
#include "platform/widgets.h"

class QLabel;

namespace graphers {

// Samples of one formula across the x range: the value texts in order of x ("" where it has
// no value) and the numbers of the valid ones.
struct samplerun {
    std::vector<std::string> texts;
    std::vector<double> values;
    std::vector<double> ys; // the value of every sample, NaN where it has none
};

// Samples formula at xmin, xmin + h, ... up to the first x at or beyond xmax; false when h is
// lost in the precision of x (no progress).
bool sampleformula(const std::string& formula, double xmin, double xmax, double h, int deg, samplerun& run);

// The axis flags of the joined internal forms of the formulas that are on: x in pi units for
// SIN(, COS( or TAN(; y for ASN(, ACS( or ATN(; never in degree mode.
void piunits(const std::string& joined, int deg, bool& xinpi, bool& yinpi);

// A value as a cell of the value table: 12 significant digits, or a shorter multiple of pi.
std::string tablevalue(double v, bool inpi);

// Rewrites a box's text only when it differs (a rewrite moves the caret).
void setboxtext(platform::TextBox* box, const std::string& text);

// The black one-pixel frame around a W x H graph picture.
void graphframe(platform::Surface& picture, int W, int H);

// Draws a polyline run of a graph 3 pixels wide, clipped to the picture.
void graphsegment(platform::Surface& picture, double x1, double y1, double x2, double y2, int colour);

class formuleform : public grapherform {
public:
    explicit formuleform(QWidget* parent = nullptr);

    platform::PictureBox* grafiek;
    platform::PictureBox* selbox;
    platform::Surface gbackup;
    platform::Frame* xframe;
    std::array<QLabel*, 3> ylabel{};
    std::array<platform::PictureBox*, 3> factive{};
    std::array<platform::TextBox*, 3> formule{};
    std::array<platform::PictureBox*, 2> der{};
    platform::TextBox *xmin, *xmax, *xstep, *ymin, *ymax, *ystep;
    std::array<QLabel*, 6> justalabel{};
    platform::PictureBox* grad;
    std::array<platform::PictureBox*, 3> assen{};
    std::array<platform::PictureBox*, 6> but{}; // there is no but[3]
    platform::PictureBox* kb;

    // The operations of the window.
    void drawgraphs(std::optional<double> x1 = std::nullopt, std::optional<double> x2 = std::nullopt,
                    std::optional<double> y1 = std::nullopt, std::optional<double> y2 = std::nullopt,
                    std::optional<int> deg = std::nullopt);
    void drawtable(int turn);
    void drawnow() override;
    void cleargraph(bool forgraphs);
    void gradcaption();
    void paintderbutton(int index, bool pressed);
    void makederivative(int index);
    std::string labelpoint(std::optional<double> px, std::optional<double> py, bool special);
    void activategrapher();

    // Events.
    void butclick(int index);
    void kbclick() override;
    void gradclick();
    void assenclick(int index);
    void factiveclick(int index);
    void grafiekmousedown(int button, int shift, double x, double y) override;
    void grafiekmousemove(int button, int shift, double x, double y) override;
    void grafiekmouseup(int button, int shift, double x, double y) override;
    // The choice of the selection-box list: 0 zoom, 1 crossing or zero, 2 extreme, 3 inflection.
    void boxchoice(int choice);
    // Enter and Esc as the window sees them before the focused box; true when handled.

    // The box as given by the list of texts of the formula and range boxes.
    std::string boxtext(platform::TextBox* box) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void readsettings();
    void savesettings();
    // The settings key family of the window.
    const controls::settingsfamily settings{"f."};
    void search(int choice);
    void showselbox(int left, int top, int width, int height);
    int fadealpha = 0;
};

// The one function grapher window, made at its first showing.
inline controls::toolwindowslot<formuleform> grapherslot;
// The entry of the function grapher for its tool button.
controls::toolwindowentry grapherentry();

} // namespace graphers
