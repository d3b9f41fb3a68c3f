/*
 * Shared helpers for the report builders: thin wrappers around the window's formatting and
 * language functions, and the steps from a typed column number to a table of usable rows. Indices
 * from columnof must be checked for -1 before they reach collectcolumns, which uses them
 * unchecked.
 */
#include "statanalyses/reportparts.h"

#include <cmath>

#include "services/langtext.h"
#include "services/numtext.h"
#include "statwindow/statreport.h"

namespace statanalyses {

std::string reportnum(double x) { return statwindow::fmt6(x); }

std::string verdictline(double v, double t1, double t2, double t3) { return statwindow::verdicttext(v, t1, t2, t3); }

std::string tx(int n, const std::string& a1, const std::string& a2) {
    return services::langtext(n, services::value(a1), services::value(a2));
}

int columnof(double v, int count) {
    const double a = std::fabs(v);
    // Rejecting NaN, infinity and large values first keeps the cast to int within range. With
    // three columns, -2.7 gives index 1 and 4 gives -1.
    if (!std::isfinite(a) || a < 1 || a - 1 >= double(count)) return -1;
    const int c = int(std::floor(a - 1));
    return c < count ? c : -1;
}

std::vector<std::vector<double>> collectcolumns(const datacolumns& data, const std::vector<int>& cols, bool any) {
    std::vector<std::vector<double>> out(cols.size());
    std::size_t rows = 0;
    for (int c : cols) rows = std::max(rows, data[std::size_t(c)].size());
    for (std::size_t r = 0; r < rows; ++r) {
        int filled = 0;
        for (int c : cols) {
            const auto& col = data[std::size_t(c)];
            if (r < col.size() && col[r] < emptycell) ++filled;
        }
        if (any ? filled == 0 : filled < int(cols.size())) continue;
        for (std::size_t k = 0; k < cols.size(); ++k) {
            // Columns may differ in length; a row past a column's end counts as empty.
            const auto& col = data[std::size_t(cols[k])];
            out[k].push_back(r < col.size() && col[r] < emptycell ? col[r] : 0);
        }
    }
    return out;
}

} // namespace statanalyses
