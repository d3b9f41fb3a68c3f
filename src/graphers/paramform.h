// The parametric grapher: a modal tool window over the board in which the teacher types one
// plane curve as two formulas x(t) and y(t), the range of T and the ranges and tick steps of
// both axes, and draws the curve; chooses radians or degrees, the same scale on both axes and
// the axes shown; zooms, finds zero points and extreme values in T, labels points, copies the
// picture and stamps it onto the board.
#pragma once
#include <array>
#include <optional>
#include <string>

#include "controls/dressing.h"
#include "controls/toolwindowkit.h"
#include "graphers/graphkit.h"
#include "graphers/pointlabels.h"
#include "platform/widgets.h"

class QLabel;

namespace graphers {

// State of the parametric grapher that lives as long as the program runs.
struct paramstate {
    // The toggles: angle mode (0 radian, 1 degrees), same axis ratio, x-axis and y-axis shown.
    int degmode = 0;
    bool dxisdy = false, xvis = false, yvis = false;
    bool activated = false;
    bool kbpending = true;
    int graphwidth = 553;
    // The curve of the last drawing from the boxes: x(t) and y(t) in internal form, the T range
    // values, the step value texts and the pi-unit flags.
    std::array<std::string, 2> formulas;
    std::string tminvalue, tmaxvalue;
    std::string xstepvalue, ystepvalue;
    bool xinpi = false, yinpi = false, tinpi = false;
    // The curve on the picture: its t intervals (pairs of numbers, each followed by "|"), its
    // ranges (all 0 while none), T range, angle mode and its length in pixels.
    std::string tintervals;
    double drawnxmin = 0, drawnxmax = 0, drawnymin = 0, drawnymax = 0;
    double drawntmin = 0, drawntmax = 0;
    int drawndeg = 0;
    double curvelength = 0;
    // Number of samples stored by the last drawing (for the tests).
    int samples = 0;
    // The mouse on the graph: the press, the selection box in values.
    double pressx = 0, pressy = 0;
    double boxx1 = 0, boxx2 = 0, boxy1 = 0, boxy2 = 0;
    labeltable labels;
};
inline paramstate paramgrapher;

// The numbers of a t-interval list, in order.
std::vector<double> tintervalnumbers(const std::string& list);

// The t intervals of list (x(t), y(t) the curve, curvelength its drawn length in pixels) whose
// part of the curve lies in the box x1 < x < x2, y1 < y < y2: runs of samples inside the box
// widened by a step at both ends, and single steps that may cross the box.
std::string narrowtintervals(const std::string& list, double x1, double y1, double x2, double y2, int anglemode,
                             const std::array<std::string, 2>& formulas, double curvelength);

class paramform : public grapherform {
public:
    explicit paramform(QWidget* parent = nullptr);

    platform::PictureBox* grafiek;
    platform::PictureBox* selbox;
    platform::Surface gbackup;
    platform::Frame* xframe;
    QLabel *label3, *label4;
    std::array<platform::TextBox*, 2> formule{};
    platform::TextBox *tmin, *tmax, *xmin, *xmax, *xstep, *ymin, *ymax, *ystep;
    std::array<QLabel*, 8> justalabel{};
    platform::PictureBox* grad;
    std::array<platform::PictureBox*, 3> assen{};
    std::array<platform::PictureBox*, 2> but{};
    platform::PictureBox* kb;

    // The operations of the window. Without a box the boxes are read (anglemode missing: the
    // window's angle mode); with a box x1 < x2, y1 < y2 that part of the curve is drawn.
    void drawparamcurves(std::optional<double> x1 = std::nullopt, std::optional<double> x2 = std::nullopt,
                         std::optional<double> y1 = std::nullopt, std::optional<double> y2 = std::nullopt,
                         std::optional<int> anglemode = std::nullopt);
    void drawnow() override;
    void cleargraph();
    void gradcaption();
    std::string labelpoint(std::optional<double> px, std::optional<double> py, const std::string& t, bool special);
    void activategrapher();

    // Events.
    void butclick(int index);
    void kbclick() override;
    void gradclick();
    void assenclick(int index);
    void grafiekmousedown(int button, int shift, double x, double y) override;
    void grafiekmousemove(int button, int shift, double x, double y) override;
    void grafiekmouseup(int button, int shift, double x, double y) override;
    // The choice of the selection-box list: 0 zoom, 1 zero points, 2 extreme values.
    void boxchoice(int choice);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void readsettings();
    void savesettings();
    const controls::settingsfamily settings{"p."};
    void search(int choice);
    std::array<platform::TextBox*, 10> inputboxes() const;
};

inline controls::toolwindowslot<paramform> paramslot;
controls::toolwindowentry paramentry();

} // namespace graphers
