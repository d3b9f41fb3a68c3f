/*
 * Does the arithmetic and builds the report texts for the analyses, on tables and field texts
 * handed in by the caller, without touching the form. A table holds one vector per column; class
 * data has midpoints in column 0 and frequencies in column 1. Class boundaries are not stored but
 * rebuilt by walking up from the lowest one, each upper boundary being twice the midpoint minus
 * the lower, so classes must be in ascending order and adjoining. Some functions overwrite their
 * table in place, and refusals come back as false, an empty table or a raised error.
 */
#include "statanalyses/analysiscore.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "expressions/errors.h"
#include "expressions/kernels.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/langtext.h"
#include "services/numtext.h"
#include "services/sorting.h"
#include "services/windowhelpers.h"

namespace statanalyses {

namespace {

double sumof(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s;
}

struct meanandsd {
    double mean = 0, popsd = 0;
};
// Divides by n, not n - 1: the values 1 and 3 give mean 2 and deviation 1. An empty vector gives
// 0/0, a NaN that regression refuses in its test for finite results.
meanandsd meanpopsd(const std::vector<double>& v) {
    meanandsd r;
    const double n = double(v.size());
    r.mean = sumof(v) / n;
    double ss = 0;
    for (double x : v) ss += (x - r.mean) * (x - r.mean);
    r.popsd = std::sqrt(ss / n);
    return r;
}

} // namespace

int columnindex(const std::string& fieldtext) {
    // The sign is dropped and the count from 1 becomes an index from 0, so both 3 and -3 give 2.
    const double a = std::fabs(services::readnumber(fieldtext)) - 1;
    // Written as a negated test so that NaN is caught too. Converting such a value to int would be
    // undefined; INT_MAX instead fails the caller's range test.
    if (!(a < 1e9)) return INT_MAX;
    // floor and not a plain cast: 0.5 gives -0.5 and so -1, which callers refuse, where a cast
    // would give 0, the first column.
    return int(std::floor(a));
}

// Needs at least two values in ascending order; with one value the quartile step would read past
// the end.
statwindow::fivenumbers fivenumbersofsorted(const std::vector<double>& x) {
    statwindow::fivenumbers r;
    const int n = int(x.size());
    auto at = [&](int i) { return x[std::size_t(i)]; };
    r.n = n;
    r.min = at(0);
    r.max = at(n - 1);
    r.median = n % 2 == 1 ? at((n - 1) / 2) : (at(n / 2 - 1) + at(n / 2)) / 2;
    // The quartiles are the medians of the lower and upper half, the middle value left out when n
    // is odd. For n = 7, j is 1 and the quartiles are x[1] and x[5]. For n = 8, g is 1 and they
    // are the means of x[1] and x[2] and of x[5] and x[6].
    const int j = (n - 1) / 4, g = (n - 2) / 4;
    if (n % 4 == 2 || n % 4 == 3) {
        r.q1 = at(j);
        r.q3 = at(n - 1 - j);
    } else {
        r.q1 = (at(g) + at(g + 1)) / 2;
        r.q3 = (at(n - 1 - g) + at(n - 2 - g)) / 2;
    }
    return r;
}

// Treats the values as spread evenly within each class and interpolates the quartiles on the
// cumulative share.
statwindow::fivenumbers fivenumbersofclasses(const table& classes, double lowest) {
    statwindow::fivenumbers r;
    const auto& mid = classes[0];
    const auto& f = classes[1];
    const double total = sumof(f);
    double c = 0, lower = lowest;
    for (std::size_t i = 0; i < mid.size(); ++i) {
        // With lowest 10 and midpoints 15 and 25 the boundaries become 20 and 30.
        const double upper = 2 * mid[i] - lower;
        const double c0 = c, c1 = c + f[i];
        const double p0 = c0 / total, p1 = c1 / total;
        // Empty classes at the start are passed over: the minimum is the lower boundary of the
        // first filled class.
        if (c0 == 0 && c1 > 0) r.min = lower;
        // Each share p belongs to the one class with p0 <= p < p1; an empty class has p0 equal to
        // p1 and never divides by 0. With boundaries 10, 20, 30 and frequencies 2 and 6, the
        // second class runs from 0.25 to 1, so q1 is 20 and the median 20 + 10 * 0.25 / 0.75,
        // about 23.33.
        for (auto [p, out] : {std::pair{0.25, &r.q1}, std::pair{0.5, &r.median}, std::pair{0.75, &r.q3}})
            if (p0 <= p && p1 > p) *out = lower + (upper - lower) * (p - p0) / (p1 - p0);
        // The exact comparison works because sumof added the same numbers in the same order. Empty
        // classes at the end are thus ignored, and the maximum is the upper boundary of the last
        // filled one.
        if (c1 == total) {
            r.max = upper;
            break;
        }
        c = c1;
        lower = upper;
    }
    r.n = total;
    return r;
}

// Needs sorted values that are not all equal, since the class width would otherwise be 0.
table rawcumtable(const std::vector<double>& sorted) {
    const int count = int(sorted.size());
    // As many classes as values, but from 2 to 50.
    const int m = std::max(std::min(count, 50), 2);
    const double lo = sorted.front(), hi = sorted.back();
    const double w = (hi - lo) / m;
    table cum(2, std::vector<double>(std::size_t(m), 0.0));
    // Column 0 holds upper boundaries: the range 0 to 10 in 5 classes gives 2, 4, 6, 8 and 10.
    for (int i = 0; i < m; ++i) cum[0][std::size_t(i)] = lo + (i + 1) * w;
    for (double x : sorted) {
        const double t = expressions::classindex(x, lo, w);
        // Values of the last class are not counted, which also keeps the highest value, lying on
        // the end boundary, from indexing past the column. The percentages below still divide by
        // the count of all values.
        if (t < m - 1) cum[1][std::size_t(t)] += 1;
    }
    for (int i = 1; i < m; ++i) cum[1][std::size_t(i)] += cum[1][std::size_t(i) - 1];
    for (double& c : cum[1]) c = 100 * c / count;
    return cum;
}

// Works in place: midpoints become upper boundaries and frequencies become cumulative percentages
// of n.
void classcumtable(table& classes, double lowest, double n) {
    auto& mid = classes[0];
    auto& f = classes[1];
    double b = lowest;
    for (double& x : mid) {
        b = 2 * x - b;
        x = b;
    }
    for (std::size_t i = 1; i < f.size(); ++i) f[i] += f[i - 1];
    for (double& c : f) c = 100 * c / n;
    // The last class is dropped, as its cumulative share is the whole: frequencies 2, 3 and 5 with
    // n = 10 leave 20 and 50.
    const std::size_t keep = mid.empty() ? 0 : mid.size() - 1;
    for (auto& column : classes) column.resize(keep);
}

// The fields of stats are filled along the way, so after a false result they must not be used.
bool regression(const table& pairs, statwindow::regressionstats& stats) {
    const meanandsd x = meanpopsd(pairs[0]), y = meanpopsd(pairs[1]);
    stats.n = double(pairs[0].size());
    stats.meanx = x.mean;
    stats.meany = y.mean;
    stats.sdx = x.popsd;
    stats.sdy = y.popsd;
    // A column of equal values has deviation 0 and no regression line. NaN passes this test and is
    // caught by the one for finite results.
    if (!(stats.sdx * stats.sdy != 0)) return false;
    double s = 0;
    for (std::size_t i = 0; i < pairs[0].size(); ++i) s += (pairs[1][i] - y.mean) * (pairs[0][i] - x.mean);
    // The mean product of the deviations is divided by each standard deviation in turn. The pairs
    // (1, 2) and (3, 6) give s = 4, r = 2 / 1 / 2 = 1, slope 2 and intercept 0.
    stats.r = ((s / stats.n) / stats.sdx) / stats.sdy;
    stats.slope = stats.r * stats.sdy / stats.sdx;
    stats.intercept = stats.meany - stats.slope * stats.meanx;
    for (double v : {stats.meanx, stats.meany, stats.sdx, stats.sdy, stats.r, stats.slope, stats.intercept})
        if (!std::isfinite(v)) return false;
    return true;
}

// Keeps the inner half of the pairs by peeling off the outermost ones, direction after direction,
// until enough are gone. If sorts is given, it is raised by one for each direction tried.
table quartilearea(const table& pairs, int* sorts) {
    const int n = int(pairs[0].size());
    std::vector<bool> inside(std::size_t(n), true);
    double d = 0.1;
    // Counts down with each removed pair, and the search stops once it is below 0: for n = 10 it
    // goes from 4.5 to -0.5 in five removals, for n = 9 from 4 to -1, also in five.
    double f = (n - 1) / 2.0;
    // Projections with their pair's index; equal projections are taken in the order of the
    // pairs, so the tails are the same on every run.
    std::vector<std::pair<double, int>> projection(std::size_t(std::max(n, 0)));
    const auto& trig = services::trig;
    bool done = n < 1;
    while (!done) {
        for (int t = 0; t < 180 && !done; ++t) {
            const double c = trig.costable[std::size_t(t)], s = trig.sintable[std::size_t(t)];
            for (int i = 0; i < n; ++i)
                projection[std::size_t(i)] = {pairs[0][std::size_t(i)] * c - pairs[1][std::size_t(i)] * s, i};
            if (sorts) ++*sorts;
            // A direction of a large data set is a sort of its own: the search's step.
            services::keepresponsive();
            // The tail length: with 20 pairs and d = 0.1 it is 2 at each end. Small sets may round
            // to 0 and remove nothing until d has grown.
            const int k = std::min(int(services::roundto(d * n, 0)), n);
            // Only the two tails need their order: the k least and the k largest projections
            // are put in order, as a full sort would leave them.
            const auto first = projection.begin(), last = projection.end();
            // Tails that meet or overlap cannot be split off separately, so everything is sorted.
            if (2 * k >= n) {
                std::sort(first, last);
            } else if (k > 0) {
                std::nth_element(first, first + k, last);
                std::sort(first, first + k);
                // Starts after the k least, which are already in place, and moves the k largest to
                // the end.
                std::nth_element(first + k, last - k, last);
                std::sort(last - k, last);
            }
            auto tail = [&](int from, int to) {
                for (int row = from; row <= to; ++row) {
                    if (f < 0) return;
                    const auto i = std::size_t(projection[std::size_t(row)].second);
                    // A pair that lies in the tails of several directions counts once, and removal
                    // can stop in the middle of a tail. That is why the order within the tails
                    // affects which pairs are kept.
                    if (inside[i]) f -= 1;
                    inside[i] = false;
                }
            };
            tail(0, k - 1);
            tail(n - k, n - 1);
            if (f < 0) done = true;
        }
        // After all 180 directions without enough removals, the tails are made longer for the next
        // round.
        d += 0.01;
    }
    table kept(2);
    for (int i = 0; i < n; ++i)
        if (inside[std::size_t(i)]) {
            kept[0].push_back(pairs[0][std::size_t(i)]);
            kept[1].push_back(pairs[1][std::size_t(i)]);
        }
    // Happens with fewer than four pairs: three lose two and keep one. The empty table tells the
    // caller that there is too little left.
    if (kept[0].size() < 2) return {};
    return kept;
}

namespace {

// A number cell split at its point.
struct numbercell {
    std::string whole, decimals;
};
numbercell splitcell(const std::string& text) {
    const auto point = text.find('.');
    if (point == std::string::npos) return {text, ""};
    return {text.substr(0, point), text.substr(point + 1)};
}

std::string spaces(int count) { return std::string(std::size_t(std::max(count, 0)), ' '); }

} // namespace

// Builds the table as text aligned by character count, in three stages: the cell texts, the column
// widths with the headings fitted in, and the lines.
frequencytable frequencytabletext(const table& classes, double lowest, const std::array<std::string, 5>& headers) {
    using services::plaindecimal;
    const auto& mid = classes[0];
    const auto& f = classes[1];
    const std::size_t count = mid.size();
    // The cells of a row are the class, frequency, percentage, cumulative frequency and cumulative
    // percentage.
    std::vector<std::array<std::string, 5>> cells(count);
    std::vector<double> cumulative(count);
    double lower = lowest;
    for (std::size_t i = 0; i < count; ++i) {
        const double upper = 2 * mid[i] - lower;
        cells[i][0] = "[" + plaindecimal(lower) + ";" + plaindecimal(upper) + ">";
        cells[i][1] = plaindecimal(f[i]);
        // Adds to the number as written in the row above, so that the printed column adds up from
        // line to line.
        cells[i][3] = i == 0 ? cells[i][1] : plaindecimal(services::texttonum(cells[i - 1][3]) + f[i]);
        cumulative[i] = services::texttonum(cells[i][3]);
        lower = upper;
    }
    const double total = count ? cumulative.back() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Rounds to one decimal: 1 out of 3 gives 333.3, then 333, and so 33.3.
        cells[i][2] = plaindecimal(services::roundto(1000 * f[i] / total, 0) / 10);
        cells[i][4] = plaindecimal(services::roundto(1000 * cumulative[i] / total, 0) / 10);
    }

