// Measures of association of the two samples of the tests panel (button 44): effect size,
// boxplot comparison, cumulated percentages of grouped data on common classes and of two
// columns of frequencies, and the measures of a 2 x 2 table of counts.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "statanalyses/reportparts.h"

namespace statwindow {
class statform;
}

namespace statanalyses {

struct fivenums {
    double min = 0, q1 = 0, median = 0, q3 = 0, max = 0, n = 0;
};

// The fields the measures read and may rewrite: the column fields of both samples and their
// lowest class boundaries.
struct associationfields {
    std::string kolom2, kolom3, kolom4, kolom5;
    std::string low1, low2; // lowest class boundary of sample 1 and sample 2
};

// The check of grouped data: table[0] midpoints, table[1..] frequencies; reorders and trims the
// table, may rewrite the boundary field, gives the index of the last class (-1 when unusable)
// and the outer class boundaries. Called quietly.
using groupedcheck =
    std::function<int(std::vector<std::vector<double>>& table, std::string& field, double& lowest, double& highest)>;

struct effectvalues {
    bool usable = false; // both samples passed their quiet check
    double mean1 = 0, mean2 = 0, s1 = 0, s2 = 0;
};

struct associationreportdata {
    std::string text;      // the report with its markers resolved; empty when nothing can be said
    bool boxplots = false; // both samples gave five numbers
    fivenums box1, box2;
};

// data is null when the data text holds no data.
associationreportdata associationreport(const effectvalues& effect, const datacolumns* data, associationfields& f,
                                        const groupedcheck& grouped);

// The report on the window's chart picture, fitted above 194 free pixels (a pass that no
// longer raises its bottom edge ends the fitting), then the two boxplots below it when given.
void drawassociation(statwindow::statform& form, const std::string& text, const fivenums* box1, const fivenums* box2);

// Five numbers of sorted values (the quartiles are the medians of the halves).
fivenums fivenumbersof(std::vector<double> values);
// Largest difference of the cumulated percentages of two columns of counts of equal length.
double cumulateddifference(std::vector<double> f, std::vector<double> g);

} // namespace statanalyses
