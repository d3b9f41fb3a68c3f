// The arithmetic of the analyses behind the analyse and tests panels, apart from the window:
// the column-field rule, five-number summaries, the points of the normal probability chart,
// the regression line and the quartile area, the text of the table of frequencies, the
// values of the frequency charts and the text of a one-sample test report.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "expressions/hypothesis.h"
#include "statwindow/normality.h"
#include "statwindow/statcharts.h"

namespace statanalyses {

using statwindow::table;

// The column index that a column field names: Int(|value| - 1), so "1.9" is 0, "-2" is 1 and
// "", "0", "0.5" are -1. A number too large for a column index gives a large index (never a
// valid column).
int columnindex(const std::string& fieldtext);

// Five numbers of values sorted ascending (two or more).
statwindow::fivenumbers fivenumbersofsorted(const std::vector<double>& sorted);
// Five numbers of checked class data (table[0] midpoints, table[1] frequencies, two or more
// classes) whose lowest class boundary is lowest.
statwindow::fivenumbers fivenumbersofclasses(const table& classes, double lowest);

// Points of the normal probability chart from values sorted ascending, not all equal: at most
// 50 classes of equal width between the least and the largest value, each class's upper
// boundary with the cumulative percentage of the values below it (n values in all).
table rawcumtable(const std::vector<double>& sorted);
// Class data in place: the midpoints become the upper class boundaries and the frequencies
// their cumulative percentages of n; the last class (100 %) is dropped.
void classcumtable(table& classes, double lowest, double n);

// Least-squares line and correlation of pairs ([0] x, [1] y); false when the x or the y
// values are all equal (population standard deviation 0).
bool regression(const table& pairs, statwindow::regressionstats& stats);

// The central pairs of ([0] x, [1] y): in turn for every whole degree, the pairs with the
// lowest and the highest projections are taken out until more than half of them are gone.
// The pairs still inside, in their order; empty when fewer than two are left. sorts, when
// given, receives the number of projections sorted.
table quartilearea(const table& pairs, int* sorts = nullptr);

// The table of frequencies of checked class data, as monospaced text, and the widths of its
// five columns in characters (class column, then the printed widths of the four numbers).
struct frequencytable {
    std::string text;
    std::array<int, 5> widths{};
};
// headers: the language texts "class", "frequency", "cumulative frequency", "abs", "rel(%)".
frequencytable frequencytabletext(const table& classes, double lowest, const std::array<std::string, 5>& headers);

// The values of a frequency chart of checked class data: mean, S (-1 when N is 1 or less)
// and N of the absolute frequencies, then the frequencies turned into percentages (relative)
// and cumulated (cumulative). False when N is 0.
bool histogramvalues(table& classes, bool relative, bool cumulative, double& mean, double& samplesd, double& n);

// The printreport calls of a one-sample z test (ttest false) or t test of sample side (-1
// left, +1 right) from checked fields, in order, from "<init>" to "<finish>"; fmt6 is the
// report's number form. Raises apperror when the test has no result (a refused record, an
// overflow), before anything is drawn.
struct onesamplefields {
    std::string mu, spread, alpha, mean, n;
};
std::vector<std::string> onesamplereport(bool ttest, int side, const onesamplefields& fields,
                                         const std::function<std::string(double)>& fmt6);

} // namespace statanalyses
