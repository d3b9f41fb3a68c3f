// The slope-field grapher: a modal tool window over the board in which the teacher types a
// differential equation dY/dX = f(X, Y) and a viewing range, draws its direction field, clicks
// points to draw solution curves (or orthogonal trajectories) through them, colours the plane
// by slope, zooms with a dragged box, shows or hides the labels of the clicked points, copies
// the picture and stamps it onto the board.
#pragma once
#include <array>
#include <deque>
#include <optional>
#include <string>

#include "controls/dressing.h"
#include "graphers/graphkit.h"
#include "controls/toolwindowkit.h"
#include "graphers/pointlabels.h"
#include "platform/widgets.h"

class QLabel;

namespace graphers {

// One cell of the isocline colouring: its top-left pixel, its size and the colour it has now.
struct isoclinerecord {
    int x = 0, y = 0, size = 0, colour = 0;
};

// State of the slope-field grapher that lives as long as the program runs.
struct slopestate {
    int graphwidth = 553;
    // The field on the picture: x from, x to, y from, y to (a field is drawn while both are
    // ordered), the equation in internal form with Y written T, and whether it holds a
    // trigonometric function.
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    std::string slopeformula;
    bool trigaxes = false;
    bool labelson = false, orthoon = false;
    // The colouring button is enabled: a field was drawn and no colouring started on it.
    bool isoclineready = false;
    double pressx = 0, pressy = 0;
    labeltable labels;
    bool activated = false;
    bool kbfirst = true;
    // The isocline colouring: the cells still to do (oldest first) and the light's phase.
    std::deque<isoclinerecord> isoclinequeue;
    int blinkstate = 0;
    // Counters the tests read: records done and evaluations of the colouring, beeps given.
    long long isoclinerecords = 0, isoclineevaluations = 0;
    int beeps = 0;
};
inline slopestate slopefield;

// Tick step of a range for the direction field: about 6 to 20 ticks.
double fieldstep(double r);
// Segments per tick interval for a tick step s on a range r: about 25 along the axis.
int fieldsegments(double s, double r);

class richtform : public grapherform {
public:
    explicit richtform(QWidget* parent = nullptr);

    platform::PictureBox* grafiek;
    platform::PictureBox* selbox;
    platform::Surface gbackup, isocl;
    platform::Frame* xframe;
    QLabel* label3;
    platform::TextBox *formule, *xmin, *xmax, *ymin, *ymax, *vert;
    std::array<QLabel*, 5> justalabel{};
    std::array<platform::PictureBox*, 3> but{};
    platform::Shape* isolight;
    platform::PictureBox *labels, *ortho, *kb;
    platform::Timer* ictimer;

    // The operations of the window.
    void drawslopefield(std::optional<double> xfrom = std::nullopt, std::optional<double> xto = std::nullopt,
                        std::optional<double> yfrom = std::nullopt, std::optional<double> yto = std::nullopt);
    void oplossingskromme(double x, double y, bool pnt);
    bool isoclinecolours(bool start);
    int slopehue(double px, double py);
    void isoclinelight(bool on);
    void ictimertick();
    void drawnow() override;
    void cleargraph();
    // The point labels of the field (pointlabels on the field's picture); true when the picture
    // was drawn again.
    bool fieldlabels(std::optional<double> x, std::optional<double> y);
    void activategrapher();
    bool fielddrawn() const;

    // Events.
    void butclick(int index);
    void labelsclick();
    void orthoclick();
    void kbclick() override;
    void grafiekmousedown(int button, int shift, double x, double y) override;
    void grafiekmousemove(int button, int shift, double x, double y) override;
    void grafiekmouseup(int button, int shift, double x, double y) override;
    // The answer of the zoom list for the shown box: 0 zoom in, -1 dismissed.
    void boxchoice(int choice);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void readsettings();
    void savesettings();
    const controls::settingsfamily settings{"r."};
    void fieldframe(double xr, double yr, double sx, double sy);
    void mergecell(platform::Surface& picture, int cx, int cy, int half, int from, int to);
};

inline controls::toolwindowslot<richtform> richtslot;
controls::toolwindowentry richtentry();

} // namespace graphers
