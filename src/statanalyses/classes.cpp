#include "statanalyses/classes.h"

#include <cmath>

#include "expressions/errors.h"
#include "expressions/evaluator.h"
#include "expressions/kernels.h"
#include "services/numtext.h"

namespace statanalyses {

namespace {
constexpr double ln10asgiven = 2.30258509299405; // a hair above ln 10: w = 10 gives the width 1
}

classification classify(const datacolumns& data, double klassen) {
    classification out;
    const double a = std::fabs(klassen);
    if (!(a >= 5 && a < 26)) return {327, 0, 0, 0, ""};
    const int k = int(std::floor(a));
    out.classes = k;
    double lo = 1e99, hi = -1e99;
    for (const auto& col : data)
        for (double x : col)
            if (x < emptycell) {
                if (lo > x) lo = x;
                if (hi < x) hi = x;
            }
    out.message = 328;
    if (lo > hi) return out; // empty cells only
    const double w = (hi - lo) / k;
    if (!(w > 0) || !std::isfinite(w)) return out;
    double p = std::pow(10.0, std::floor(std::log(w) / ln10asgiven));
    if (5 * p < w) p = 5 * p;
    if (2 * p < w) p = 2 * p;
    const double c = p;
    // The boundary directly, b <= min < b + c, instead of stepping down from the middle. The
    // boundary and every class are decided on quotients taken at 12 significant digits, so
    // that decimal data on a boundary (36.6 for classes of 0.1) fall into the class above it.
    const double lowestclass = expressions::classindex(lo, 0, c);
    const double b = c * lowestclass;
    if (!std::isfinite(b) || expressions::classindex(lo, b, c) != 0)
        return out; // the width is lost beside numbers this large
    out.width = c;
    out.lowest = b;
    // Counting: class r holds b + r c <= x < b + (r + 1) c.
    std::vector<std::vector<double>> counts(data.size());
    std::size_t rows = 0;
    for (std::size_t i = 0; i < data.size(); ++i)
        for (double x : data[i])
            if (x < emptycell) {
                const double r = expressions::classindex(x, b, c);
                if (!(r >= 0) || r > 100000) return out;
                rows = std::max(rows, std::size_t(r) + 1);
            }
    for (auto& col : counts) col.assign(rows, 0);
    for (std::size_t i = 0; i < data.size(); ++i)
        for (double x : data[i])
            if (x < emptycell) counts[i][std::size_t(expressions::classindex(x, b, c))] += 1;
    std::string text, previous;
    try {
        for (std::size_t r = 0; r < rows; ++r) {
            const std::string mid =
                services::plaindecimal(expressions::roundsignificant(b + c / 2 + double(r) * c, 14, 0, 0));
            if (r > 0 && mid == previous) return out; // midpoints that read alike describe no classes
            previous = mid;
            text += "\"" + mid + "\"";
            for (const auto& col : counts) text += ",\"" + services::plaindecimal(col[r]) + "\"";
            text += "\r\n";
        }
    } catch (const expressions::apperror&) {
        return out; // midpoints beyond what a data text can hold
    }
    out.message = 0;
    out.text = text;
    return out;
}

} // namespace statanalyses
