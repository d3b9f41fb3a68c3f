// Descriptive statistics of a data column or of class data: mean, both standard deviations,
// the shares within one and two standard deviations, and a test for normality.
#pragma once
#include "statwindow/statdata.h"

namespace statwindow {

struct normalstats {
    double mean = 0;
    double popsd = 0;
    double samplesd = 0; // -1 when not defined
    double n = 0;
    double within1sd = 0; // percentages 0..100
    double within2sd = 0;
    double adpvalue = 0; // p-value 0..1 of the normality test; -1 when not computed
};

// Mean, standard deviations and count of column `column` of values ([column][row]); leaves the
// other fields as they were.
void meansd(const table& values, normalstats& record, int column);
// One column: raw values; two or more: class midpoints (column 0) with frequencies (column 1)
// and the lowest class boundary. Fills the whole record.
void normalitytest(const table& values, normalstats& record, double lowestboundary);
// The p-value of a normality statistic a of n values (small-sample correction applied), kept
// within 0..1.
double adpfroma(double a, double n);

} // namespace statwindow
