/*
 * Builds one report text from up to two sections, each assembled in a local string and copied into
 * the result only once complete, so an arithmetic error drops that section and keeps the other.
 * The mean section leaves the marker <?> after its heading, and a successful proportion section
 * turns it into <!>, which becomes a subheading. That subheading therefore appears only when both
 * sections are present.
 */
#include "statanalyses/intervals.h"

#include <algorithm>
#include <cmath>

#include "expressions/errors.h"
#include "statanalyses/reportparts.h"

namespace statanalyses {

namespace {

// The search resumes behind the inserted text, so a replacement containing the pattern is not
// replaced again. The pattern must not be empty, since it would match everywhere and the loop
// would not end.
std::string intervalreplaceall(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

} // namespace

std::string intervalreport(const intervalinput& in) {
    using namespace expressions;
    const std::string head = "<b><u>" + tx(167) + " (" + tx(in.right ? 286 : 285) + ") </u></b><br><hbr>";
    std::string r;
    // Measured values: a filled-in mean (of any sign), more than one observation, S not negative.
    if (in.meanfilled && in.n > 1 && in.s >= 0) {
        try {
            // Standard error of the mean: S = 10 and n = 25 give 2, so a mean of 50 gets the 95%
            // limits 46.0801 and 53.9199.
            const double e = cdiv(in.s, csqrt(in.n));
            std::string s = head + "<?>";
            s += tx(279) + " (<x>) = " + reportnum(in.mean) + "<br>";
            s += tx(295) + " (S) = " + reportnum(in.s) + "<br>" + tx(280) + " (n) = " + reportnum(in.n) + "<br><hbr>";
            s += tx(289, "68") + " [" + reportnum(csub(in.mean, cmul(z68, e))) + "<pk>" +
                 reportnum(cadd(in.mean, cmul(z68, e))) + "]<br>";
            s += tx(289, "95") + " [" + reportnum(csub(in.mean, cmul(z95, e))) + "<pk>" +
                 reportnum(cadd(in.mean, cmul(z95, e))) + "]<br>";
            r = s;
        } catch (const apperror&) {}
    }
    if (in.frequencies && in.cells.size() == 2) {
        const double f1 = in.cells[0], f2 = in.cells[1];
        if (!(f1 > 0 && f2 > 0)) {
            r = intervalreplaceall(r, "<?>", "");
        } else {
            try {
                const double total = cadd(f1, f2);
                const double p = f1 / total;
                const double sp = std::sqrt(p * (1 - p) / total);
                std::string s = r.empty() ? head : r + "<hbr>";
                s += "<u><i>" + tx(401) + "</i></u><br><hbr>" + tx(402) + " " + reportnum(sp) + "<br><hbr>";
                // Both proportions share sp because p(1 - p) is the same for p and 1 - p. Limits
                // are cut to 0..1: counts 1 and 9 give p = 0.1 and sp = 0.0948683, so the lower
                // 95% limit of about -0.086 prints as 0.
                auto lines = [&](double prop, int label, const std::string& last) {
                    s += tx(label) + "<br> - " + tx(405) + " " + reportnum(prop) + "<br>";
                    s += " - " + tx(289, "68") + " [" + reportnum(std::max(prop - z68 * sp, 0.0)) + "<pk>" +
                         reportnum(std::min(prop + z68 * sp, 1.0)) + "]<br>";
                    s += " - " + tx(289, "95") + " [" + reportnum(std::max(prop - z95 * sp, 0.0)) + "<pk>" +
                         reportnum(std::min(prop + z95 * sp, 1.0)) + "]<br>" + last;
                };
                lines(p, 403, "<hbr>");
                lines(1 - p, 404, "");
                r = intervalreplaceall(s, "<?>", "<!>");
            } catch (const apperror&) {}
        }
    }
    // Clears a marker still left when the proportion section was not requested or failed.
    r = intervalreplaceall(r, "<?>", "");
    return intervalreplaceall(r, "<!>", "<u><i>" + tx(429) + "</i></u><br><hbr>");
}

} // namespace statanalyses
