/*
 * Builds the markup of a two-sample report by running the z or t kernel for the left, right and
 * two-sided alternatives in turn. The heading and input values come first, then the statistic with
 * its p value, then a section for each alternative kept. A rejected input or an apperror throws
 * the partial text away and returns message 246, so a caller gets a whole report or none.
 */
#include "statanalyses/twosample.h"

#include <algorithm>

#include "expressions/errors.h"
#include "expressions/hypothesis.h"
#include "statanalyses/reportparts.h"

namespace statanalyses {

namespace {

// "<lt>", "<ne>" or "<gt>" for the tails -1, 0 and 1.
std::string relation(int tail) { return std::string("<lt><ne><gt>").substr(std::size_t(4 * (tail + 1)), 4); }

// Shows the smaller tail probability with its side; when both are equal, the two side names are
// joined by a slash.
std::string pvalueline(double pl, double pr) {
    if (pl < pr) return tx(288, tx(285), reportnum(pl));
    if (pr < pl) return tx(288, tx(286), reportnum(pr));
    return tx(288, tx(285) + "/" + tx(286), reportnum(pr));
}

} // namespace

reportoutcome twosamplereport(int index, const twosamplevalues& v) {
    const bool z = index == 21;
    std::string r;
    try {
        if (z) {
            r += "<b><u>" + tx(296) + "</u></b><br><hbr>";
            r += tx(277, "1") + " (<sigma><sub>pop1</sub>) = " + reportnum(v.sd1) + "<br>";
            r += tx(277, "2") + " (<sigma><sub>pop2</sub>) = " + reportnum(v.sd2) + "<br>";
        } else {
            r += "<b><u>" + tx(299);
            if (index == 23) r += " (" + tx(63) + ")";
            r += "</u></b><br><hbr>";
        }
        const std::string alphaline = tx(278) + " (<alpha>) = " + reportnum(v.alpha) + "%<br><hbr>";
        const std::string diffline = tx(297) + " <x><sub>1</sub> - <x><sub>2</sub> (<delta><x>) = " +
                                     reportnum(expressions::csub(v.mean1, v.mean2)) + "<br>";
        r += alphaline + diffline;
        if (!z) {
            r += tx(300, "1") + " (S<sub>pop1</sub>) = " + reportnum(v.sd1) + "<br>";
            r += tx(300, "2") + " (S<sub>pop2</sub>) = " + reportnum(v.sd2) + "<br>";
        }
        r += tx(298, "1") + " (n<sub>1</sub>) = " + reportnum(v.n1) + "<br>";
        r += tx(298, "2") + " (n<sub>2</sub>) = " + reportnum(v.n2) + "<br>";
        // The left tail runs first because that pass also writes the statistic and p value, once
        // for the whole report. The two-sided section closes it.
        for (int tail : {-1, 1, 0}) {
            // A fresh record for each tail keeps results of the previous run out of the next.
            expressions::testrecord2 t;
            t.mean1 = v.mean1;
            t.mean2 = v.mean2;
            t.sd1 = v.sd1;
            t.sd2 = v.sd2;
            t.n1 = v.n1;
            t.n2 = v.n2;
            t.alpha = v.alpha;
            t.pooled = index == 23 ? 1 : 0;
            t.tail = std::int16_t(tail);
            const bool valid = z ? expressions::ztest2(t) : expressions::ttest2(t);
            if (!valid) return {246, ""};
            expressions::checked(t.statistic);
            expressions::checked(t.low);
            expressions::checked(t.high);
            if (tail == -1) {
                r += tx(281) + (z ? " (Z) = " : " (T) = ") + reportnum(t.statistic) + "<br>";
                r += pvalueline(t.leftp, t.rightp) + "<br>";
            }
            // Only the one-sided test on the side of the smaller p is written: with leftp 0.03 and
            // rightp 0.97 the right one is skipped. Equal values keep both.
            if (tail == -1 && t.leftp > t.rightp) continue;
            if (tail == 1 && t.rightp > t.leftp) continue;
            r += "<hbr><u>" + tx(283) + " ";
            if (tail == 0)
                r += tx(282) + "</u>";
            else
                r += tx(284) + " " + tx(tail < 0 ? 285 : 286) + "</u>";
            r += "<br><hbr>H<sub>0</sub>: <mu><sub>pop1</sub> = <mu><sub>pop2</sub> " + tx(287) +
                 " H<sub>1</sub>: <mu><sub>pop1</sub> " + relation(tail) + " <mu><sub>pop2</sub><br>";
            // One-sided sections use an interval with alpha in each tail: at alpha 5 they show
            // 90%, the two-sided section 95%.
            const double f = tail == 0 ? 1 : 2;
            r += tx(289, reportnum(100 - f * t.alpha)) + " [" + reportnum(t.low) + "<pk>" + reportnum(t.high) +
                 "]<br>" + tx(290, "0") + "<br>";
            const double p = tail < 0 ? t.leftp : tail > 0 ? t.rightp : std::min(t.leftp, t.rightp);
            const std::string rule = reportnum(100 * p) + "% <lt> " + (tail == 0 ? "<half>" : "") + "<alpha>";
            // The verdict comes from the interval, not from the printed p: H0 falls when 0 lies
            // strictly outside on the tested side. An interval from -3 to -0.5 rejects for the
            // left and two-sided tests; a bound of exactly 0 does not.
            const bool reject = tail < 0 ? t.high < 0 : tail > 0 ? t.low > 0 : (t.low > 0 || t.high < 0);
            r += tx(291, rule) + "<br>" + tx(reject ? 293 : 292) + "<br>";
        }
    } catch (const expressions::apperror&) {
        return {246, ""};
    }
    return {0, r};
}

} // namespace statanalyses
