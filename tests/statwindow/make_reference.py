#!/usr/bin/python3
# Reference numbers for the normality statistics, printed as C++ constants for
# normality_test.cpp. Run once with the Debian packages python3-scipy and python3-statsmodels;
# the numbers are kept in the test, this script only shows where they came from.
import numpy as np
from statsmodels.stats.diagnostic import normal_ad


def sets():
    yield "ramp26", np.arange(1, 27, dtype=float)
    yield "squares40", np.arange(1, 41, dtype=float) ** 2
    yield "cubes999", (np.arange(1, 1000, dtype=float) / 100.0) ** 3
    yield "wave999", np.array([np.sin(i * 0.7) * 10 + (i % 17) for i in range(999)], dtype=float)
    yield "skew30", np.array([1.0] * 20 + [2.0] * 6 + [5.0, 9.0, 14.0, 30.0])
    yield "normal50", np.array([__import__("scipy").stats.norm.ppf((i - 0.5) / 50) for i in range(1, 51)])
    yield "ramp45", np.arange(1, 46, dtype=float)
    yield "zeroones999", np.array([0.0] * 899 + [1.0] * 100)


for name, x in sets():
    a, p = normal_ad(x)
    print("{\"%s\", %.17g, %.17g}," % (name, a, p))

# Class data: the values spread evenly over their classes (coffee packs, batch 1, classes of
# width 2 from 484).
mids = np.arange(485, 517, 2, dtype=float)
freq = [1, 2, 4, 20, 55, 89, 132, 201, 218, 130, 93, 31, 8, 6, 3, 1]
values = []
lower = 484.0
for m, f in zip(mids, freq):
    upper = 2 * m - lower
    values += [lower + (k - 0.5) * (upper - lower) / f for k in range(1, f + 1)]
    lower = upper
values = np.array(values)
n = sum(freq)
mean = np.average(mids, weights=freq)
popsd = np.sqrt(np.average((mids - mean) ** 2, weights=freq))
samplesd = np.sqrt(np.sum(freq * (mids - mean) ** 2) / (n - 1))
# The statistic with the class mean and the class standard deviation (not those of the spread
# values), and its p-value by the same approximation as normal_ad.
from scipy import stats
from statsmodels.stats._adnorm import anderson_statistic
a = anderson_statistic(values, dist=stats.norm, fit=False, params=(mean, samplesd))
s = a * (1 + 0.75 / n + 2.25 / n ** 2)
if s >= 0.6:
    p = np.exp(1.2937 - 5.709 * s + 0.0186 * s ** 2)
elif s >= 0.34:
    p = np.exp(0.9177 - 4.279 * s - 1.38 * s ** 2)
elif s >= 0.2:
    p = 1 - np.exp(-8.318 + 42.796 * s - 59.938 * s ** 2)
else:
    p = 1 - np.exp(-13.436 + 101.14 * s - 223.73 * s ** 2)
print("classes: n %d mean %.17g popsd %.17g samplesd %.17g A %.17g p %.17g" % (n, mean, popsd, samplesd, a, p))
