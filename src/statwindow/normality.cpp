/*
 * Fills a normalstats record along one of two paths, chosen by the number of columns. Raw values
 * go through meansd, are counted against the bands around the mean and are then sorted; class data
 * get weighted sums, shares interpolated within the classes and a constructed ascending sample.
 * Both paths end in adstatistic, whose result adpfroma turns into a p-value. The bands use popsd
 * and the test uses samplesd, so the mean and deviations must be in the record first.
 */
#include "statwindow/normality.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "expressions/distributions.h"
#include "expressions/errors.h"

namespace statwindow {

namespace {

// The normality statistic of ascending values y with the sample's mean and standard deviation;
// nullopt when a term has no value (standard deviation 0, a share of exactly 0 or 1).
std::optional<double> adstatistic(const std::vector<double>& y, double mean, double sd) {
    const double n = double(y.size());
    double a = -n;
    try {
        for (std::size_t i = 0; i < y.size(); ++i) {
            const double lo = expressions::normalcdf(-1e99, y[i], mean, sd);
            // Pairs y[i] with the value equally far from the other end, so the result is
            // meaningful only for ascending y.
            const double hi = expressions::normalcdf(-1e99, y[y.size() - 1 - i], mean, sd);
            // The negated comparisons also catch NaN; without this exit a logarithm of 0 would
            // enter the sum.
            if (!(lo > 0) || !(hi < 1)) return std::nullopt;
            a -= (2.0 * double(i + 1) - 1) / n * (std::log(lo) + std::log(1 - hi));
        }
    } catch (const expressions::apperror&) {
        return std::nullopt;
    }
    return a;
}

} // namespace

double adpfroma(double a, double n) {
    // For a = 0.5 and n = 30 the factor is 1.0275, so s = 0.51375 falls in the 0.34 branch and p
    // is about 0.193.
    const double s = a * (1 + 0.75 / n + 2.25 / (n * n));
    double p;
    if (s > 13)
        p = 0; // beyond the range of the approximation the p-value is 0, not the turn of the curve
    else if (s >= 0.6)
        p = std::exp(1.2937 - 5.709 * s + 0.0186 * s * s);
    else if (s >= 0.34)
        p = std::exp(0.9177 - 4.279 * s - 1.38 * s * s);
    else if (s >= 0.2)
        p = 1 - std::exp(-8.318 + 42.796 * s - 59.938 * s * s);
    else
        p = 1 - std::exp(-13.436 + 101.14 * s - 223.73 * s * s);
    return std::clamp(p, 0.0, 1.0);
}

void meansd(const table& values, normalstats& record, int column) {
    const auto& v = values[std::size_t(column)];
    const double n = double(v.size());
    record.n = n;
    double sum = 0;
    for (const double x : v) sum += x;
    record.mean = sum / n;
    double ss = 0;
    for (const double x : v) ss += (x - record.mean) * (x - record.mean);
    record.popsd = std::sqrt(ss / n);
    record.samplesd = n > 1 ? std::sqrt(ss / (n - 1)) : -1;
}

void normalitytest(const table& values, normalstats& record, double lowestboundary) {
    if (values.size() < 2) {
        meansd(values, record, 0);
        const auto& v = values[0];
        int one = 0, two = 0;
        for (const double x : v) {
            if (record.mean - record.popsd <= x && x <= record.mean + record.popsd) ++one;
            if (record.mean - 2 * record.popsd <= x && x <= record.mean + 2 * record.popsd) ++two;
        }
        record.within1sd = one / record.n * 100;
        record.within2sd = two / record.n * 100;
        record.adpvalue = -1;
        // Both limits are exclusive, so 26 to 999 values are tested; samplesd is therefore never
        // the -1 marker here.
        if (!(record.n > 25 && record.n < 1000)) return;
        std::vector<double> y = v;
        std::sort(y.begin(), y.end());
        if (const auto a = adstatistic(y, record.mean, record.samplesd)) record.adpvalue = adpfroma(*a, record.n);
        return;
    }

    // Class data: midpoints in column 0, frequencies in column 1.
    const auto& mid = values[0];
    const auto& f = values[1];
    const std::size_t k = std::min(mid.size(), f.size());
    double n = 0, sum = 0;
    bool whole = true;
    for (std::size_t i = 0; i < k; ++i) {
        n += f[i];
        sum += f[i] * mid[i];
        if (f[i] != std::floor(f[i])) whole = false;
    }
    record.n = n;
    record.mean = sum / n;
    double ss = 0;
    for (std::size_t i = 0; i < k; ++i) ss += f[i] * (mid[i] - record.mean) * (mid[i] - record.mean);
    record.popsd = std::sqrt(ss / n);
    // One fractional frequency is enough to give -1, which also stops the normality test further
    // down.
    record.samplesd = n > 1 && whole ? std::sqrt(ss / (n - 1)) : -1;

    // Shares from the cumulative frequency curve, linear within each class.
    const double points[4] = {record.mean - 2 * record.popsd, record.mean - record.popsd, record.mean + record.popsd,
                              record.mean + 2 * record.popsd};
    // Points below the first class keep share 0 and points at or above the last upper boundary
    // keep 1.
    double share[4] = {0, 0, 1, 1};
    double lower = lowestboundary, cumulative = 0;
    for (std::size_t i = 0; i < k; ++i) {
        // The midpoint lies halfway between the boundaries: lower 10 and midpoint 15 give upper
        // 20. Each boundary follows from the one before, so an error in lowestboundary carries
        // through all classes.
        const double upper = 2 * mid[i] - lower;
        for (int j = 0; j < 4; ++j)
            if (lower <= points[j] && points[j] < upper)
                share[j] = cumulative / n + (points[j] - lower) / (upper - lower) * f[i] / n;
        cumulative += f[i];
        const bool last = lower <= points[3] && points[3] < upper;
        lower = upper;
        if (last) break;
    }
    record.within1sd = 100 * (share[2] - share[1]);
    record.within2sd = 100 * (share[3] - share[0]);
    record.adpvalue = -1;
    if (!(record.samplesd > 0 && n > 25 && n < 1000)) return;

    // The values spread evenly over their classes.
    std::vector<double> y;
    y.reserve(std::size_t(n));
    lower = lowestboundary;
    for (std::size_t i = 0; i < k; ++i) {
        const double upper = 2 * mid[i] - lower;
        for (long long j = 1; j <= static_cast<long long>(f[i]); ++j)
            y.push_back(lower + (double(j) - 0.5) * (upper - lower) / f[i]);
        lower = upper;
    }
    if (const auto a = adstatistic(y, record.mean, record.samplesd)) record.adpvalue = adpfroma(*a, record.n);
}

} // namespace statwindow
