#!/usr/bin/python3
"""Products and quotients of complex numbers typed in rectangular form, computed once with exact
fractions and kept as the shown texts in complexarithmetic_test.cpp
(run: python3 make_complex_reference.py)."""
from decimal import Decimal
from fractions import Fraction as F


def plain(x):
    d = Decimal(x.numerator) / Decimal(x.denominator)
    s = format(d, "f")
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    return s


def shown(re, im):
    """The rectangular text as the calculator writes it: a+b*i, 1*i as i."""
    t = ""
    if re != 0:
        t = plain(re)
    if re != 0 and im != 0:
        t += "+"
    if im != 0:
        t += plain(im) + "*i"
    t = t or "0"
    t = t.replace("+-", "-").replace("-1*i", "-i").replace("+1*i", "+i")
    return "i" if t == "1*i" else t


cases = [
    ("3", "4", "*", "1", "-2"),
    ("3.5", "-1", "*", "1.5", "2"),
    ("8", "4", "*", "1", "0"),
    ("0", "1", "/", "1", "0"),
    ("-1.25", "0.75", "*", "2.4", "-0.35"),
    ("-0.35", "-1.2", "*", "-0.35", "1.2"),
    ("1", "2", "/", "3", "4"),
    ("-2.5", "1.25", "/", "0.5", "-0.25"),
    ("-7.5", "2.25", "/", "-1.5", "0"),
    ("0.06", "-0.17", "/", "-0.02", "0.01"),
]
for a, b, op, c, d in cases:
    x, y = F(a), F(b)
    u, v = F(c), F(d)
    if op == "*":
        re, im = x * u - y * v, x * v + y * u
    else:
        den = u * u + v * v
        re, im = (x * u + y * v) / den, (y * u - x * v) / den
    print(f'{{"{a}", "{b}", \'{op}\', "{c}", "{d}", "{plain(re)}", "{plain(im)}", "{shown(re, im)}"}},')
