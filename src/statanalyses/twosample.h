// The two-sample z test (button 21) and the two-sample t tests with separate (22) or pooled
// (23) variances, from the summary values of the two samples.
#pragma once
#include <string>

namespace statanalyses {

struct twosamplevalues {
    double alpha = 0; // significance level in percent
    double mean1 = 0, mean2 = 0;
    double sd1 = 0, sd2 = 0; // sigma (z test) or S (t tests)
    double n1 = 0, n2 = 0;
};

struct reportoutcome {
    int message = 0;  // a language text to show instead of a report, 0 for none
    std::string text; // the report between "<init>" and "<finish>"
};

// The report of test index (21, 22 or 23) on values that passed the sample checks. Every
// kernel runs before anything is drawn: an arithmetic fault gives message 246.
reportoutcome twosamplereport(int index, const twosamplevalues& v);

} // namespace statanalyses