    int cw = 0;
    std::array<int, 5> whole{}, decimals{};
    for (const auto& row : cells) {
        cw = std::max(cw, int(row[0].size()));
        for (int c = 1; c <= 4; ++c) {
            const numbercell n = splitcell(row[std::size_t(c)]);
            whole[std::size_t(c)] = std::max(whole[std::size_t(c)], int(n.whole.size()));
            decimals[std::size_t(c)] = std::max(decimals[std::size_t(c)], int(n.decimals.size()));
        }
    }
    // The printed width of a column: three digits and one decimal take 5 places, the point
    // included; without decimals there is no point.
    auto printed = [&](int c) {
        return whole[std::size_t(c)] + (decimals[std::size_t(c)] > 0 ? decimals[std::size_t(c)] + 1 : 0);
    };

    // Class header: the column grows to it, or it is centred in the column.
    std::string classheader = headers[0];
    if (int(classheader.size()) > cw) {
        cw = int(classheader.size());
    } else {
        // An odd blank goes to the right: 5 spare places become 2 before and 3 after.
        const int pad = cw - int(classheader.size());
        classheader = spaces(pad / 2) + classheader + spaces(pad - pad / 2);
    }
    // Group headers: their columns grow to them, or they get leading blanks.
    std::array<int, 2> lead{};
    for (int g = 0; g < 2; ++g) {
        // Group 0 spans columns 1 and 2, group 1 columns 3 and 4; the width includes the blank
        // between the two.
        const int a = 1 + 2 * g, b = a + 1;
        const int width = printed(a) + 1 + printed(b);
        const int len = int(headers[std::size_t(1 + g)].size());
        if (len > width) {
            const int k = len - width;
            // Widening the whole part adds blanks on the left and keeps the decimal points
            // aligned. A heading 5 places too long gives 2 to the first column and 3 to the
            // second.
            whole[std::size_t(a)] += k / 2;
            whole[std::size_t(b)] += k - k / 2;
        } else {
            lead[std::size_t(g)] = width - len;
        }
    }
    std::array<std::string, 5> sub{};
    // Must follow the group step, which sets lead, because a column widened here adds the same
    // amount to the spare room of its group heading.
    for (int c = 1; c <= 4; ++c) {
        std::string s = headers[std::size_t(c % 2 == 1 ? 3 : 4)];
        const int width = printed(c);
        if (int(s.size()) > width) {
            const int k = int(s.size()) - width;
            whole[std::size_t(c)] += k;
            lead[std::size_t((c - 1) / 2)] += k;
        } else {
            s = spaces(width - int(s.size())) + s;
        }
        sub[std::size_t(c)] = s;
    }
    std::array<std::string, 2> group{};
    for (int g = 0; g < 2; ++g) {
        const int s = lead[std::size_t(g)];
        group[std::size_t(g)] = spaces(s / 2) + headers[std::size_t(1 + g)] + spaces(s - s / 2);
    }

