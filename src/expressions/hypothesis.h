// Kernels of the hypothesis tests of the statistics window: the one- and two-sample z and t
// tests. The window fills a record, the kernel checks it, stores the statistic, both
// one-sided p-values and a confidence interval, and tells whether the record was acceptable.
#pragma once
#include <cstdint>

namespace expressions {

struct testrecord {
    double popmean = 0; // the mean under the null hypothesis
    double sd = 0;      // sigma of the population (z test) or S of the sample (t test)
    double samplemean = 0;
    double n = 0;          // sample size, a whole number
    std::int16_t tail = 0; // -1 left-sided, 0 two-sided, 1 right-sided
    double statistic = 0;  // out: z or t
    double leftp = 0;      // out: P(statistic <= observed)
    double rightp = 0;     // out: P(statistic >= observed)
    double alpha = 0;      // significance level in percent, 0 <= alpha < 50
    double low = 0;        // out: confidence interval for the mean (only when alpha > 0)
    double high = 0;
};

struct testrecord2 {
    double mean1 = 0;
    double mean2 = 0;
    double sd1 = 0;
    double sd2 = 0;
    double n1 = 0;
    double n2 = 0;
    std::int16_t tail = 0;
    double statistic = 0;    // out: z or t of mean1 - mean2
    double leftp = 0;        // out
    double rightp = 0;       // out
    std::int16_t pooled = 0; // t test: nonzero for a pooled variance
    double alpha = 0;
    double low = 0; // out: confidence interval for mean1 - mean2
    double high = 0;
};

// Each returns false and leaves the record untouched when it fails the checks. Arithmetic
// faults of the distribution functions reach the caller as apperror.
bool ztest1(testrecord& r);
bool ttest1(testrecord& r);
bool ztest2(testrecord2& r);
bool ttest2(testrecord2& r);

} // namespace expressions
