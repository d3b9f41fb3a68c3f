#!/usr/bin/python3
"""Reference numbers of the statistics analyses, computed once with SciPy and statsmodels and
kept as constants in statanalyses_reference.h (Debian python3-scipy, python3-statsmodels; run: /usr/bin/python3 make_reference.py > statanalyses_reference.h)."""
import math

import numpy as np
from scipy import stats
from statsmodels.stats.diagnostic import normal_ad

regx = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]
regy = [2.1, 3.9, 6.2, 7.8, 9.9, 12.2, 13.8, 16.1, 18.0, 19.7]
lr = stats.linregress(regx, regy)

hist = np.repeat([15, 25, 35], [2, 5, 3])

# z test: mu0 100, sigma 15, n 36, mean 104.
se = 15 / math.sqrt(36)
z = (104 - 100) / se
# t test: mu0 6, S 2.1380899352994, n 8, mean 5, alpha 5.
s, n, mean, mu0 = 2.1380899352994, 8, 5.0, 6.0
t = (mean - mu0) / s * math.sqrt(n)
tq = stats.t.ppf(0.975, n - 1)

# Thirty values for the normality line of the normal analysis.
adx = [float(v) for v in [12, 15, 9, 11, 14, 10, 13, 16, 8, 12, 11, 13, 14, 9, 12, 15, 10, 11,
                          13, 12, 17, 7, 12, 14, 11, 10, 13, 12, 16, 9]]
ad, adp = normal_ad(np.array(adx))

def c(name, v):
    print(f"inline constexpr double {name} = {v!r};")

def arr(name, vs):
    print(f"inline const std::vector<double> {name}{{{', '.join(repr(float(v)) for v in vs)}}};")

print("// Reference numbers of the statistics analyses, made by make_reference.py (SciPy, statsmodels).")
print("#pragma once")
print("#include <vector>")
print()
print("namespace reference {")
arr("regx", regx)
arr("regy", regy)
c("regr", lr.rvalue)
c("regslope", lr.slope)
c("regintercept", lr.intercept)
c("histsd", float(np.std(hist, ddof=1)))
c("zrightp", float(stats.norm.sf(z)))
c("zlow80", 104 + stats.norm.ppf(0.10) * se)
c("zhigh80", 104 - stats.norm.ppf(0.10) * se)
c("zlow90", 104 + stats.norm.ppf(0.05) * se)
c("zhigh90", 104 - stats.norm.ppf(0.05) * se)
c("tstat", t)
c("tleftp", float(stats.t.cdf(t, n - 1)))
c("tlow95", mean - tq * s / math.sqrt(n))
c("thigh95", mean + tq * s / math.sqrt(n))
arr("adx", adx)
c("admean", float(np.mean(adx)))
c("adsd", float(np.std(adx, ddof=1)))
c("adpvalue", float(adp))
print("} // namespace reference")
