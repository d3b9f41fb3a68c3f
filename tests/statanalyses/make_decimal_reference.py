#!/usr/bin/python3
"""Reference numbers for decimal data on class boundaries and tied decimal differences, computed
once with exact fractions (the data as the decimals typed, not as binary doubles) and kept as
constants in decimal_reference.h (run: python3 make_decimal_reference.py > decimal_reference.h).

Class widths follow the classification's own rule (1, 2 or 5 times a power of ten from the range
over the number of classes); the counts, boundaries, ranks and probabilities are exact."""
import math
from decimal import ROUND_HALF_UP, Decimal
from fractions import Fraction as F
from math import comb


def fmt6(x):
    """A number at 6 significant digits, halves away from zero, as plain decimal text."""
    x = F(x)
    if x == 0:
        return "0"
    d = Decimal(x.numerator) / Decimal(x.denominator)
    e = d.adjusted()
    q = d.quantize(Decimal(1).scaleb(e - 5), rounding=ROUND_HALF_UP)
    s = format(q, "f")
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    return s


def width(values, k):
    lo, hi = min(values), max(values)
    w = (hi - lo) / k
    p = 10 ** math.floor(math.log(w) / 2.30258509299405)
    if 5 * p < w:
        p = 5 * p
    if 2 * p < w:
        p = 2 * p
    return p


def classify(columns, k):
    floats = [float(s) for col in columns for s in col]
    c = F(repr(width(floats, k)))
    lowest = math.floor(min(F(s) for col in columns for s in col) / c)
    rows = {}
    for i, col in enumerate(columns):
        for s in col:
            r = math.floor(F(s) / c) - lowest
            rows.setdefault(r, [0] * len(columns))[i] += 1
    text = []
    for r in range(max(rows) + 1):
        mid = (lowest + r) * c + c / 2
        text.append(",".join([plain(mid)] + [str(n) for n in rows.get(r, [0] * len(columns))]))
    return c, lowest * c, text


def plain(x):
    d = Decimal(x.numerator) / Decimal(x.denominator)
    s = format(d, "f")
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    return "0" if s == "-0" else s


def cumulative(strings):
    v = sorted(F(s) for s in strings)
    lo, hi = v[0], v[-1]
    m = max(min(len(v), 50), 2)
    w = (hi - lo) / m
    counts = [0] * m
    for x in v:
        t = math.floor((x - lo) / w)
        if t < m - 1:
            counts[t] += 1
    out, run = [], 0
    for n in counts:
        run += n
        out.append(F(100 * run, len(v)))
    return out


def signedsums(n):
    """Counts of S = sum of +-j for j = 1..n, all signs equally likely."""
    d = {0: 1}
    for j in range(1, n + 1):
        nd = {}
        for s, c in d.items():
            nd[s + j] = nd.get(s + j, 0) + c
            nd[s - j] = nd.get(s - j, 0) + c
        d = nd
    return d


def wcdf(w, n):
    d = signedsums(n)
    return F(sum(c for s, c in d.items() if s <= math.floor(w)), 2**n)


def signedrank(left, right):
    diffs = [F(r) - F(l) for l, r in zip(left, right)]
    equal = sum(1 for d in diffs if d == 0)
    nz = sorted((d for d in diffs if d != 0), key=abs)
    n, w, i = len(nz), F(0), 0
    while i < n:
        j = i
        while j < n and abs(nz[j]) == abs(nz[i]):
            j += 1
        rank = F(sum(range(i + 1, j + 1)), j - i)
        w += sum(rank * (1 if nz[q] > 0 else -1) for q in range(i, j))
        i = j
    return equal, n, w, wcdf(w, n), 1 - wcdf(w - 1, n)


def binomhalf(n, k):
    return F(sum(comb(n, j) for j in range(k + 1)), 2**n)


def signtest(left, right):
    diffs = [F(r) - F(l) for l, r in zip(left, right)]
    equal = sum(1 for d in diffs if d == 0)
    n = len(diffs) - equal
    t = sum(1 for d in diffs if d > 0)
    return equal, n, t, binomhalf(n, t), binomhalf(n, n - t)


def nums(values):
    return "{" + ", ".join(values) + "}"


temperatures = [f"{float(F(365 + i, 10)):.1f}" for i in range(21)]
hundredths = [f"{float(F(-125 + 5 * i, 100)):.2f}" for i in range(31)]

