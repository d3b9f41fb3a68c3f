// Small pieces shared by the report builders of the statistics analyses: numbers written to
// six significant digits, the verdict line, column fields turned into column indices, and the
// collection of data columns into a working table.
#pragma once
#include <string>
#include <vector>

namespace statanalyses {

// The data of the statistics window, indexed [column][row]; emptycell marks an empty cell.
using datacolumns = std::vector<std::vector<double>>;
inline constexpr double emptycell = 1e99;

// The window's number form of reports (6 significant digits, "." as the decimal point) and its
// verdict on v against the thresholds t1 < t2 < t3, ending in "<br>".
std::string reportnum(double x);
std::string verdictline(double v, double t1, double t2, double t3);
// Language text n with its arguments.
std::string tx(int n, const std::string& a1 = "", const std::string& a2 = "");

// The 0-based column that a column field's number v names among count columns: floor(|v| - 1),
// or -1 when it names none (|v| < 1, beyond the data, not a finite number).
int columnof(double v, int count);

// Rows of the given columns, in row order: with any, the rows where at least one of them has a
// value, else the rows where all do; an empty cell of a taken row reads 0. Result [k][i].
std::vector<std::vector<double>> collectcolumns(const datacolumns& data, const std::vector<int>& cols, bool any);

} // namespace statanalyses
