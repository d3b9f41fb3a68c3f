#!/usr/bin/env python3
# Writes statexample1.txt: invented monthly mean temperatures for practice, one row a year
# from 1706 to 2015 (year, January..December, annual mean, winter, spring, summer, autumn),
# rows joined by "/", "X" for the values that are missing by design. Seeded: the same file
# every run.
import math
import random

random.seed(1706)

def fmt(v):
    v = round(v, 1)
    if v == int(v):
        return str(int(v))
    return "%.1f" % v

normal = [2.5, 3.0, 5.8, 9.0, 13.0, 15.8, 17.5, 17.2, 14.5, 10.3, 6.0, 3.3]
rows = []
previousdec = None
for year in range(1706, 2016):
    trend = (year - 1706) / 309 * 1.2
    months = []
    for m in range(12):
        spread = 2.6 if m in (0, 1, 11) else 1.3
        v = normal[m] + trend + random.gauss(0, spread)
        months.append(round(min(22.3, max(-7.0, v)), 1))
    cells = [str(year)]
    if year == 2015:
        shown = months[:6]
        cells += [fmt(v) for v in shown] + ["X"] * 6
        annual = "X"
    else:
        cells += [fmt(v) for v in months]
        annual = fmt(sum(months) / 12)
    cells.append(annual)
    winter = "X" if previousdec is None else fmt((previousdec + months[0] + months[1]) / 3)
    spring = fmt(sum(months[2:5]) / 3)
    summer = "X" if year == 2015 else fmt(sum(months[5:8]) / 3)
    autumn = "X" if year == 2015 else fmt(sum(months[8:11]) / 3)
    cells += [winter, spring, summer, autumn]
    rows.append(" ".join(cells))
    previousdec = months[11]

with open("statexample1.txt", "wb") as f:
    f.write(("/".join(rows) + "\r\n").encode("ascii"))