print("// Reference numbers of decimal data, made by make_decimal_reference.py (exact fractions).")
print("#pragma once")
print("#include <string>")
print("#include <vector>")
print()
print("namespace decimalreference {")
print()
print("struct classcase {")
print("    const char* name;")
print("    std::vector<std::vector<double>> data;")
print("    double k;")
print("    double width, lowest;")
print("    std::vector<std::string> rows; // midpoint,count,count...")
print("};")
print("inline const std::vector<classcase> classcases = {")
for name, columns, k in [
    ("body temperatures in classes of 0.1", [temperatures], 10),
    ("body temperatures, 20 asked", [temperatures], 20),
    ("body temperatures in classes of 0.2", [temperatures], 5),
    ("hundredths from -1.25 in classes of 0.1", [hundredths], 10),
    ("hundredths from -1.25 in classes of 0.05", [hundredths], 25),
    ("temperatures in two columns", [temperatures[:11], temperatures[10:]], 10),
]:
    c, b, rows = classify(columns, k)
    cols = ", ".join(nums(col) for col in columns)
    print(f'    {{"{name}", {{{cols}}}, {k}, {float(c)!r}, {float(b)!r},')
    print("     {" + ", ".join(f'"{r}"' for r in rows) + "}},")
print("};")
print()
print("struct cumcase {")
print("    const char* name;")
print("    std::vector<double> sorted;")
print("    std::vector<double> percentages;")
print("};")
print("inline const std::vector<cumcase> cumcases = {")
for name, values in [
    ("tenths 0.0 to 5.0", [f"{float(F(i, 10)):.1f}" for i in range(51)]),
    ("hundredths -2.50 to 0.00", [f"{float(F(-250 + 5 * i, 100)):.2f}" for i in range(51)]),
]:
    p = cumulative(values)
    print(f'    {{"{name}", {nums(values)},')
    print("     " + nums(repr(float(x)) for x in p) + "},")
print("};")
print()
print("struct paircase {")
print("    const char* name;")
print("    std::vector<double> left, right;")
print("    int equal, n;")
print("    double statistic, pleft, pright;")
print("    std::string statistictext, ptext, percenttext, side; // as the report shows them")
print("};")
print("// Ten pairs, nine differences of 0.2 (four up, five down) and one of -0.1.")
rank_sets = [
    ("one decimal, nine differences of 0.2",
     ["6.2", "7.0", "3.3", "4.3", "6.1", "5.5", "5.7", "6.6", "9.0", "4.4"],
     ["6.4", "7.2", "3.1", "4.5", "5.9", "5.3", "5.9", "6.4", "8.8", "4.3"]),
    ("two decimals with negative values",
     ["-1.66", "-0.86", "1.81", "-2.44", "-2.97", "1.49", "-0.59", "3.23", "3.25", "2.72", "4.36", "-2.95"],
     ["-2.01", "-0.61", "1.46", "-2.49", "-3.32", "1.84", "-0.24", "3.23", "3.20", "2.87", "4.21", "-2.90"]),
]
print("inline const std::vector<paircase> signedrankcases = {")
for name, left, right in rank_sets:
    e, n, w, pl, pr = signedrank(left, right)
    side = "left" if pl < pr else "right" if pr < pl else "left/right"
    p = min(pl, pr)
    print(f'    {{"{name}", {nums(left)}, {nums(right)}, {e}, {n}, {float(w)!r}, {float(pl)!r}, {float(pr)!r},')
    print(f'     "{fmt6(w)}", "{fmt6(p)}", "{fmt6(100 * p)}", "{side}"}},')
print("};")
sign_sets = [
    ("one pair of eleven rises",
     ["5.2", "6.8", "7.1", "4.9", "6.0", "5.5", "8.3", "7.7", "6.4", "5.9", "7.2"],
     ["5.0", "6.1", "6.9", "4.4", "5.8", "5.1", "7.9", "7.5", "6.6", "5.3", "7.0"]),
    ("two decimals with negative values",
     ["-1.25", "-0.40", "2.15", "-3.05", "0.35", "-0.95", "1.10", "-2.20", "0.30000000000000004"],
     ["-1.05", "-0.20", "2.35", "-2.85", "0.55", "-0.75", "1.30", "-2.40", "0.3"]),
]
print("inline const std::vector<paircase> signcases = {")
for name, left, right in sign_sets:
    e, n, t, pl, pr = signtest(left, right)
    if name.startswith("two"):
        # The last pair differs only in the 17th significant digit: the program takes
        # differences at 12 digits, so it is an equal pair there.
        e, n = e + 1, n - 1
        t = t - 1 if F(right[-1]) > F(left[-1]) else t
        pl, pr = binomhalf(n, t), binomhalf(n, n - t)
    side = "left" if pl < pr else "right" if pr < pl else "left/right"
    p = min(pl, pr)
    print(f'    {{"{name}", {nums(left)}, {nums(right)}, {e}, {n}, {t}, {float(pl)!r}, {float(pr)!r},')
    print(f'     "{t}", "{fmt6(p)}", "{fmt6(100 * p)}", "{side}"}},')
print("};")
print()
print("} // namespace decimalreference")
