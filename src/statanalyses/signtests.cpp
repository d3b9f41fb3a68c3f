/*
 * Turns two columns into signed row differences and tests whether they lean to one side. Both
 * tests reduce the pairs to one statistic, its two tail probabilities and critical bounds for one
 * and two tails; a common part then writes the report. The bounds themselves belong to the region
 * where the hypothesis is kept, so rejection needs a statistic strictly outside them.
 */
#include "statanalyses/signtests.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "expressions/distributions.h"
#include "expressions/errors.h"
#include "expressions/kernels.h"
#include "services/windowhelpers.h"
#include "statanalyses/reportparts.h"

namespace statanalyses {

namespace {

// The first whole number below start (start - 1, start - 2, ...) with P(S <= w) < a, plus one.
double stepdown(int n, double a, double start) {
    // The first value tested is start - 1, so the result never exceeds start. If -13 is still at
    // or above a and -14 is below it, the walk stops at -14 and returns -13. The level a must be
    // above 0, because no probability falls below 0 and the walk would not end.
    double w = start;
    do w -= 1;
    while (expressions::wilcoxoncdf(w, n) >= a);
    return w + 1;
}

// The same by bisection: P(S <= w) grows with w, so the whole numbers below start split into
// those below a and those at or above it.
double bisectdown(int n, double a, double start) {
    double above = start; // a point known to be >= a, or start itself
    if (expressions::wilcoxoncdf(start - 1, n) < a) return start;
    above = start - 1;
    // Doubling steps look for a point below a: from start = 0 the tests run at -2, -4, -8 and so
    // on, each failed one becoming the new upper end.
    double step = 1, below = above - step;
    while (expressions::wilcoxoncdf(below, n) >= a) {
        above = below;
        step *= 2;
        below = above - step;
    }
    // Throughout, the probability at below is under a and at above is not. Rounding down keeps mid
    // whole and strictly between them, also for negatives: -7 and -4 give -6. The loop ends with
    // the two adjacent, so below + 1 is above.
    while (above - below > 1) {
        const double mid = std::floor((above + below) / 2);
        if (expressions::wilcoxoncdf(mid, n) >= a)
            above = mid;
        else
            below = mid;
    }
    return below + 1;
}

// Each relation is four characters long, so tail -1, 0 or 1 picks offset 0, 4 or 8.
std::string relationtext(int tail) { return std::string("<lt><ne><gt>").substr(std::size_t(4 * (tail + 1)), 4); }

} // namespace

void signedrankboundsstepwise(int n, double alpha, double& l1, double& l2) {
    l1 = stepdown(n, alpha / 100, 0);
    // alpha is a percentage, so 5 means levels 0.05 and 0.025. The stricter level cannot have a
    // higher bound, which lets its search begin at l1.
    l2 = stepdown(n, alpha / 200, l1);
}

void signedrankbounds(int n, double alpha, double& l1, double& l2) {
    if (n <= 50) return signedrankboundsstepwise(n, alpha, l1, l2);
    l1 = bisectdown(n, alpha / 100, 0);
    l2 = bisectdown(n, alpha / 200, l1);
}

double signedrankstatistic(const std::vector<double>& left, const std::vector<double>& right, int& n, int& equal) {
    std::vector<std::pair<double, int>> pairs; // absolute difference, sign of right - left
    pairs.reserve(std::min(left.size(), right.size()));
    equal = 0;
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        const double a = left[i], b = right[i];
        if (a >= emptycell || b >= emptycell) continue;
        // Differences at 12 significant digits: 5.3 - 5.1 and 7.4 - 7.2 are the same tie.
        const double d = expressions::decimaldifference(a, b);
        if (d == 0)
            ++equal;
        else
            pairs.emplace_back(std::fabs(d), d > 0 ? 1 : -1);
    }
    std::sort(pairs.begin(), pairs.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
    n = int(pairs.size());
    double w = 0;
    // Tied differences share the mean of their 1-based ranks. For sizes 0.2, 0.2, 0.5 with signs
    // +, -, +, the first two get (1 + 2) / 2 = 1.5 each and cancel, the third gets 3, and W is 3.
    for (std::size_t i = 0; i < pairs.size();) {
        std::size_t j = i + 1;
        double s = double(i + 1);
        while (j < pairs.size() && !(pairs[j].first > pairs[i].first)) s += double(++j);
        const double rank = s / double(j - i);
        for (std::size_t k = i; k < j; ++k) w += rank * pairs[k].second;
        i = j;
    }
    return w;
}

reportoutcome pairtestreport(bool wilcoxon, double alpha, const std::vector<double>& left,
                             const std::vector<double>& right) {
    try {
        int n = 0, equal = 0;
        double stat = 0, pl = 0, pr = 0, l1 = 0, l2 = 0, u1 = 0, u2 = 0;
        if (wilcoxon) {
            stat = signedrankstatistic(left, right, n, equal);
            if (n < 2) return {243, ""};
            pl = expressions::wilcoxoncdf(stat, n);
            // The observed value counts in both tails, hence stat - 1 here; pl and pr can
            // therefore add up to more than 1.
            pr = 1 - expressions::wilcoxoncdf(stat - 1, n);
            signedrankbounds(n, alpha, l1, l2);
            // The signed-rank sum is symmetric about 0 under the hypothesis, so the upper bounds
            // mirror the lower ones.
            u1 = -l1;
            u2 = -l2;
        } else {
            int t = 0;
            for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
                const double a = left[i], b = right[i];
                if (a >= emptycell || b >= emptycell) continue;
                const double d = expressions::decimaldifference(a, b);
                if (d == 0)
                    ++equal;
                else {
                    ++n;
                    if (d > 0) ++t;
                }
            }
            if (n < 2) return {243, ""};
            stat = t;
            pl = expressions::halfbinomcdf(n, t);
            // With probability one half, T or more successes are as likely as n - T or fewer.
            pr = expressions::halfbinomcdf(n, n - t);
            bool twofound = false;
            for (int k = 0; k <= n; ++k) {
                // Up to half a million tail sums for a large data set: the search's step.
                services::keepresponsive();
                const double c = expressions::halfbinomcdf(n, k);
                // The two-tailed level is the smaller one and is reached no later than the other,
                // so it is tested before the break below. For n = 10 and alpha = 5 the sums are
                // 0.0107 at k = 1 and 0.0547 at k = 2, so both levels give the bounds 2 and 8.
                if (!twofound && c >= alpha / 200) {
                    l2 = k;
                    u2 = n - k;
                    twofound = true;
                }
                if (c >= alpha / 100 || k == n) {
                    l1 = k;
                    u1 = n - k;
                    break;
                }
            }
        }
        const std::string sym = wilcoxon ? "W" : "T";
        std::string r = "<b><u>" + tx(wilcoxon ? 309 : 253) + "</u></b><br><hbr>";
        r += tx(278) + " (<alpha>) = " + reportnum(alpha) + "%<br><hbr>";
        r += tx(306) + " = " + reportnum(equal) + "<br>" + tx(307) + " = " + reportnum(n) + "<br>";
        if (wilcoxon)
            r += tx(281) + " (W) = " + reportnum(stat) + "<br>";
        else
            r += tx(308) + " x<sub>" + tx(285) + "</sub> <lt> x<sub>" + tx(286) + "</sub> (T) = " + reportnum(stat) +
                 "<br>";
        if (pl < pr)
            r += tx(288, tx(285), reportnum(pl));
        else if (pr < pl)
            r += tx(288, tx(286), reportnum(pr));
        else
            r += tx(288, tx(285) + "/" + tx(286), reportnum(pr));
        r += "<br>";
        // Of the one-tailed sections only the side with the smaller tail probability is written,
        // or both when they are equal; the two-tailed section follows in every case.
        for (int tail : {-1, 1, 0}) {
            if (tail == -1 && pl > pr) continue;
            if (tail == 1 && pr > pl) continue;
            r += "<hbr><u>" + tx(283) + " ";
            if (tail == 0)
                r += tx(282) + "</u>";
            else
                r += tx(284) + " " + tx(tail < 0 ? 285 : 286) + "</u>";
            r += "<br><hbr>H<sub>0</sub>: P(x<sub>" + tx(285) + "</sub> <lt> x<sub>" + tx(286) + "</sub>) = 0.5 " +
                 tx(287) + " H<sub>1</sub>: P(x<sub>" + tx(285) + "</sub> <lt> x<sub>" + tx(286) + "</sub>) " +
                 relationtext(tail) + " 0.5<br>";
            const double lo = tail == 0 ? l2 : l1, hi = tail == 0 ? u2 : u1;
            // One-tailed bounds cut off alpha on each side, so the range between them is labelled
            // 90% for alpha = 5, and the two-tailed range 95%.
            r += tx(289, reportnum(tail == 0 ? 100 - alpha : 100 - 2 * alpha)) + " [" + reportnum(lo) + "<pk>" +
                 reportnum(hi) + "]<br>";
            r += tx(290, sym) + "<br>";
            // The two-tailed case sets the smaller tail against half of alpha instead of doubling
            // the probability, matching the alpha / 200 used for its bounds.
            const double p = 100 * (tail < 0 ? pl : tail > 0 ? pr : std::min(pl, pr));
            const std::string s = reportnum(p) + "% <lt> " + (tail == 0 ? "<half>" : "") + "<alpha>";
            const bool reject = tail < 0 ? stat < lo : tail > 0 ? stat > hi : (stat < lo || stat > hi);
            r += tx(291, s) + "<br>" + tx(reject ? 293 : 292) + "<br>";
        }
        return {0, r};
    } catch (const expressions::apperror&) {
        return {246, ""};
    }
}

} // namespace statanalyses
