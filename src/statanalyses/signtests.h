// The sign test (button 24) and the Wilcoxon signed-rank test (button 27) on pairs formed row
// by row from two data columns.
#pragma once
#include <vector>

#include "statanalyses/twosample.h"

namespace statanalyses {

// The report on the pairs (left[i], right[i]); rows with an empty cell in either column are
// skipped. A pair is equal when its difference is 0 at 12 significant digits
// (expressions::decimaldifference). Message 243 when fewer than two pairs differ, 246 on an
// arithmetic fault.
reportoutcome pairtestreport(bool wilcoxon, double alpha, const std::vector<double>& left,
                             const std::vector<double>& right);

// The signed-rank statistic W of the pairs: ranks of the absolute differences (tied ones share
// their mean rank; differences are compared at 12 significant digits, so 5.3 - 5.1 and
// 7.4 - 7.2 tie) summed with the sign of right - left; n counts the differing pairs.
double signedrankstatistic(const std::vector<double>& left, const std::vector<double>& right, int& n, int& equal);

// Lower critical bounds of the signed-rank sum of n pairs for alpha / 100 (one-tailed) and
// alpha / 200 (two-tailed): the stepwise search one whole number at a time, and the same
// bounds found by bisection.
void signedrankboundsstepwise(int n, double alpha, double& l1, double& l2);
void signedrankbounds(int n, double alpha, double& l1, double& l2);

} // namespace statanalyses
