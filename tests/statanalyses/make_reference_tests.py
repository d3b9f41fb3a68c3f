#!/usr/bin/env python3
"""Reference numbers for the statistics analyses tests, printed once and kept as constants.

Run: /usr/bin/python3 tests/statanalyses/make_reference_tests.py   (needs the Debian package python3-scipy)
"""
import math
from scipy import stats
from scipy.stats.contingency import odds_ratio

print("two-sample z: 52/50, sigma 4/3, n 40/36, alpha 5")
se = math.sqrt(16 / 40 + 9 / 36)
z = 2 / se
print(" z", repr(z), "p right", repr(stats.norm.sf(z)))
for area in (0.05, 0.025):
    q = stats.norm.ppf(area)
    print(" interval area", area, repr(2 + q * se), repr(2 - q * se))

for pooled in (False, True):
    t, p = stats.ttest_ind_from_stats(20.5, 3.2, 12, 18.1, 4.1, 15, equal_var=pooled, alternative="greater")
    print("two-sample t pooled=%s: t %r p right %r" % (pooled, t, p))
    u1, u2 = 3.2 ** 2 / 12, 4.1 ** 2 / 15
    if pooled:
        sp2 = (3.2 ** 2 * 11 + 4.1 ** 2 * 14) / 25
        se = math.sqrt(sp2 / 12 + sp2 / 15)
        df = 25
    else:
        se = math.sqrt(u1 + u2)
        df = (u1 + u2) ** 2 / (u1 ** 2 / 11 + u2 ** 2 / 14)
    for tail_area in (0.05, 0.025):
        q = stats.t.ppf(tail_area, df)
        print("  interval area %s: [%r; %r]" % (tail_area, 2.4 + q * se, 2.4 - q * se))

print("sign test, 11 different pairs, T = 9: p right", repr(stats.binom.sf(8, 11, 0.5)))
print("sign test, 6 pairs, T = 5: p right", repr(stats.binom.sf(4, 6, 0.5)))
for k in range(12):
    print("  binom cdf 11,", k, repr(stats.binom.cdf(k, 11, 0.5)))

table = [[12, 3], [5, 20]]
chi2, p, dof, exp = stats.chi2_contingency(table, correction=False)
print("2x2 (12,5/3,20): phi", repr(math.sqrt(chi2 / 40)), "odds ratio", repr(odds_ratio(table, kind="sample").statistic))
print("chi2.ppf(0.999, 7)", repr(stats.chi2.ppf(0.999, 7)))
print("norm quantiles 0.16, 0.025:", repr(stats.norm.ppf(0.16)), repr(stats.norm.ppf(0.025)))

# 60 pairs: the signed-rank sum above 50 pairs is read from the normal distribution of
# S = sum of +-k, mean 0 and variance n(n+1)(2n+1)/6, without continuity correction.
n = 60
w = sum(i if i % 3 else -i for i in range(1, 61))
sd = math.sqrt(n * (n + 1) * (2 * n + 1) / 6)
print("60 pairs: W", w, "p right", repr(stats.norm.sf((w - 1) / sd)))