    std::string text = "\r\n";
    text += spaces(int(classheader.size()) + 2) + group[0] + " " + group[1] + " \r\n";
    text += " " + classheader + " ";
    for (int c = 1; c <= 4; ++c) text += sub[std::size_t(c)] + " ";
    for (std::size_t i = 0; i < count; ++i) {
        text += "\r\n";
        // Uses the final cw, so the classes stay centred under a heading that has widened the
        // column.
        const int d = cw - int(cells[i][0].size());
        text += spaces(d / 2 + 1) + cells[i][0] + spaces(d - d / 2 + 1);
        for (int c = 1; c <= 4; ++c) {
            const numbercell n = splitcell(cells[i][std::size_t(c)]);
            text += spaces(whole[std::size_t(c)] - int(n.whole.size())) + n.whole;
            // Once any cell of a column has decimals, all its cells get a point and are filled up
            // with zeros: 5 beside 33.3 is printed as 5.0.
            if (decimals[std::size_t(c)] > 0)
                text += "." + n.decimals + std::string(std::size_t(decimals[std::size_t(c)]) - n.decimals.size(), '0');
            text += " ";
        }
    }
    frequencytable result;
    result.text = text;
    result.widths[0] = cw;
    for (int c = 1; c <= 4; ++c) result.widths[std::size_t(c)] = printed(c);
    return result;
}

