// Confidence intervals of one sample (buttons 52 and 53): for the population mean from the
// sample's summary, and for the two proportions of a column of two frequencies.
#pragma once
#include <string>
#include <vector>

namespace statanalyses {

inline constexpr double z68 = 0.9944578907;
inline constexpr double z95 = 1.959963986;

struct intervalinput {
    bool right = false;      // sample 2
    bool meanfilled = false; // the mean field holds something
    double mean = 0, s = 0, n = 0;
    bool frequencies = false;  // the right-hand field names no column and the left-hand one names an existing column
    std::vector<double> cells; // the non-empty cells of that column (only read with frequencies)
};

// The report text (markers resolved), or empty when neither section can be computed.
std::string intervalreport(const intervalinput& in);

} // namespace statanalyses
