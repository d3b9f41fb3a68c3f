/*
 * Builds the marked-up report on how strongly two samples differ, from their summaries and from
 * the data columns. associationreport runs its sections in a fixed order on one growing text, and
 * a section that does not apply or fails adds nothing. preparesample supplies the five numbers for
 * the boxplots and rewrites the column fields, which the later sections read again. The title may
 * carry a marker that frequencyheading changes and the end of associationreport resolves.
 */
#include "statanalyses/association.h"

#include <algorithm>
#include <cmath>

#include "expressions/errors.h"
#include "services/numtext.h"
#include "services/textutil.h"

namespace statanalyses {

namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
std::string replaceall(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The marker <?> keeps a place under the title for a heading that is needed only if a frequency
// section follows.
std::string title(bool marker) { return "<b><u>" + tx(406) + "</u></b><br>" + (marker ? "<hbr><?>" : ""); }

struct preparedsample {
    bool ok = false;
    fivenums five;
};

// The five numbers of one sample: measured values in the left-hand column, or grouped data with
// midpoints left and frequencies right.
preparedsample preparesample(const datacolumns& data, std::string& left, std::string& right, std::string& low,
                             const groupedcheck& grouped) {
    const int count = int(data.size());
    const int cl = columnof(services::readnumber(left), count);
    const int cr = columnof(services::readnumber(right), count);
    preparedsample out;
    if (cr == -1) {
        // Without a frequency column the left column holds measured values. Accepted column
        // numbers are written back counting from 1.
        right.clear();
        if (cl < 0) return out;
        left = services::numtotext(cl + 1);
        auto a = collectcolumns(data, {cl}, true);
        // fivenumbersof needs two values; with one, its quartile index would run out of the array.
        if (a[0].size() < 2) return out;
        out.five = fivenumbersof(a[0]);
        out.ok = true;
        return out;
    }
    if (cl < 0) return out;
    left = services::numtotext(cl + 1);
    right = services::numtotext(cr + 1);
    auto a = collectcolumns(data, {cl, cr}, true);
    double lowest = 0, highest = 0;
    const int m = grouped(a, low, lowest, highest);
    // The index of the last class is below 1 for a single class too, so grouped data needs at
    // least two classes.
    if (m < 1) return out;
    double n = 0;
    for (int i = 0; i <= m; ++i) n = expressions::cadd(n, a[1][std::size_t(i)]);
    fivenums& f = out.five;
    f.n = n;
    double lo = lowest, c = 0;
    for (int i = 0; i <= m; ++i) {
        // The midpoint lies halfway between the boundaries, so the upper one is twice the midpoint
        // less the lower one.
        const double up = expressions::csub(2 * a[0][std::size_t(i)], lo);
        const double before = c;
        const double p = c / n;
        c += a[1][std::size_t(i)];
        const double q = c / n;
        if (before == 0 && c > 0) f.min = lo;
        // A quartile is interpolated in the class where the cumulative share passes it. Midpoints
        // 5 and 15 from boundary 0 with frequencies 2 and 6 give shares 0.25 and 1: q1 is 10 and
        // the median 10 + 0.25 * 10 / 0.75 = 13.33. The test p <= share < q picks one class for
        // each quartile and skips empty classes, so q - p is never 0.
        for (auto [share, slot] : {std::pair{0.25, &f.q1}, std::pair{0.5, &f.median}, std::pair{0.75, &f.q3}})
            if (p <= share && q > share) *slot = lo + (share - p) * (up - lo) / (q - p);
        // Once all frequencies are counted, the upper boundary of this class is the maximum.
        if (c == n) {
            f.max = up;
            break;
        }
        lo = up;
    }
    out.ok = true;
    return out;
}

// The heading of the frequency sections.
void frequencyheading(std::string& r, int subheading) {
    // Called by both frequency sections. The first call on a text with <?> turns it into <!>, the
    // second finds none left, so the extra heading comes once. A report that starts here gets a
    // title without a marker.
    if (!r.empty()) {
        r = replaceall(r, "<?>", "<!>");
        r += "<hbr>";
    } else {
        r = title(false) + "<hbr>";
    }
    r += "<u><i>" + tx(subheading) + "</i></u><br><hbr>";
}

} // namespace

// Needs two or more values. m is the last index; the middle value of an odd count belongs to
// neither half. Seven values (m = 6) give q1 = a[1] and q3 = a[5]; five (m = 4) give q1 as the
// mean of a[0] and a[1] and q3 as that of a[3] and a[4].
fivenums fivenumbersof(std::vector<double> a) {
    std::sort(a.begin(), a.end());
    fivenums f;
    const std::size_t m = a.size() - 1;
    f.n = double(a.size());
    f.min = a[0];
    f.max = a[m];
    f.median = m % 2 == 1 ? (a[(m + 1) / 2] + a[(m + 1) / 2 - 1]) / 2 : a[m / 2];
    if (m % 4 == 1 || m % 4 == 2) {
        f.q1 = a[m / 4];
        f.q3 = a[m - m / 4];
    } else {
        const std::size_t k = (m - 1) / 4;
        f.q1 = (a[k] + a[k + 1]) / 2;
        f.q3 = (a[m - k] + a[m - k - 1]) / 2;
    }
    return f;
}

// Works on its own copies, which become running totals. Both columns must be non-empty and equally
// long, and the callers refuse totals of 0 first. Counts 1, 3 against 2, 2 cumulate to 25, 100 %
// and 50, 100 %, so the result is 25.
double cumulateddifference(std::vector<double> f, std::vector<double> g) {
    const std::size_t m = f.size() - 1;
    for (std::size_t i = 1; i <= m; ++i) {
        f[i] = expressions::cadd(f[i], f[i - 1]);
        g[i] = expressions::cadd(g[i], g[i - 1]);
    }
    const double tf = f[m], tg = g[m];
    double d = 0;
    for (std::size_t i = 0; i <= m; ++i) {
        const double diff = std::fabs(expressions::cdiv(100 * f[i], tf) - expressions::cdiv(100 * g[i], tg));
        if (i == 0 || diff > d) d = diff;
    }
    return d;
}

associationreportdata associationreport(const effectvalues& effect, const datacolumns* data, associationfields& f,
                                        const groupedcheck& grouped) {
    using namespace expressions;
    associationreportdata out;
    std::string r;
    // Each section is built on a copy and kept only when it finishes without an arithmetic fault.
    auto section = [&r](auto&& build) {
        std::string attempt = r;
        try {
            // A section also drops its text by returning false. Only the text is held back; what
            // it wrote into the fields stays.
            if (build(attempt)) r = attempt;
        } catch (const apperror&) {}
    };
    // 1: effect size from the summaries.
    if (effect.usable)
        section([&](std::string& s) {
            // The difference of the means in units of the average spread: means 10 and 12 with
            // spreads 4 and 6 give 2 / 5 = 0.4.
            const double d = std::fabs(csub(effect.mean1, effect.mean2));
            const double e = cdiv(d, cadd(effect.s1, effect.s2) / 2);
            s = title(true) + "<u>" + tx(407) + "</u><br><hbr>";
            s += tx(300, "1") + " (S<sub>pop1</sub>) = " + reportnum(effect.s1) + "<br>";
            s += tx(300, "2") + " (S<sub>pop2</sub>) = " + reportnum(effect.s2) + "<br>";
            s += tx(297) + " | <x><sub>1</sub> - <x><sub>2</sub> | (<delta><x>) = " + reportnum(d) + "<br><hbr>";
            s += tx(408) + " " + reportnum(e) + "<br>" + verdictline(e, 0, 0.4, 0.8);
            return true;
        });
    if (data && !data->empty()) {
        const int count = int(data->size());
        // 2: boxplots of the two samples.
        preparedsample s1, s2;
        try {
            s1 = preparesample(*data, f.kolom2, f.kolom3, f.low1, grouped);
            // Sample 2 is tried only after sample 1 succeeds; otherwise its fields stay as they
            // were.
            if (s1.ok) s2 = preparesample(*data, f.kolom4, f.kolom5, f.low2, grouped);
        } catch (const apperror&) {
            s1.ok = s2.ok = false;
        }
        if (s1.ok && s2.ok) {
            out.boxplots = true;
            out.box1 = s1.five;
            out.box2 = s2.five;
            section([&](std::string& s) {
                const fivenums& a = s1.five;
                const fivenums& b = s2.five;
                s += s.empty() ? title(true) : "<hbr>";
                s += "<u>" + tx(417) + "</u><br><hbr>";
                // The cases go from strict to loose, so their order matters: equal boxplots, boxes
                // that do not overlap, a median outside the other box, and the rest. Boxes 2 to 4
                // (median 3) and 3.5 to 6 (median 5) overlap, but 3 is below 3.5, which gives text
                // 420.
                if (a.min == b.min && a.q1 == b.q1 && a.median == b.median && a.q3 == b.q3 && a.max == b.max)
                    s += tx(418) + "<br>" + verdictline(0, 0, 0, 0);
                else if (a.q3 < b.q1 || b.q3 < a.q1)
                    s += tx(419) + "<br>" + verdictline(1, 0, 0, 0);
                else if (a.median < b.q1 || a.median > b.q3 || b.median < a.q1 || b.median > a.q3)
                    s += tx(420) + "<br>" + verdictline(1, 0, 0, 2);
                else
                    s += tx(421) + "<br>" + verdictline(1, 0, 2, 0);
                return true;
            });
        }
        // Read again, because preparesample may have rewritten or cleared these fields.
        const int c2 = columnof(services::readnumber(f.kolom2), count);
        const int c3 = columnof(services::readnumber(f.kolom3), count);
        const int c4 = columnof(services::readnumber(f.kolom4), count);
        const int c5 = columnof(services::readnumber(f.kolom5), count);
        // 3: two grouped samples on common classes.
        if (c2 == c4 && c2 >= 0 && c3 >= 0 && c5 >= 0 && services::readnumber(f.low1) == services::readnumber(f.low2))
            section([&](std::string& s) {
                f.kolom2 = f.kolom4 = services::numtotext(c2 + 1);
                f.kolom3 = services::numtotext(c3 + 1);
                f.kolom5 = services::numtotext(c5 + 1);
                // The midpoints and both frequency columns are collected and checked as one table,
                // so the two samples keep the same classes.
                auto a = collectcolumns(*data, {c2, c3, c5}, true);
                double lowest = 0, highest = 0;
                const int m = grouped(a, f.low1, lowest, highest);
                if (m <= 0) return false;
                f.low2 = f.low1;
                a[1].resize(std::size_t(m) + 1);
                a[2].resize(std::size_t(m) + 1);
                double t1 = 0, t2 = 0;
                for (int i = 0; i <= m; ++i) {
                    t1 = cadd(t1, a[1][std::size_t(i)]);
                    t2 = cadd(t2, a[2][std::size_t(i)]);
                }
                // A sample without frequencies has no percentages to compare.
                if (!(t1 > 0) || !(t2 > 0)) return false;
                const double d = cumulateddifference(a[1], a[2]);
                if (s.empty()) s = title(false);
                s += "<hbr><u>" + tx(409) + "</u><br><hbr>" + tx(410) + " " + reportnum(d) + "%<br>" +
                     verdictline(d, 0, 20, 40);
                return true;
            });
        if (c3 == -1 && c5 == -1 && c2 >= 0 && c4 >= 0) {
            const auto a = collectcolumns(*data, {c2, c4}, true);
            const std::size_t rows = a[0].size();
            // 4: two columns of frequencies.
            section([&](std::string& s) {
                if (rows < 2) return false;
                double t1 = 0, t2 = 0;
                for (std::size_t i = 0; i < rows; ++i) {
                    if (a[0][i] < 0 || a[1][i] < 0) return false;
                    t1 = cadd(t1, a[0][i]);
                    t2 = cadd(t2, a[1][i]);
                }
                if (!(t1 > 0) || !(t2 > 0)) return false;
                const double d = cumulateddifference(a[0], a[1]);
                frequencyheading(s, 431);
                s += tx(410) + " " + reportnum(d) + "%<br>" + verdictline(d, 0, 20, 40);
                return true;
            });
            // 5: a 2 x 2 table of counts.
            section([&](std::string& s) {
                if (rows != 2) return false;
                // The columns are the samples: A and C come from the first, B and D from the
                // second. All four must be above 0, which keeps the divisors below from being 0.
                const double A = a[0][0], B = a[1][0], C = a[0][1], D = a[1][1];
                if (!(A > 0 && B > 0 && C > 0 && D > 0)) return false;
                const double ad = cmul(A, D), bc = cmul(B, C);
                // The larger product goes on top, so the ratio is at least 1. For A = 10, B = 20,
                // C = 30, D = 15 the products are 150 and 600: the ratio is 4, the row percentages
                // differ by 33.3, the column percentages by 32.1, and phi is 450 / 1374.8 = 0.33.
                const double odds = cdiv(std::max(ad, bc), std::min(ad, bc));
                const double hpd = 100 * std::fabs(cdiv(A, cadd(A, B)) - cdiv(C, cadd(C, D)));
                const double vpd = 100 * std::fabs(cdiv(A, cadd(A, C)) - cdiv(B, cadd(B, D)));
                const double phi = cdiv(std::fabs(csub(ad, bc)),
                                        csqrt(cmul(cmul(cadd(A, B), cadd(A, C)), cmul(cadd(C, D), cadd(B, D)))));
                frequencyheading(s, 413);
                s += tx(414) + " " + reportnum(odds) + "<br>" + verdictline(odds, 1, 2, 3);
                s += tx(415) + " " + reportnum(hpd) + "%<br>" + tx(427) + " " + reportnum(vpd) + "%<br>" +
                     verdictline(std::max(hpd, vpd), 0, 15, 30);
                s += tx(416) + " " + reportnum(phi) + "<br>" + verdictline(phi, 0, 0.2, 0.4);
                return true;
            });
        }
    }
    // A marker still unchanged means that no frequency section followed, so it goes without a
    // heading.
    r = replaceall(r, "<?>", "");
    r = replaceall(r, "<!>", "<u><i>" + tx(432) + "</i></u><br><hbr>");
    out.text = r;
    // Boxplots are given only together with a report text.
    if (r.empty()) out.boxplots = false;
    return out;
}

} // namespace statanalyses
