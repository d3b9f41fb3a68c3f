// State of the function grapher that lives as long as the program runs: the toggles of the
// window, the graph on the picture (its ranges, angle mode and axis flags), the mouse work on
// it, its point labels, and the inputs and cells of the value table on the picture.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "graphers/pointlabels.h"

namespace graphers {

struct grapherstate {
    // The toggles: angle mode (0 radian, 1 degrees), same axis ratio, x-axis and y-axis shown.
    int degmode = 0;
    bool dxisdy = false, xvis = false, yvis = false;
    // The picture shows the value table (Enter then builds the table again).
    bool tablemode = false;
    // The activation steps ran for this showing; the keyboard is to be configured at the next
    // press of its button.
    bool activated = false;
    bool kbpending = true;
    // Width of the graph picture in pixels (its height is graphheight).
    int graphwidth = 621;
    // The graph on the picture: angle mode, ranges after widening (all 0 while none), the x
    // range asked for, the formulas drawn, axis flags and the step values of the boxes.
    int drawndeg = 0;
    double drawnxmin = 0, drawnxmax = 0, drawnymin = 0, drawnymax = 0;
    double askedxmin = 0, askedxmax = 0;
    std::array<bool, 3> formulaon{};
    bool xinpi = false, yinpi = false;
    std::string xstepvalue, ystepvalue;
    // The mouse on the graph: where the present press began, the selection box in values.
    double pressx = 0, pressy = 0;
    double boxx1 = 0, boxx2 = 0, boxy1 = 0, boxy2 = 0;
    // The point labels of the graph.
    labeltable labels;
};
inline grapherstate grapher;

// The inputs of the value table on the picture: what a turn of the table starts from.
struct tableinputs {
    std::array<std::string, 3> formulas;
    std::array<bool, 3> on{};
    std::string xmin, xstep;
    int degmode = 0;
};

struct valuetablestate {
    tableinputs tablestate;
    // Formula cells of the table on the picture: column per formula, rows 0..n-1; a formula
    // not shown has an empty column.
    std::array<std::vector<std::string>, 3> tablecache;
    // Number of formula evaluations of the last table call (for the tests of the turn).
    int evaluations = 0;
};
inline valuetablestate valuetable;

} // namespace graphers