// The mean and deviation must be taken before the frequencies are overwritten with the heights to
// draw.
bool histogramvalues(table& classes, bool relative, bool cumulative, double& mean, double& samplesd, double& n) {
    const auto& x = classes[0];
    auto& f = classes[1];
    const double total = sumof(f);
    if (total == 0) return false;
    double sxf = 0;
    for (std::size_t i = 0; i < x.size(); ++i) sxf += x[i] * f[i];
    mean = sxf / total;
    double ss = 0;
    for (std::size_t i = 0; i < x.size(); ++i) ss += f[i] * (x[i] - mean) * (x[i] - mean);
    // Divides by total - 1; with a total of 1 or less there is no sample deviation, and -1 marks
    // that.
    samplesd = total > 1 ? std::sqrt(ss / (total - 1)) : -1;
    n = total;
    if (relative)
        for (double& v : f) v = 100 * (v / total);
    // Comes after the percentages, so both flags together give cumulative percentages: 2, 3 and 5
    // become 20, 30 and 50, then 20, 50 and 100.
    if (cumulative)
        for (std::size_t i = 1; i < f.size(); ++i) f[i] += f[i - 1];
    // The marker -1 is finite and passes; an overflowed value raises an error, so it never reaches
    // the chart.
    for (double v : {mean, samplesd, n})
        if (!std::isfinite(v)) expressions::raise(expressions::erroverflow);
    return true;
}

