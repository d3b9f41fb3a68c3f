#!/usr/bin/python3
"""Exact values for the decimal decisions and the fair-coin binomial sums of the statistics
library, computed once with exact fractions and kept as constants in test_kernels.cpp
(run: python3 make_decimal_reference.py)."""
from fractions import Fraction as F
from math import comb, floor

# The class of x for classes of width c from b, the data taken as the decimals typed.
classes = [("0.3", "0", "0.1"), ("36.6", "36.5", "0.1"), ("38.5", "36.5", "0.1"), ("37.3", "36.4", "0.2"),
           ("-1.2", "-1.3", "0.1"), ("-0.05", "-1.25", "0.05"), ("0.29999", "0", "0.1"),
           ("36.59999999", "36.5", "0.1"), ("-0.3", "0", "0.1"), ("-0.31", "0", "0.1"),
           ("12345.6", "12345.4", "0.1"), ("1234567.8", "0", "0.1"), ("0", "-2.5", "0.05")]
for x, b, c in classes:
    print(f"{{{x}, {b}, {c}, {floor((F(x) - F(b)) / F(c))}}},")

# P(X <= k) for n fair trials, the exact fraction rounded once to a double.
for n, k in [(11, 1), (8, 1), (9, 2), (7, 2), (10, 0), (20, 9), (53, 26), (62, 30), (62, 0), (62, 61), (1, 0)]:
    v = F(sum(comb(n, j) for j in range(k + 1)), 2**n)
    print(f"{{{n}, {k}, {float(v)!r}}},")