// Returns the report as pieces of marked-up text to be printed in order; an error raised on the
// way returns none of them.
std::vector<std::string> onesamplereport(bool ttest, int side, const onesamplefields& fields,
                                         const std::function<std::string(double)>& fmt6) {
    using services::texttonum;
    auto T = [](int n) { return services::langtext(n); };
    auto lang = [](int n, const std::string& a) { return services::langtext(n, a); };
    auto f6 = [&](const std::string& field) { return fmt6(texttonum(field)); };
    expressions::testrecord rec;
    rec.alpha = texttonum(fields.alpha);
    rec.popmean = texttonum(fields.mu);
    rec.sd = texttonum(fields.spread);
    rec.samplemean = texttonum(fields.mean);
    rec.n = texttonum(fields.n);

    std::vector<std::string> out;
    out.push_back("<init>");
    out.push_back("<b><u>" + T(ttest ? 294 : 274) + " (" + T(side < 0 ? 285 : 286) + ")</u></b><br><hbr>");
    out.push_back(T(275) + " (<mu><sub>pop</sub>) = " + f6(fields.mu) + "<br>");
    if (!ttest) out.push_back(T(276) + " (<sigma><sub>pop</sub>) = " + f6(fields.spread) + "<br>");
    out.push_back(T(278) + " (<alpha>) = " + f6(fields.alpha) + "%<br><hbr>");
    out.push_back(T(279) + " (<x>) = " + f6(fields.mean) + "<br>");
    if (ttest) out.push_back(T(295) + " (S) = " + f6(fields.spread) + "<br>");
    out.push_back(T(280) + " (n) = " + f6(fields.n) + "<br>");

    const std::string mu0 = services::numtotext(rec.popmean);
    const double mufield = texttonum(fields.mu);
    bool first = true;
    // The test runs anew for each alternative, left, right and two-sided, and refills rec with
    // that tail's limits. The statistic and the smaller tail probability are printed on the first
    // pass alone.
    for (int tail : {-1, 1, 0}) {
        rec.tail = std::int16_t(tail);
        const bool valid = ttest ? expressions::ttest1(rec) : expressions::ztest1(rec);
        if (!valid) expressions::raise(expressions::errbadinput);
        for (double v : {rec.statistic, rec.leftp, rec.rightp, rec.low, rec.high})
            if (!std::isfinite(v)) expressions::raise(expressions::erroverflow);
        if (first) {
            first = false;
            out.push_back(T(281) + (ttest ? " (T) = " : " (Z) = ") + fmt6(rec.statistic) + "<br>");
            std::string which, p;
            if (rec.leftp < rec.rightp) {
                which = T(285);
                p = fmt6(rec.leftp);
            } else if (rec.rightp < rec.leftp) {
                which = T(286);
                p = fmt6(rec.rightp);
            } else {
                which = T(285) + "/" + T(286);
                p = fmt6(rec.leftp);
            }
            out.push_back(services::langtext(288, which, p));
            out.push_back("<br>");
        }
        // The one-sided test pointing away from the sample is left out: with leftp 0.03 and rightp
        // 0.97 the left and two-sided tests remain. Equal probabilities keep both, and the
        // two-sided test is always printed.
        if (tail == -1 && rec.leftp > rec.rightp) continue;
        if (tail == 1 && rec.rightp > rec.leftp) continue;
        out.push_back("<hbr><u>" + T(283) + " ");
        if (tail != 0) {
            out.push_back(T(284) + " ");
            out.push_back(T(tail < 0 ? 285 : 286) + "</u>");
        } else {
            out.push_back(T(282) + "</u>");
        }
        // Each relation sign is four characters long, so tail -1, 0 and 1 start at 0, 4 and 8:
        // less than, not equal, greater than.
        const std::string relation = std::string("<lt><ne><gt>").substr(std::size_t(4 * (tail + 1)), 4);
        out.push_back("<br><hbr>H<sub>0</sub>: <mu><sub>pop</sub> = " + mu0 + " " + T(287) +
                      " H<sub>1</sub>: <mu><sub>pop</sub> " + relation + " " + mu0 + "<br>");
        // A one-sided test uses one limit of the interval, so alpha is taken off at both ends:
        // alpha 5 gives 90 percent there and 95 for the two-sided test.
        out.push_back(lang(289, fmt6(tail == 0 ? 100 - rec.alpha : 100 - 2 * rec.alpha)));
        out.push_back(" [" + fmt6(rec.low) + "<pk>" + fmt6(rec.high) + "]<br>" + lang(290, "<mu><sub>pop</sub>") +
                      "<br>");
        const double p = tail < 0 ? rec.leftp : tail > 0 ? rec.rightp : services::minof(rec.leftp, rec.rightp);
        out.push_back(lang(291, fmt6(100 * p) + "% <lt> " + (tail == 0 ? "<half>" : "") + "<alpha>"));
        // The decision comes from the interval, not from p. With limits 48 and 52 a mu of 53 is
        // rejected for tail -1 and tail 0, but not for tail 1; a mu exactly on a limit is not
        // rejected.
        const bool rejected = tail < 0   ? mufield > rec.high
                              : tail > 0 ? mufield < rec.low
                                         : (mufield > rec.high || mufield < rec.low);
        out.push_back("<br>" + T(rejected ? 293 : 292) + "<br>");
    }
    out.push_back("<finish>");
    return out;
}

} // namespace statanalyses
